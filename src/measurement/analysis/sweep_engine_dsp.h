#pragma once

// The signal operations of the sweep engine: deconvolution of a recorded log
// sweep with its inverse filter, windows, the 32,768-point response spectrum,
// the 8,192-point amplitude spectrum of the distortion analysis, the
// stimulus reference that removes the sweep's own shape, the run-to-run
// coherence and the peak rule.

#include "dsp/fft.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuno::sweep_engine {

using Samples = std::span<const double>;

// A measurement failure whose text goes to the user unchanged.
class SweepError : public std::runtime_error {
public:
    explicit SweepError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr std::size_t kSpectrumMaxInput = 32768;
inline constexpr std::size_t kIrWindow = 32768;
inline constexpr std::size_t kIrWindowLead = 16384;
inline constexpr std::size_t kThdWindow = 8192;
inline constexpr double kSpectrumFloorDb = -100.0;
inline constexpr double kReferenceCorrectionFloorDb = -20.0;
inline constexpr std::size_t kReferenceCacheSize = 8;

struct Spectrum {
    std::vector<double> frequencies;  // Hz
    std::vector<double> magnitude;    // dB
    std::vector<double> phase;        // radians, unwrapped
};

// Linear convolution of the recording with the inverse filter by one FFT of
// the next power of two ≥ len(captured) + len(inverse) − 1 (1 below 2),
// scaled by 1/N; all N samples are returned. Throws SweepError.
std::vector<double> deconvolve(Samples captured, Samples inverse);
// The same with an inverse filter whose spectrum is reused across recordings.
std::vector<double> deconvolve(Samples captured, const dsp::Kernel& inverse);

// `length` samples of `signal` from `start`, zero-padded past its end.
std::vector<double> extract_window(Samples signal, std::size_t start, std::size_t length);

// Spectrum of at most the first 32,768 samples, Hann-weighted over the padded
// power-of-two length. Throws SweepError.
Spectrum compute_spectrum(Samples ir, std::uint32_t sample_rate);

// 4,097 linear amplitudes of the Hann-weighted 8,192 samples centred on
// `centre`; nothing when the window would start before 0 or past the end.
std::optional<std::vector<double>> windowed_spectrum(Samples ir, std::size_t centre);

// The dB shape a perfectly flat system shows after the sweep, its inverse,
// the window and the spectrum, relative to its median over 300–3,000 Hz.
// Cached (8 entries, oldest evicted); a copy is returned.
std::optional<std::vector<double>> stimulus_reference_db(std::uint64_t sweep_length, std::uint32_t sample_rate,
                                                         std::size_t window_length, double f1, double f2);
// Subtracts max(r, −20 dB) from every bin with a finite reference value.
void apply_stimulus_reference(std::vector<double>& magnitude, const std::vector<double>& reference);
// Entries now held by the reference cache (for tests and diagnostics).
std::size_t stimulus_reference_cache_size();
void clear_stimulus_reference_cache();
// How many references were computed rather than taken from the cache.
std::uint64_t stimulus_reference_misses();

// Per-bin coherence of n runs from the sums of their spectra: 0 when the
// power sum is not positive or n < 2, else ((re² + im²)/pow − 1)/(n − 1) in [0, 1].
std::vector<double> coherence_from_sums(Samples re, Samples im, Samples pow, std::size_t n);

// Index of the first sample with the largest absolute value; 0 when empty.
std::size_t peak_index(Samples signal);

}  // namespace zuno::sweep_engine
