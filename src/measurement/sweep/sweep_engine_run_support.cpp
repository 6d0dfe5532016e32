/*
 * Puts the input device into measurement recording and connects a run's reporter and cancel flag
 * to the hooks an analysis calls.
 */
#include "measurement/sweep/sweep_engine_run_support.h"

#include "measurement/analysis/sweep_engine_dsp.h"

namespace zuno::sweep_engine {

std::uint32_t start_measurement_capture(MeasurementPorts& ports, const std::optional<std::string>& device) {
    std::uint32_t rate = 0;
    const HostStatus started = ports.capture([&](CaptureOps& c) {
        HostStatus s = c.start(device);
        if (s) {
            // The mode changes and the rate query share the capture call with the start and run
            // once it has succeeded; after a failed start they are skipped and the error is thrown
            // below.
            c.set_fft_enabled(false);
            c.set_capture_mode(true);
            rate = c.sample_rate();
        }
        return s;
    });
    if (!started) throw SweepError(started.error());
    return rate;
}

AnalysisHooks run_hooks(const SweepReporter& report, const std::atomic<bool>& cancel, std::string cancelled_message) {
    AnalysisHooks hooks;
    hooks.progress = [&report](const std::string& stage, double progress) { report.stage(stage, progress); };
    hooks.cancelled = [&cancel] { return cancel.load(); };
    hooks.cancelled_message = std::move(cancelled_message);
    return hooks;
}

}  // namespace zuno::sweep_engine
