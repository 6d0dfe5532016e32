#pragma once

// Small helpers shared by the measurement runs.

#include "shell/logging.h"
#include "sweep_engine_ports.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuno::sweep_engine {

inline std::shared_ptr<spdlog::logger> engine_log() { return logging::get(logging::kSweepEngineTarget); }

// Which devices a run has started and not yet stopped, so a failure can stop them.
struct RunningDevices {
    bool capture = false;
    bool generator = false;
    void stop(MeasurementPorts& ports) {
        if (generator) ports.try_with_generator([](GeneratorOps& g) { g.stop(); });
        if (capture) {
            ports.try_with_capture([](CaptureOps& c) {
                c.set_capture_mode(false);
                c.stop();
            });
        }
        generator = capture = false;
    }
};

// Starts capture on the device with the live spectrum off and measurement
// recording on; returns the capture rate. Throws SweepError with the
// manager's message when it cannot start.
std::uint32_t start_measurement_capture(MeasurementPorts& ports, const std::optional<std::string>& device);

// Sample-by-sample mean of the channel recordings over the shortest one.
std::vector<double> channel_mean(const std::vector<std::vector<double>>& channels);

}  // namespace zuno::sweep_engine
