/*
 * Sums FFT bin powers into fractional-octave bands and reports each band's centre and level in dB.
 * The work has two stages: plan_bands turns a frequency grid and the parameters into bin ranges
 * with edge shares, and apply_band_plan runs linear powers through that plan. The compute
 * functions do both for one spectrum, while a kept plan can serve more spectra on the same grid.
 * Failures come back as a text pointer, null meaning success, and fractional_octave_band_energy
 * turns that text into an exception.
 */
#include "analysis/rta_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zuno::audio_compute {
namespace {

std::int64_t clamp_i32(double v) {
    // Not-a-number has no place in the clamp below, and casting it to an integer is undefined.
    // Infinities end at the 32-bit limits.
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

// Checks the window, the band layout and the grid (and the levels, when
// given: in dB, or linear powers when `in_db` is false), in that order; a
// bin's bad level before a later bin's bad frequency is reported first.
const char* check_inputs(Samples f, const Samples* levels, bool in_db, const BandEnergyParams& params) {
    if (!std::isfinite(params.anchor_hz) || !(params.anchor_hz > 0.0))
        return "RTA center-frequency anchor must be positive";
    if (!std::isfinite(params.enbw_bins) || !(params.enbw_bins > 0.0)) return "RTA FFT window ENBW must be positive";
    if (levels && f.size() != levels->size()) return "RTA frequencies and magnitudes must have equal lengths";
    const std::size_t n = f.size();
    if (n < 2) return "RTA spectrum needs at least two FFT bins";
    if (!std::isfinite(params.min_hz) || !(params.min_hz > 0.0) || !std::isfinite(params.max_hz) ||
        !(params.max_hz > params.min_hz))
        return "RTA measurement window must be finite and positive";
    if (params.bands_per_octave <= 0) return "RTA bands per octave must be a positive integer";
    if (params.bands_per_octave > kMaxBandsPerOctave) return "RTA bands per octave must not exceed 96";
    for (std::size_t k = 0; k < n; ++k) {
        // Writing the order test as a negated greater-than rejects repeated frequencies as well as
        // falling ones.
        if (!std::isfinite(f[k]) || f[k] < 0.0 || (k > 0 && !(f[k] > f[k - 1])))
            return "RTA FFT frequencies must be finite and strictly increasing";
        // plan_bands passes no levels, so only the grid is checked then and `in_db` has no effect.
        if (!levels) continue;
        if (!std::isfinite((*levels)[k])) return "RTA FFT levels must be finite";
        if (!in_db && (*levels)[k] < 0.0) return "RTA FFT powers must not be negative";
    }
    const double delta = f[1] - f[0];
    // Spacing may differ from the first step by one millionth of it, but at least 1e-9 Hz is
    // allowed for rounding.
    const double tolerance = std::max(std::fabs(delta) * 1e-6, 1e-9);
    for (std::size_t k = 2; k < n; ++k)
        if (std::fabs((f[k] - f[k - 1]) - delta) > tolerance)
            return "RTA spectrum must use a linear FFT frequency grid";
    return nullptr;
}

// `levels` are in dB, or linear powers when `in_db` is false.
const char* integrate_bands(Samples f, Samples levels, bool in_db, const BandEnergyParams& params, BandEnergy& out,
                            BandEnergyScratch& scratch) {
    // Cleared before the checks, so a failed call leaves no bands from an earlier spectrum.
    out.frequencies.clear();
    out.levels_db.clear();
    if (const char* error = check_inputs(f, &levels, in_db, params)) return error;
    const std::size_t n = f.size();
    // Bin powers; the first and last bins with power bound the bands that can be formed.
    scratch.power.resize(n);
    constexpr double kDbToLn = 0.23025850929940458;  // ln(10)/10
    std::size_t usable = 0;
    double first_usable = 0.0, last_usable = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        // exp(L · ln(10)/10) equals 10^(L/10), so −20 dB becomes 0.01.
        double power = in_db ? std::exp(levels[k] * kDbToLn) : levels[k];
        // The 0 Hz bin and powers that overflowed count as empty. They add nothing to a band and
        // do not widen the usable range.
        if (!(f[k] > 0.0) || !std::isfinite(power)) power = 0.0;
        scratch.power[k] = power;
        if (power > 0.0) {
            if (usable++ == 0) first_usable = f[k];
            last_usable = f[k];
        }
    }
    if (usable < 2) return "RTA spectrum needs at least two positive FFT bins";
    if (const char* error = plan_bands(f, params, first_usable, last_usable, scratch.plan)) return error;
    return apply_band_plan(scratch.plan, scratch.power.data(), out);
}

}  // namespace

// Only bands lying wholly within lowest_hz to highest_hz are planned. An empty plan still counts
// as success here; apply_band_plan reports the lack of bands.
const char* plan_bands(Samples f, const BandEnergyParams& params, double lowest_hz, double highest_hz, BandPlan& plan) {
    plan.bands.clear();
    if (const char* error = check_inputs(f, nullptr, false, params)) return error;
    const std::size_t n = f.size();
    const double delta = f[1] - f[0];
    plan.params = params;
    plan.bin_width_hz = delta;
    plan.bins = n;
    // Each bin spans halfway to its neighbours.
    auto edge = [&](std::size_t k) {
        // The lowest edge stops at 0 Hz. Index n gives the upper edge of the last bin, so edge(k)
        // and edge(k + 1) enclose every bin k.
        if (k == 0) return std::max(f[0] - delta / 2.0, 0.0);
        if (k == n) return f[n - 1] + (f[n - 1] - f[n - 2]) / 2.0;
        return (f[k - 1] + f[k]) / 2.0;
    };
    const double anchor = params.anchor_hz;
    const double b = static_cast<double>(params.bands_per_octave);
    // Ratio from a band's centre to either edge: for 3 bands per octave it is 1.1225, so the 1000
    // Hz band runs from 890.9 to 1122.5 Hz.
    const double half_band = std::pow(2.0, 1.0 / (2.0 * b));
    // The window is narrowed by half a band on each side, so that whole bands fit and not just
    // their centres. With anchor 1000, 3 bands per octave and 20 to 20000 Hz, −16.43 rounds up to
    // −16 and 12.47 down to 12, giving centres from 24.8 to 16000 Hz.
    const std::int64_t j_first = clamp_i32(std::ceil(b * std::log2(params.min_hz * half_band / anchor)));
    const std::int64_t j_last = clamp_i32(std::floor(b * std::log2(params.max_hz / half_band / anchor)));
    const double narrowest = params.enbw_bins * delta;
    // Band energy = Σ P_k · |span_k ∩ band| / |span_k|: whole bins inside the
    // band add their power, the two edge bins the linear share of theirs.
    // Bands only move upward, so one pass over the bins serves them all.
    std::size_t k = 0;
    for (std::int64_t j = j_first; j <= j_last; ++j) {
        const double centre = anchor * std::pow(2.0, static_cast<double>(j) / b);
        const double lo = centre / half_band;
        const double hi = centre * half_band;
        // Bands narrower than the window's noise bandwidth cannot be resolved and are left out.
        // With 1.5 bins of 11.72 Hz that is 17.6 Hz, which drops third-octave bands centred below
        // about 76 Hz.
        if (hi - lo < narrowest || lo < lowest_hz || hi > highest_hz) continue;
        while (k + 1 < n && edge(k + 1) <= lo) ++k;
        BandPlan::Band band;
        band.centre = centre;
        band.first = k;
        // A separate index walks the band, because the next band may begin in the same bin where
        // this one ends; k itself must not run ahead.
        std::size_t i = k;
        for (; i < n && edge(i) < hi; ++i) {
            const double from = std::max(lo, edge(i));
            const double to = std::min(hi, edge(i + 1));
            // Whole bins get exactly 1, matching the unweighted sum in apply_band_plan. A bin
            // spanning 95 to 105 Hz in a band that starts at 98 Hz gets 0.7.
            const double share =
                (from <= edge(i) && to >= edge(i + 1)) ? 1.0 : std::max(to - from, 0.0) / (edge(i + 1) - edge(i));
            // A band inside a single bin gets the same value for both shares.
            if (i == k) band.first_share = share;
            band.last_share = share;
        }
        if (i == k) continue;  // no bin inside the band
        band.last = i - 1;
        plan.bands.push_back(band);
    }
    return nullptr;
}

// `p` holds linear powers, one per bin of the grid the plan was built from.
const char* apply_band_plan(const BandPlan& plan, const double* p, BandEnergy& out) {
    out.frequencies.clear();
    out.levels_db.clear();
    for (const auto& band : plan.bands) {
        double total = p[band.first] * band.first_share;
        // With a single bin, the first share already covers the whole band; adding the last one
        // would count it twice.
        if (band.last > band.first) {
            for (std::size_t i = band.first + 1; i < band.last; ++i) total += p[i];
            total += p[band.last] * band.last_share;
        }
        // Silent or non-finite bands are dropped from both lists together, so the lists stay
        // parallel but may be shorter than the plan.
        if (std::isfinite(total) && total > 0.0) {
            out.frequencies.push_back(band.centre);
            out.levels_db.push_back(10.0 * std::log10(total));
        }
    }
    // Returning here leaves the descriptive fields below untouched.
    if (out.frequencies.empty()) return "RTA measurement window contains no complete fractional-octave band";
    const BandEnergyParams& params = plan.params;
    out.anchor_hz = params.anchor_hz;
    out.fft_bin_width_hz = plan.bin_width_hz;
    out.enbw_bins = params.enbw_bins;
    out.enbw_hz = params.enbw_bins * plan.bin_width_hz;
    out.min_hz = params.min_hz;
    out.max_hz = params.max_hz;
    out.raw_bin_count = plan.bins;
    out.bands_per_octave = params.bands_per_octave;
    return nullptr;
}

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
    // The scratch lives for this call only; repeated callers can keep one and use
    // compute_band_energy to reuse its storage.
    BandEnergyScratch scratch;
    if (const char* error = compute_band_energy(frequencies, levels_db, params, out, scratch))
        throw AnalysisError(error);
    return out;
}

}  // namespace zuno::audio_compute
