#pragma once

#include "analysis/common.h"

#include <vector>

namespace zuno::audio_compute {

// Radix-2 complex FFT in place. Forward uses e^{-iθ}; the inverse scales by
// 1/n. Twiddles come from a per-stage recurrence (one sine and one cosine per
// stage). Throws AnalysisError when the lengths differ or are not a power of 2.
void fft_in_place(std::span<double> re, std::span<double> im, bool inverse);

struct RealSpectrum {
    std::vector<double> re;  // bins 0 … N/2
    std::vector<double> im;
    std::size_t n = 1;  // transform size N
};

// FFT of real samples zero-padded to the next power of two (at least 1).
RealSpectrum fft_real(Samples samples);

// n real samples from the non-negative bins. Bins 1 … m−2 are mirrored as
// complex conjugates, the last given bin is not: with fewer than n/2+1 bins
// that bin contributes only half, unlike a textbook inverse real FFT.
std::vector<double> ifft_real(Samples re, Samples im, std::size_t n);

}  // namespace zuno::audio_compute
