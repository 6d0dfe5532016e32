#pragma once

#include "analysis/common.h"

#include <optional>
#include <vector>

namespace zuno::audio_compute {

// Frequencies of n FFT bins running from 0 to the Nyquist frequency
// inclusive: f_i = i·(fs/2)/(n−1); [0] for n = 1, empty for n = 0.
// Throws AnalysisError for n above kMaxPoints.
std::vector<double> freqs_for_fft_bins(double sample_rate, std::size_t bin_count);
// The same into a caller's buffer (no allocation once it has grown).
void freqs_for_fft_bins(double sample_rate, std::size_t bin_count, std::vector<double>& out);

// Log-spaced frequencies from f_min to f_max, both included. Without a count,
// round(log2(f_max/f_min)·per_octave) + 1 points (at least 2). Empty unless
// 0 < f_min < f_max, or when a given count is below 2.
std::vector<double> generate_log_grid(double f_min, double f_max, std::optional<std::uint64_t> count,
                                      double per_octave = 48.0);

}  // namespace zuno::audio_compute
