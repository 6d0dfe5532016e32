#pragma once

#include "analysis/common.h"
#include "dsp/fft.h"

#include <vector>

namespace zuno::audio_compute {

// The analysis maths' transforms keep their own size rules (powers of two,
// zero-padding to the next one, their error texts) and run on the host's one
// FFT layer. Bins come in natural order, as a radix-2 transform with its
// bit-reversal pass gives them.

// Complex FFT in place. Forward uses e^{-iθ}; the inverse scales by 1/n.
// Throws AnalysisError when the lengths differ or are not a power of 2.
void fft_in_place(std::span<double> re, std::span<double> im, bool inverse);

// The radix-2 transform itself (bit reversal, then butterflies with one
// twiddle recurrence per stage); n must be a power of two. The library
// transform gives the same bins in the same order for finite samples; a sample
// that is not finite spreads through these butterflies in a way of their own
// (which bins read NaN and which ±inf depends on where it sits), and callers
// see that, so the transforms here take this path for such input.
void radix2_in_place(std::span<double> re, std::span<double> im, bool inverse);

struct RealSpectrum {
    dsp::Bins bins;     // bins 0 … N/2
    std::size_t n = 1;  // transform size N
};

// FFT of real samples zero-padded to the next power of two (at least 1).
RealSpectrum fft_real(Samples samples);
// The same into `out`, whose storage is reused.
void fft_real(Samples samples, RealSpectrum& out);

// n real samples from the non-negative bins. Bins 1 … m−2 are mirrored as
// complex conjugates, the last given bin is not: with fewer than n/2+1 bins
// that bin contributes only half, unlike a textbook inverse real FFT.
std::vector<double> ifft_real(Samples re, Samples im, std::size_t n);

}  // namespace zuno::audio_compute
