/*
 * Measures harmonic distortion from the impulse response of an exponential sweep. compute_thd
 * takes one spectrum around the linear peak and up to four around the earlier positions that
 * harmonic_offset gives, narrows the band to where the stimulus is flat, and reads the spectra on
 * one logarithmic grid through value_at. Each harmonic amplitude is divided by the fundamental at
 * the excitation frequency that caused it. A second pass sends the result of noise_spectrum
 * through the same sum, which shows how much distortion the noise alone would feign.
 */
#include "measurement/analysis/sweep_engine_thd.h"

#include "analysis/common.h"
#include "dsp/fft.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zuno::sweep_engine {

namespace {

constexpr double kBandStep = 1.0145453349375237;  // 2^(1/48)
constexpr double kLowestGridHz = 20.0;
constexpr double kNegligible = 1e-12;
constexpr std::size_t kNoiseOffset = 12288;
constexpr double kLn2 = 0.6931471805599453;

using audio_compute::round_half_away;

// steps counts the steps per unit: 10 keeps one decimal, so 12.34 becomes 12.3.
double round_to(double v, double steps) { return round_half_away(v * steps) / steps; }

// The value of a spectrum at frequency f by linear interpolation between bins.
double value_at(const std::vector<double>& s, double f, double bin_width) {
    if (s.empty()) return 0.0;
    if (f <= 0.0) return s[0];
    const double p = f / bin_width;
    const double a = std::floor(p);
    const auto ai = static_cast<std::size_t>(a);
    // Interpolation needs a right-hand neighbour; from the last bin on, the last value is
    // returned, however far f lies beyond it. Callers that must not extrapolate compare f with
    // their top frequency first.
    if (ai + 1 < s.size()) {
        const double frac = p - a;
        return (1.0 - frac) * s[ai] + frac * s[ai + 1];
    }
    return s.back();
}

// Median noise amplitude per bin over up to eight blocks after the response.
std::optional<std::vector<double>> noise_spectrum(Samples ir, std::size_t peak, std::size_t& block) {
    const std::size_t s = peak + kNoiseOffset;
    if (s >= ir.size()) return std::nullopt;
    const std::size_t m = ir.size() - s;
    const std::size_t p2 = m < 2 ? 0 : dsp::next_pow2(m) / 2;
    // The block is a power of two between 256 and 8192. With m = 24576, half of the next power
    // 32768 is 16384, clamped to 8192, which leaves exactly the three blocks demanded below.
    block = std::min<std::size_t>(std::max<std::size_t>(p2, 256), 8192);
    const std::size_t blocks = m / block;
    if (blocks < 3) return std::nullopt;
    const std::size_t used = std::min<std::size_t>(blocks, 8);
    const std::size_t bins = block / 2 + 1;
    std::vector<std::vector<double>> powers(bins, std::vector<double>(used));
    const double b = static_cast<double>(block);
    for (std::size_t k = 0; k < used; ++k) {
        dsp::Bins x;
        try {
            x = dsp::forward(ir.subspan(s + k * block, block), block);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        for (std::size_t j = 0; j < bins; ++j) {
            const double re = x[j].real() / b;
            const double im = x[j].imag() / b;
            powers[j][k] = re * re + im * im;
        }
    }
    std::vector<double> n(bins);
    for (std::size_t j = 0; j < bins; ++j) {
        auto& p = powers[j];
        std::sort(p.begin(), p.end());
        const double median = used % 2 == 1 ? p[used / 2] : (p[used / 2 - 1] + p[used / 2]) / 2.0;
        // The power of a noise bin is exponentially distributed, so its median is ln 2 times its
        // mean; the division turns the median back into mean power. Going through the median keeps
        // a single click in one block from raising the estimate.
        n[j] = std::sqrt(median / kLn2);
    }
    return n;
}

}  // namespace

// Example: k = 2, a sweep of 480000 samples and f2/f1 = 1000 give 0.6931 · 480000 / 6.9078,
// rounded to 48165 samples.
std::uint64_t harmonic_offset(unsigned k, std::uint64_t sweep_length, double f1, double f2) {
    return audio_compute::saturating_u64(
        round_half_away(std::log(static_cast<double>(k)) * static_cast<double>(sweep_length) / std::log(f2 / f1)));
}

std::optional<ThdData> compute_thd(Samples ir, std::size_t peak, std::uint64_t sweep_length, std::uint32_t sample_rate,
                                   double f1, double f2) {
    // The negated comparisons also reject NaN.
    if (sweep_length == 0 || !(f1 > 0.0) || !(f1 < f2)) return std::nullopt;
    const double span_ln = std::log(f2 / f1);
    if (!(span_ln > 0.0)) return std::nullopt;

    const auto fundamental = windowed_spectrum(ir, peak);
    if (!fundamental) return std::nullopt;

    std::array<std::optional<std::vector<double>>, 4> harmonics;
    bool any = false;
    for (unsigned k = 2; k <= 5; ++k) {
        const std::uint64_t offset = harmonic_offset(k, sweep_length, f1, f2);
        // The harmonic is left out when fewer than half a window of samples lies before its
        // position. The test also keeps peak - offset, an unsigned difference, from wrapping.
        if (static_cast<std::uint64_t>(peak) < offset + kThdWindow / 2) continue;
        harmonics[k - 2] = windowed_spectrum(ir, static_cast<std::size_t>(peak - offset));
        any = any || harmonics[k - 2].has_value();
    }
    if (!any) return std::nullopt;

    const double sr = static_cast<double>(sample_rate);
    const double bin = sr / static_cast<double>(kThdWindow);
    const double f_top = static_cast<double>(fundamental->size() - 1) * bin;
    double f_hi = std::min(f_top, f2);
    double f_lo = std::max(f1, kLowestGridHz);

    const auto reference = stimulus_reference_db(sweep_length, sample_rate, kIrWindow, f1, f2);
    // Without a usable reference the band keeps its plain limits.
    if (reference && reference->size() > 1) {
        const auto& r = *reference;
        const double rb = sr / (2.0 * static_cast<double>(r.size() - 1));
        // Flat means within 1 dB of the reference level at the nearest bin; a frequency outside
        // the reference counts as not flat.
        auto flat_at = [&](double f) {
            const double j = round_half_away(f / rb);
            if (!(j >= 0.0) || j >= static_cast<double>(r.size())) return false;
            return std::fabs(r[static_cast<std::size_t>(j)]) <= 1.0;
        };
        // Both edges move inwards by 1/48 octave until they meet a flat bin. If there is none,
        // f_lo climbs to f_hi and the empty band ends the analysis below.
        while (f_lo < f_hi) {
            if (flat_at(f_lo)) break;
            f_lo *= kBandStep;
        }
        while (f_lo < f_hi) {
            if (flat_at(f_hi)) break;
            f_hi /= kBandStep;
        }
    }
    if (f_hi <= f_lo) return std::nullopt;

    const double octaves = std::log2(f_hi / f_lo);
    // Twelve intervals per octave, both ends included: 20 Hz to 20 kHz spans 9.97 octaves, so 120
    // intervals and 121 points. A very narrow band still gets three points.
    const auto n = static_cast<std::int64_t>(round_half_away(12.0 * octaves));
    const std::size_t points = static_cast<std::size_t>(std::max<std::int64_t>(n, 2)) + 1;
    std::vector<double> grid(points);
    for (std::size_t i = 0; i < points; ++i)
        grid[i] = f_lo * std::pow(2.0, octaves * static_cast<double>(i) / static_cast<double>(points - 1));

    std::vector<double> amps(points);
    double a_max = 0.0;
    for (std::size_t i = 0; i < points; ++i) {
        amps[i] = value_at(*fundamental, grid[i], bin);
        if (amps[i] > a_max) a_max = amps[i];
    }

    ThdData out;
    std::array<std::vector<double>*, 4> h_lists{&out.h2_percent, &out.h3_percent, &out.h4_percent, &out.h5_percent};
    for (std::size_t i = 0; i < points; ++i) {
        const double f = grid[i];
        const double a = amps[i];
        out.frequencies.push_back(round_to(f, 10.0));
        out.fundamental_db.push_back(a_max > 0.0 && a > 0.0 ? round_to(20.0 * std::log10(a / a_max), 10.0) : -120.0);
        // Dividing by a vanishing fundamental would give meaningless ratios. Zeros are pushed
        // instead of skipping the point, since the lists are matched to frequencies by index.
        if (!(a > kNegligible)) {
            out.thd_percent.push_back(0.0);
            for (auto* l : h_lists) l->push_back(0.0);
            continue;
        }
        double sum = 0.0;
        for (unsigned k = 2; k <= 5; ++k) {
            double r = 0.0;
            const auto& h = harmonics[k - 2];
            // The harmonic of excitation frequency f sits at k·f in its own spectrum. Above f_top
            // it counts as 0: with f_top at 24 kHz, a 10 kHz point has only its second harmonic.
            if (h && static_cast<double>(k) * f <= f_top) r = value_at(*h, static_cast<double>(k) * f, bin) / a;
            h_lists[k - 2]->push_back(round_to(r * 100.0, 100.0));
            sum += r * r;
        }
        // Harmonics add as powers: ratios of 0.03 and 0.04 give 0.05, that is 5 %.
        out.thd_percent.push_back(round_to(std::sqrt(sum) * 100.0, 100.0));
    }

    std::size_t block = 0;
    const auto noise = noise_spectrum(ir, peak, block);
    if (noise && noise->size() >= 2) {
        // Noise blocks have their own length, so their bin width differs from that of the harmonic
        // windows; block is meaningful only when a spectrum was returned.
        const double nb = sr / static_cast<double>(block);
        for (std::size_t i = 0; i < points; ++i) {
            const double a = amps[i];
            if (!(a > kNegligible)) {
                out.noise_thd_percent.push_back(0.0);
                continue;
            }
            double sum = 0.0;
            for (unsigned k = 2; k <= 5; ++k) {
                const double fk = static_cast<double>(k) * grid[i];
                if (fk > f_top) continue;
                const double r = value_at(*noise, fk, nb) / a;
                sum += r * r;
            }
            out.noise_thd_percent.push_back(round_to(std::sqrt(sum) * 100.0, 10000.0));
        }
    }
    return out;
}

}  // namespace zuno::sweep_engine
