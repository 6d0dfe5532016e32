/*
 * Builds frequency axes for spectra: linear ones that match FFT bins and logarithmic ones for
 * plots or resampling. Both kinds refuse to grow past kMaxPoints before they allocate anything.
 * Unusable ranges give an empty list instead of an error.
 */
#include "analysis/grid.h"

#include <cmath>
#include <string>

namespace zuno::audio_compute {

void freqs_for_fft_bins(double sample_rate, std::size_t bin_count, std::vector<double>& out) {
    if (bin_count > kMaxPoints) throw AnalysisError("FFT bin count exceeds the limit of " + std::to_string(kMaxPoints));
    out.resize(bin_count);
    if (bin_count == 1) out[0] = 0.0;
    if (bin_count < 2) return;
    const double nyquist = sample_rate / 2.0;
    const double last = static_cast<double>(bin_count - 1);
    // The divisor is bin_count − 1, so the last bin lands on Nyquist: 5 bins at 48000 Hz give 0,
    // 6000, 12000, 18000, 24000.
    for (std::size_t i = 0; i < bin_count; ++i) out[i] = static_cast<double>(i) * nyquist / last;
}

std::vector<double> freqs_for_fft_bins(double sample_rate, std::size_t bin_count) {
    std::vector<double> out;
    freqs_for_fft_bins(sample_rate, bin_count, out);
    return out;
}

std::vector<double> generate_log_grid(double f_min, double f_max, std::optional<std::uint64_t> count,
                                      double per_octave) {
    if (!(f_min > 0.0 && f_min < f_max)) return {};
    std::uint64_t n = 0;
    if (count) {
        n = *count;
        if (n < 2) return {};
    } else {
        // 20 to 20000 Hz at 48 per octave is 9.966 octaves, 478.36 steps, so 479 points.
        const double raw = round_half_away(std::log2(f_max / f_min) * per_octave) + 1.0;
        if (!(raw >= 2.0)) {
            // A not-a-number or negative density also ends here.
            n = 2;
        } else if (raw > static_cast<double>(kMaxPoints)) {
            // One past the limit makes the shared check below throw, without converting a huge or
            // infinite double to an integer.
            n = kMaxPoints + 1;
        } else {
            n = static_cast<std::uint64_t>(raw);
        }
    }
    if (n > kMaxPoints) throw AnalysisError("Log grid point count exceeds the limit of " + std::to_string(kMaxPoints));
    const double lo = std::log10(f_min);
    const double span = std::log10(f_max) - lo;
    const double last = static_cast<double>(n - 1);
    std::vector<double> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = std::pow(10.0, lo + span * static_cast<double>(i) / last);
    return out;
}

}  // namespace zuno::audio_compute
