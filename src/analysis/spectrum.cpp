/*
 * Turns the start of an impulse response into magnitude and phase over frequency. The samples are
 * cut to the limit, windowed, zero-padded to a power of two and transformed; the phase is
 * unwrapped last, once every bin has its angle.
 */
#include "analysis/spectrum.h"

#include "analysis/db.h"
#include "analysis/fft.h"
#include "analysis/phase.h"
#include "analysis/windows.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zuno::audio_compute {

ImpulseSpectrum spectrum_from_impulse(Samples impulse, double sample_rate, std::optional<std::uint64_t> sample_limit) {
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0))
        throw AnalysisError("spectrumFromImpulse needs a positive sample rate");
    const std::uint64_t limit = sample_limit ? std::max<std::uint64_t>(*sample_limit, 1) : kDefaultImpulseSampleLimit;
    const std::size_t h = static_cast<std::size_t>(std::min<std::uint64_t>(limit, impulse.size()));
    if (h > kMaxPoints) throw AnalysisError("FFT size exceeds the limit of " + std::to_string(kMaxPoints) + " points");
    // 5000 samples give n = 8192; an empty impulse leaves n = 1 and one bin.
    std::size_t n = 1;
    while (n < h) n <<= 1;

    const std::vector<double> window = hann_periodic(n);
    std::vector<double> windowed(h);
    // The window spans n, not h, so with h < n its tail falls on the padding.
    for (std::size_t i = 0; i < h; ++i) windowed[i] = impulse[i] * window[i];
    thread_local RealSpectrum spectrum;
    fft_real(windowed, spectrum);  // zero-padded to n
    const dsp::Bins& x = spectrum.bins;

    ImpulseSpectrum out;
    out.fft_size = n;
    // Real input makes the upper half a mirror image, so bins 0 to n/2 suffice.
    const std::size_t bins = n / 2 + 1;
    out.frequencies.resize(bins);
    out.magnitude_db.resize(bins);
    out.phase_rad.resize(bins);
    const double nd = static_cast<double>(n);
    for (std::size_t k = 0; k < bins; ++k) {
        out.frequencies[k] = static_cast<double>(k) * sample_rate / nd;
        const double re = x[k].real(), im = x[k].imag();
        out.magnitude_db[k] = amp_to_db(std::sqrt(re * re + im * im) / nd);
        out.phase_rad[k] = std::atan2(im, re);
    }
    unwrap_phase_in_place(out.phase_rad);
    return out;
}

}  // namespace zuno::audio_compute
