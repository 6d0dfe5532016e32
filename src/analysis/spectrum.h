#pragma once

#include "analysis/common.h"

#include <optional>
#include <vector>

namespace zuno::audio_compute {

inline constexpr std::uint64_t kDefaultImpulseSampleLimit = 32768;

struct ImpulseSpectrum {
    std::vector<double> frequencies;   // k·fs/N for k = 0 … N/2
    std::vector<double> magnitude_db;  // 20·log10(|X_k|/N), floor −100
    std::vector<double> phase_rad;     // unwrapped
    std::size_t fft_size = 1;
};

// Spectrum of an impulse response: the first h = min(limit, length) samples
// (limit = max(sample_limit, 1), 32768 when absent) are weighted with the
// first h values of an N-point periodic Hann window, N the next power of two.
// Throws AnalysisError for a sample rate that is not finite and positive.
ImpulseSpectrum spectrum_from_impulse(Samples impulse, double sample_rate,
                                      std::optional<std::uint64_t> sample_limit = std::nullopt);

}  // namespace zuno::audio_compute
