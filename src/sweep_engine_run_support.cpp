/*
 * Starts capture for a measurement and averages channel recordings into one signal.
 */
#include "sweep_engine_run_support.h"

#include "sweep_engine_dsp.h"

#include <algorithm>

namespace zuno::sweep_engine {

std::uint32_t start_measurement_capture(MeasurementPorts& ports, const std::optional<std::string>& device) {
    std::uint32_t rate = 0;
    const HostStatus started = ports.capture([&](CaptureOps& c) {
        // The modes are set and the rate is read only after a successful start; a failed status is
        // handed out through the callback and becomes the SweepError.
        HostStatus s = c.start(device);
        if (s) {
            c.set_fft_enabled(false);
            c.set_capture_mode(true);
            rate = c.sample_rate();
        }
        return s;
    });
    if (!started) throw SweepError(started.error());
    return rate;
}

std::vector<double> channel_mean(const std::vector<std::vector<double>>& channels) {
    if (channels.empty()) return {};
    std::size_t n = channels[0].size();
    // Cutting to the shortest recording keeps the sums in bounds: lengths 5 and 3 give 3 means.
    for (const auto& c : channels) n = std::min(n, c.size());
    std::vector<double> out(n, 0.0);
    for (const auto& c : channels)
        for (std::size_t i = 0; i < n; ++i) out[i] += c[i];
    const double k = static_cast<double>(channels.size());
    for (double& v : out) v /= k;
    return out;
}

}  // namespace zuno::sweep_engine
