/*
 * Turns a recorded sweep into an impulse response by convolving it with an inverse filter, cuts
 * windows out of the result and transforms them into dB magnitude and unwrapped phase. The
 * stimulus reference sends a synthetic sweep through that same chain, so it shows the shape the
 * processing itself adds, which can then be subtracted from a measured magnitude. Finished
 * references sit in a process-wide cache keyed by all five sweep parameters, beside a counter of
 * misses. The coherence and peak helpers use no shared state.
 */
#include "measurement/analysis/sweep_engine_dsp.h"

#include "analysis/db.h"
#include "analysis/phase.h"
#include "analysis/windows.h"
#include "base/guarded.h"
#include "dsp/fft.h"
#include "shell/logging.h"
#include "signal/sample_generators.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <deque>
#include <numbers>

namespace zuno::sweep_engine {

namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get(logging::kSweepEngineTarget); }

struct ReferenceEntry {
    double f1 = 0;
    double f2 = 0;
    std::uint64_t length = 0;
    std::uint32_t sample_rate = 0;
    std::size_t window = 0;
    std::vector<double> values;

    bool matches(double a, double b, std::uint64_t l, std::uint32_t sr, std::size_t w) const {
        // Frequencies compare bit for bit.
        return std::bit_cast<std::uint64_t>(f1) == std::bit_cast<std::uint64_t>(a) &&
               std::bit_cast<std::uint64_t>(f2) == std::bit_cast<std::uint64_t>(b) && length == l &&
               sample_rate == sr && window == w;
    }
};

Guarded<std::deque<ReferenceEntry>>& reference_cache() {
    static Guarded<std::deque<ReferenceEntry>> cache;
    return cache;
}
std::atomic<std::uint64_t> g_reference_misses{0};

constexpr double kReferenceBandLowHz = 300.0;
constexpr double kReferenceBandHighHz = 3000.0;

}  // namespace

namespace {

// Serves raw samples and prepared kernels alike, since it needs only size() and a matching
// dsp::convolve. The size n computed here feeds the log line alone.
template <class Inverse>
std::vector<double> deconvolve_with(Samples captured, const Inverse& inverse) {
    const std::size_t total = captured.size() + inverse.size();
    // The guard keeps total - 1 from wrapping when both inputs are empty. For 48,000 + 48,000
    // samples, 95,999 rounds up to 131,072.
    const std::size_t n = total < 2 ? 1 : dsp::next_pow2(total - 1);
    log()->info("[Sweep] Deconvolve: captured={}, inverse={}, fft_size={}", captured.size(), inverse.size(), n);
    try {
        return dsp::convolve(captured, inverse);
    } catch (const dsp::StageError& e) {
        // The stage follows the argument order of convolve, so First means the recording and
        // Second the inverse filter.
        switch (e.stage()) {
            case dsp::Stage::First:
                throw SweepError(std::string("FFT forward (captured) failed: ") + e.what());
            case dsp::Stage::Second:
                throw SweepError(std::string("FFT forward (inverse) failed: ") + e.what());
            case dsp::Stage::Inverse:
                break;
        }
        throw SweepError(std::string("FFT inverse failed: ") + e.what());
    }
}

}  // namespace

std::vector<double> deconvolve(Samples captured, Samples inverse) { return deconvolve_with(captured, inverse); }

std::vector<double> deconvolve(Samples captured, const dsp::Kernel& inverse) {
    return deconvolve_with(captured, inverse);
}

std::vector<double> extract_window(Samples signal, std::size_t start, std::size_t length) {
    std::vector<double> out(length, 0.0);
    if (start < signal.size()) {
        // Limiting length to the remaining samples first keeps start + length from overflowing.
        // With 10 samples, start 8 and length 5, end is 10: two samples are copied and three zeros
        // stay.
        const std::size_t end = std::min(signal.size(), start + std::min(length, signal.size() - start));
        std::copy(signal.begin() + static_cast<std::ptrdiff_t>(start),
                  signal.begin() + static_cast<std::ptrdiff_t>(end), out.begin());
    }
    return out;
}

Spectrum compute_spectrum(Samples ir, std::uint32_t sample_rate) {
    const std::size_t n = std::min(ir.size(), kSpectrumMaxInput);
    // 20,000 samples are padded to 32,768. An empty or one-sample input takes a one-point
    // transform and ends at the dB floor.
    const std::size_t size = ir.size() < 2 ? 1 : dsp::next_pow2(n);
    std::vector<double> buffer(size, 0.0);
    std::copy_n(ir.begin(), std::min(size, n), buffer.begin());
    // The periodic Hann weight over the padded length (0 for a one-point transform).
    for (std::size_t i = 0; i < size; ++i)
        buffer[i] *=
            0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size)));
    dsp::Bins bins;
    try {
        bins = dsp::forward(buffer, size);
    } catch (const std::exception& e) {
        throw SweepError(std::string("FFT failed: ") + e.what());
    }
    Spectrum s;
    const std::size_t count = size / 2 + 1;
    s.frequencies.resize(count);
    s.magnitude.resize(count);
    s.phase.resize(count);
    // Only the transform length is divided out, not the window's gain: a bin-centred sine of
    // amplitude 1 that fills the buffer reads 0.25, about -12 dB.
    const double scale = 1.0 / static_cast<double>(size);
    for (std::size_t j = 0; j < count; ++j) {
        const double a = std::abs(bins[j]) * scale;
        // The floor stands in for a zero or NaN amplitude, where the logarithm is useless. Tiny
        // positive values keep their own level, so 1e-6 still gives -120 dB.
        s.magnitude[j] = a > 0.0 ? 20.0 * std::log10(a) : kSpectrumFloorDb;
        s.phase[j] = std::atan2(bins[j].imag(), bins[j].real());
        s.frequencies[j] = static_cast<double>(j) * static_cast<double>(sample_rate) / static_cast<double>(size);
    }
    audio_compute::unwrap_phase_in_place(s.phase);
    return s;
}

// A failed transform yields nothing here instead of throwing as compute_spectrum does, so a caller
// can skip one window and go on.
std::optional<std::vector<double>> windowed_spectrum(Samples ir, std::size_t centre) {
    constexpr std::size_t half = kThdWindow / 2;
    // Testing centre < half first keeps the unsigned centre - half from wrapping. The smallest
    // accepted centre is 4,096, which starts the window at 0.
    if (centre < half || centre - half >= ir.size()) return std::nullopt;
    const std::size_t start = centre - half;
    std::vector<double> buffer(kThdWindow, 0.0);
    const std::size_t end = std::min(ir.size(), centre + half);
    std::copy(ir.begin() + static_cast<std::ptrdiff_t>(start), ir.begin() + static_cast<std::ptrdiff_t>(end),
              buffer.begin());
    // Built once on the first call and shared by later ones; its peak falls on index 4,096, the
    // centre sample.
    static const std::vector<double> w = audio_compute::hann_periodic(kThdWindow);
    for (std::size_t i = 0; i < kThdWindow; ++i) buffer[i] *= w[i];
    dsp::Bins bins;
    try {
        bins = dsp::forward(buffer, kThdWindow);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<double> out(half + 1);
    for (std::size_t j = 0; j <= half; ++j) out[j] = std::abs(bins[j]) / static_cast<double>(kThdWindow);
    return out;
}

std::optional<std::vector<double>> stimulus_reference_db(std::uint64_t sweep_length, std::uint32_t sample_rate,
                                                         std::size_t window_length, double f1, double f2) {
    // The negated comparisons also reject NaN frequencies, which a plain f1 <= 0.0 test would let
    // through.
    if (!(f1 > 0.0) || !(f1 < f2) || sweep_length == 0 || window_length == 0) return std::nullopt;
    // A sweep that never enters the reference band has nothing to normalise by.
    if (f2 < kReferenceBandLowHz || f1 > kReferenceBandHighHz) return std::nullopt;
    auto& cache = reference_cache();
    // A poisoned cache is bypassed here and at the store below, so the reference is still
    // computed, just not kept.
    if (!cache.poisoned()) {
        std::optional<std::vector<double>> hit;
        cache.with([&](std::deque<ReferenceEntry>& entries) {
            for (const auto& e : entries) {
                if (e.matches(f1, f2, sweep_length, sample_rate, window_length)) {
                    hit = e.values;
                    return;
                }
            }
        });
        if (hit) return hit;
    }
    // Counted before the work starts, so a computation that later fails is a miss too.
    ++g_reference_misses;

    std::vector<double> values;
    try {
        LogSweepGen generator(sweep_length, f1, f2, sample_rate);
        const std::vector<double> sweep = render(generator, static_cast<std::size_t>(sweep_length));
        const std::vector<double> inverse = LogSweepGen::generate_inverse_filter(sweep_length, f1, f2, sample_rate);
        const std::vector<double> impulse = deconvolve(sweep, inverse);
        const std::size_t m = peak_index(impulse);
        const std::size_t half = window_length / 2;
        // Puts the peak in the middle of the window, or starts at 0 when the peak lies closer to
        // the beginning than half a window.
        const std::size_t start = m >= half ? m - half : 0;
        const Spectrum spectrum = compute_spectrum(extract_window(impulse, start, window_length), sample_rate);
        std::vector<double> band;
        const std::size_t bins = std::min(spectrum.frequencies.size(), spectrum.magnitude.size());
        for (std::size_t j = 0; j < bins; ++j) {
            const double f = spectrum.frequencies[j];
            if (f >= kReferenceBandLowHz && f <= kReferenceBandHighHz) band.push_back(spectrum.magnitude[j]);
        }
        // A short window can have bins spaced too widely for one to land inside the band, which
        // leaves no level to normalise by.
        if (band.empty()) return std::nullopt;
        std::sort(band.begin(), band.end());
        // With an even count this takes the upper of the two middle values: index 2 of 4.
        const double median = band[band.size() / 2];
        values = spectrum.magnitude;
        for (double& v : values) v -= median;
    } catch (const std::exception&) {
        return std::nullopt;
    }

    if (!cache.poisoned()) {
        cache.with([&](std::deque<ReferenceEntry>& entries) {
            // Evicting before the insert holds the cache at its limit. A hit does not move an
            // entry, so age alone decides what goes.
            if (entries.size() >= kReferenceCacheSize) entries.pop_front();
            entries.push_back(ReferenceEntry{f1, f2, sweep_length, sample_rate, window_length, values});
        });
    }
    return values;
}

void apply_stimulus_reference(std::vector<double>& magnitude, const std::vector<double>& reference) {
    const std::size_t n = std::min(magnitude.size(), reference.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The limit keeps bins where the sweep has little energy from being boosted without bound:
        // a reference of -35 dB raises the bin by 20 dB, while +3 dB lowers it by 3.
        if (std::isfinite(reference[i])) magnitude[i] -= std::max(reference[i], kReferenceCorrectionFloorDb);
    }
}

std::size_t stimulus_reference_cache_size() {
    auto& cache = reference_cache();
    if (cache.poisoned()) return 0;
    return cache.with([](const std::deque<ReferenceEntry>& e) { return e.size(); });
}

// Empties the entries but leaves the miss counter running, so misses should be compared as
// differences.
void clear_stimulus_reference_cache() {
    auto& cache = reference_cache();
    if (!cache.poisoned()) cache.with([](std::deque<ReferenceEntry>& e) { e.clear(); });
}

std::uint64_t stimulus_reference_misses() { return g_reference_misses.load(); }

std::vector<double> coherence_from_sums(Samples re, Samples im, Samples pow, std::size_t n) {
    std::vector<double> out(pow.size(), 0.0);
    if (n < 2) return out;
    const double runs = static_cast<double>(n);
    for (std::size_t i = 0; i < pow.size(); ++i) {
        if (!(pow[i] > 0.0) || i >= re.size() || i >= im.size()) continue;
        // Four identical runs of value 1 give re = 4 and pow = 4, so (16/4 - 1)/3 = 1. Runs that
        // cancel give (0 - 1)/3, which the clamp raises to 0.
        const double g = ((re[i] * re[i] + im[i] * im[i]) / pow[i] - 1.0) / (runs - 1.0);
        out[i] = std::clamp(g, 0.0, 1.0);
    }
    return out;
}

std::size_t peak_index(Samples signal) {
    std::size_t best = 0;
    // Starting below zero lets an all-zero signal settle on index 0. The strict comparison keeps
    // the first of equal peaks and passes over NaN samples.
    double best_abs = -1.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double a = std::fabs(signal[i]);
        if (a > best_abs) {
            best_abs = a;
            best = i;
        }
    }
    return best;
}

}  // namespace zuno::sweep_engine
