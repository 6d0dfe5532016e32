#pragma once

// Small helpers shared by the measurement runs.

#include "measurement/analysis/sweep_engine_analysis.h"
#include "measurement/analysis/sweep_engine_records.h"
#include "measurement/devices/sweep_engine_ports.h"
#include "shell/logging.h"

#include <atomic>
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

// Hooks that pass an analysis's progress to the run's reporter and read the
// run's cancel flag. The reporter must outlive the hooks.
AnalysisHooks run_hooks(const SweepReporter& report, const std::atomic<bool>& cancel, std::string cancelled_message);

// Runs a measurement body; a failure (thrown) stops whatever the body left
// playing or recording and becomes the error text.
template <class T, class Body>
HostResult<T> run_guarded(MeasurementPorts& ports, Body&& body) {
    RunningDevices running;
    try {
        return body(running);
    } catch (const std::exception& e) {
        running.stop(ports);
        return HostResult<T>::fail(e.what());
    }
}

}  // namespace zuno::sweep_engine
