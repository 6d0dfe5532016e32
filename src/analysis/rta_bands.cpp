#include "analysis/rta_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zuno::audio_compute {
namespace {

std::int64_t clamp_i32(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

// ∫ p1·(f/g1)^(s−1) df from x to y: the power law through (g1, p1), (g2, p2).
double segment_energy(double g1, double p1, double g2, double p2, double x, double y) {
    if (!(g1 > 0.0) || !(g2 > g1) || !(p1 > 0.0) || !(p2 > 0.0)) return 0.0;
    const double s = std::log(p2 / p1) / std::log(g2 / g1) + 1.0;
    if (std::fabs(s) < 1e-10) return p1 * g1 * std::log(y / x);
    return p1 * g1 / s * (std::pow(y / g1, s) - std::pow(x / g1, s));
}

}  // namespace

const char* compute_band_energy(Samples f, Samples levels, const BandEnergyParams& params, BandEnergy& out,
                                BandEnergyScratch& scratch) {
    out.frequencies.clear();
    out.levels_db.clear();
    const double anchor = params.anchor_hz;
    const double enbw = params.enbw_bins;
    if (!std::isfinite(anchor) || !(anchor > 0.0)) return "RTA center-frequency anchor must be positive";
    if (!std::isfinite(enbw) || !(enbw > 0.0)) return "RTA FFT window ENBW must be positive";
    if (f.size() != levels.size()) return "RTA frequencies and magnitudes must have equal lengths";
    const std::size_t n = f.size();
    if (n < 2) return "RTA spectrum needs at least two FFT bins";
    const double min_hz = params.min_hz, max_hz = params.max_hz;
    if (!std::isfinite(min_hz) || !(min_hz > 0.0) || !std::isfinite(max_hz) || !(max_hz > min_hz))
        return "RTA measurement window must be finite and positive";
    const std::int32_t bands = params.bands_per_octave;
    if (bands <= 0) return "RTA bands per octave must be a positive integer";
    if (bands > kMaxBandsPerOctave) return "RTA bands per octave must not exceed 96";
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isfinite(f[k]) || f[k] < 0.0 || (k > 0 && !(f[k] > f[k - 1])))
            return "RTA FFT frequencies must be finite and strictly increasing";
        if (!std::isfinite(levels[k])) return "RTA FFT levels must be finite";
    }
    const double delta = f[1] - f[0];
    const double tolerance = std::max(std::fabs(delta) * 1e-6, 1e-9);
    for (std::size_t k = 2; k < n; ++k)
        if (std::fabs((f[k] - f[k - 1]) - delta) > tolerance)
            return "RTA spectrum must use a linear FFT frequency grid";

    // Usable bins and their power densities; edges halfway between bins.
    scratch.freq.clear();
    scratch.density.clear();
    double lower_edge = std::max(f[0] - delta / 2.0, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const double upper_edge = k + 1 < n ? (f[k] + f[k + 1]) / 2.0 : f[n - 1] + (f[n - 1] - f[n - 2]) / 2.0;
        const double width = upper_edge - lower_edge;
        lower_edge = upper_edge;
        if (!(f[k] > 0.0) || !(width > 0.0)) continue;
        const double power = std::pow(10.0, levels[k] / 10.0);
        if (!std::isfinite(power) || power == 0.0) continue;
        scratch.freq.push_back(f[k]);
        scratch.density.push_back(power / width);
    }
    const std::size_t m = scratch.freq.size();
    if (m < 2) return "RTA spectrum needs at least two positive FFT bins";
    const double* g = scratch.freq.data();
    const double* p = scratch.density.data();

    const double b = static_cast<double>(bands);
    const double half_band = std::pow(2.0, 1.0 / (2.0 * b));
    const std::int64_t j_first = clamp_i32(std::ceil(b * std::log2(min_hz * half_band / anchor)));
    const std::int64_t j_last = clamp_i32(std::floor(b * std::log2(max_hz / half_band / anchor)));
    const double narrowest = enbw * delta;
    std::size_t pos = 0;
    for (std::int64_t j = j_first; j <= j_last; ++j) {
        const double centre = anchor * std::pow(2.0, static_cast<double>(j) / b);
        const double lo = centre / half_band;
        const double hi = centre * half_band;
        if (hi - lo < narrowest || lo < g[0] || hi > g[m - 1]) continue;
        while (pos + 1 < m && g[pos + 1] <= lo) ++pos;
        double total = 0.0;
        double x = lo;
        for (std::size_t s = pos; s + 1 < m; ++s) {
            const double y = std::min(hi, g[s + 1]);
            total += segment_energy(g[s], p[s], g[s + 1], p[s + 1], x, y);
            if (y < g[s + 1]) break;
            x = y;
            if (x >= hi) break;
        }
        if (std::isfinite(total) && total > 0.0) {
            out.frequencies.push_back(centre);
            out.levels_db.push_back(10.0 * std::log10(total));
        }
    }
    if (out.frequencies.empty()) return "RTA measurement window contains no complete fractional-octave band";

    out.anchor_hz = anchor;
    out.fft_bin_width_hz = delta;
    out.enbw_bins = enbw;
    out.enbw_hz = enbw * delta;
    out.min_hz = min_hz;
    out.max_hz = max_hz;
    out.raw_bin_count = n;
    out.bands_per_octave = bands;
    return nullptr;
}

BandEnergy fractional_octave_band_energy(Samples frequencies, Samples levels_db, const BandEnergyParams& params) {
    BandEnergy out;
    BandEnergyScratch scratch;
    if (const char* error = compute_band_energy(frequencies, levels_db, params, out, scratch))
        throw AnalysisError(error);
    return out;
}

}  // namespace zuno::audio_compute
