#pragma once

// A sweep can only be analysed from a capture that holds all of it: the
// played sweep and the tail after it (the room's decay and the offset between
// playing and recording). A shorter capture, say one that another operation
// restarted or a device that stalled, would still deconvolve into a plausible
// but wrong response; it fails the run instead.

#include "measurement/devices/sweep_engine_ports.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zuno::sweep_engine {

// The part of a second after the played sweep that the capture must hold too.
inline constexpr double kSweepTailSeconds = 0.25;

// The error for a capture of `captured` samples at capture_rate after a sweep
// of `sweep_length` samples (at the nominal 48 kHz) played at output_rate, or
// nothing when it holds the sweep and its tail.
std::optional<std::string> capture_shortfall(std::uint64_t captured, std::uint64_t sweep_length,
                                             std::uint32_t output_rate, std::uint32_t capture_rate);

// Ports that remember each sweep the generator starts and check every later
// read of the whole capture against it: a capture too short throws SweepError
// with the shortfall, which ends the run with that error.
class CaptureLengthCheck : public MeasurementPorts {
public:
    explicit CaptureLengthCheck(MeasurementPorts& inner) : inner_(inner) {}

    void with_capture(const std::function<void(CaptureOps&)>& fn) override;
    void with_generator(const std::function<void(GeneratorOps&)>& fn) override;
    void try_with_capture(const std::function<void(CaptureOps&)>& fn) override;
    void try_with_generator(const std::function<void(GeneratorOps&)>& fn) override;
    MeasurementClock& clock() override { return inner_.clock(); }

    struct Played {
        std::uint64_t sweep_length = 0;
        std::uint32_t output_rate = 0;
    };

private:
    MeasurementPorts& inner_;
    std::mutex mutex_;
    std::optional<Played> played_;
};

}  // namespace zuno::sweep_engine
