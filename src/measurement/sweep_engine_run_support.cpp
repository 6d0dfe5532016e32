/*
 * Holds the steps that sweep runs share around the deconvolution: opening a capture, turning one
 * channel's signal into a full result, averaging channels and filling the result's spectrum.
 * Capture errors leave as SweepError, while a channel's deconvolution error comes back as text so
 * that the caller can carry on with the others.
 */
#include "measurement/sweep_engine_run_support.h"

#include "measurement/sweep_engine_dsp.h"

#include <algorithm>

namespace zuno::sweep_engine {

// Capture mode is switched on and the rate read only after the start succeeded, within the same
// callback, so a returned rate belongs to a capture that is already recording.
std::uint32_t start_measurement_capture(MeasurementPorts& ports, const std::optional<std::string>& device) {
    std::uint32_t rate = 0;
    const HostStatus started = ports.capture([&](CaptureOps& c) {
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

// The window start comes from the caller, which keeps channels comparable in time, while
// distortion is measured around this channel's own peak. Only a deconvolution exception is turned
// into error and nullopt.
std::optional<ChannelResult> channel_result(const std::vector<double>& signal, const std::vector<double>& inverse,
                                            std::size_t window_start, std::uint64_t sweep_length,
                                            std::uint32_t sample_rate, double f1, double f2, std::string& error) {
    std::vector<double> ir;
    try {
        ir = deconvolve(signal, inverse);
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
    ChannelResult c;
    c.impulse_response = extract_window(ir, window_start, kIrWindow);
    Spectrum spectrum = compute_spectrum(c.impulse_response, sample_rate);
    c.frequencies = std::move(spectrum.frequencies);
    c.magnitude = std::move(spectrum.magnitude);
    c.phase = std::move(spectrum.phase);
    c.thd = compute_thd(ir, peak_index(ir), sweep_length, sample_rate, f1, f2);
    return c;
}

void set_spectrum(SweepResult& result, Spectrum&& spectrum, std::uint32_t sample_rate) {
    result.frequencies = std::move(spectrum.frequencies);
    result.magnitude = std::move(spectrum.magnitude);
    result.phase = std::move(spectrum.phase);
    result.sample_rate = sample_rate;
    result.bin_count = result.frequencies.size();
}

// The mean is as long as the shortest channel, so lengths of 1000 and 990 give 990 samples.
std::vector<double> channel_mean(const std::vector<std::vector<double>>& channels) {
    if (channels.empty()) return {};
    std::size_t n = channels[0].size();
    for (const auto& c : channels) n = std::min(n, c.size());
    std::vector<double> out(n, 0.0);
    for (const auto& c : channels)
        for (std::size_t i = 0; i < n; ++i) out[i] += c[i];
    const double k = static_cast<double>(channels.size());
    for (double& v : out) v /= k;
    return out;
}

}  // namespace zuno::sweep_engine
