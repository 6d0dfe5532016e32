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

// `levels` are in dB, or linear powers when `in_db` is false.
const char* integrate_bands(Samples f, Samples levels, bool in_db, const BandEnergyParams& params, BandEnergy& out,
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
        if (!in_db && levels[k] < 0.0) return "RTA FFT powers must not be negative";
    }
    const double delta = f[1] - f[0];
    const double tolerance = std::max(std::fabs(delta) * 1e-6, 1e-9);
    for (std::size_t k = 2; k < n; ++k)
        if (std::fabs((f[k] - f[k - 1]) - delta) > tolerance)
            return "RTA spectrum must use a linear FFT frequency grid";

    // Bin powers and the bins' spans (edges halfway between bin centres).
    // The first and last bins with power bound the bands that can be formed.
    scratch.power.resize(n);
    scratch.edge.resize(n + 1);
    scratch.edge[0] = std::max(f[0] - delta / 2.0, 0.0);
    for (std::size_t k = 0; k + 1 < n; ++k) scratch.edge[k + 1] = (f[k] + f[k + 1]) / 2.0;
    scratch.edge[n] = f[n - 1] + (f[n - 1] - f[n - 2]) / 2.0;
    constexpr double kDbToLn = 0.23025850929940458;  // ln(10)/10
    std::size_t usable = 0;
    double first_usable = 0.0, last_usable = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        double power = in_db ? std::exp(levels[k] * kDbToLn) : levels[k];
        if (!(f[k] > 0.0) || !(scratch.edge[k + 1] > scratch.edge[k]) || !std::isfinite(power)) power = 0.0;
        scratch.power[k] = power;
        if (power > 0.0) {
            if (usable++ == 0) first_usable = f[k];
            last_usable = f[k];
        }
    }
    if (usable < 2) return "RTA spectrum needs at least two positive FFT bins";
    const double* e = scratch.edge.data();
    const double* p = scratch.power.data();

    const double b = static_cast<double>(bands);
    const double half_band = std::pow(2.0, 1.0 / (2.0 * b));
    const std::int64_t j_first = clamp_i32(std::ceil(b * std::log2(min_hz * half_band / anchor)));
    const std::int64_t j_last = clamp_i32(std::floor(b * std::log2(max_hz / half_band / anchor)));
    const double narrowest = enbw * delta;
    // Band energy = Σ P_k · |span_k ∩ band| / |span_k|: whole bins inside the
    // band add their power, the two edge bins the linear share of theirs.
    // Bands only move upward, so one pass over the bins serves them all.
    std::size_t k = 0;
    for (std::int64_t j = j_first; j <= j_last; ++j) {
        const double centre = anchor * std::pow(2.0, static_cast<double>(j) / b);
        const double lo = centre / half_band;
        const double hi = centre * half_band;
        if (hi - lo < narrowest || lo < first_usable || hi > last_usable) continue;
        while (k + 1 < n && e[k + 1] <= lo) ++k;
        double total = 0.0;
        std::size_t i = k;
        for (; i < n && e[i] < hi; ++i) {
            const double from = std::max(lo, e[i]);
            const double to = std::min(hi, e[i + 1]);
            if (from <= e[i] && to >= e[i + 1])
                total += p[i];
            else if (to > from)
                total += p[i] * (to - from) / (e[i + 1] - e[i]);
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

}  // namespace

const char* compute_band_energy(Samples frequencies, Samples levels_db, const BandEnergyParams& params, BandEnergy& out,
                                BandEnergyScratch& scratch) {
    return integrate_bands(frequencies, levels_db, true, params, out, scratch);
}

const char* compute_band_energy_from_power(Samples frequencies, Samples power, const BandEnergyParams& params,
                                           BandEnergy& out, BandEnergyScratch& scratch) {
    return integrate_bands(frequencies, power, false, params, out, scratch);
}

BandEnergy fractional_octave_band_energy(Samples frequencies, Samples levels_db, const BandEnergyParams& params) {
    BandEnergy out;
    BandEnergyScratch scratch;
    if (const char* error = compute_band_energy(frequencies, levels_db, params, out, scratch))
        throw AnalysisError(error);
    return out;
}

}  // namespace zuno::audio_compute
