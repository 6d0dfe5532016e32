/*
 * Smooths level spectra over windows of constant or varying fractional-octave width. fdw_smooth
 * and octave_smooth build a power prefix from the dB levels and take each point's mean from it;
 * band_level_smooth uses the same kind of prefix but scales the mean to a band level.
 * fractional_octave_smooth turns a text fraction into a width and picks between the last two. The
 * frequencies must ascend, since windows are found by binary search or by edges that move only
 * forward.
 */
#include "analysis/smoothing.h"

#include "analysis/db.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zuno::audio_compute {

std::vector<double> fdw_smooth(Samples levels_db, Samples frequencies, const FdwParams& p) {
    const std::size_t n = levels_db.size();
    std::vector<double> out(levels_db.begin(), levels_db.end());
    if (n == 0 || frequencies.size() != n) return out;
    const PowerPrefix prefix = build_db_power_prefix(levels_db);
    const double log_low = std::log10(p.low_freq);
    const double log_span = std::log10(p.high_freq) - log_low;
    const double c_min = std::min(p.low_cycles, p.high_cycles);
    const double c_max = std::max(p.low_cycles, p.high_cycles);
    const auto begin = frequencies.begin();
    for (std::size_t i = 0; i < n; ++i) {
        const double f = frequencies[i];
        if (!(f > 0.0)) continue;
        // Position on the log axis, 0 at low_freq and 1 at high_freq. With the defaults, 894.4 Hz
        // gives 0.5 and thus 11.5 cycles.
        const double x = (std::log10(std::max(f, 1.0)) - log_low) / log_span;
        double c = p.low_cycles + x * (p.high_cycles - p.low_cycles);
        // Equal low_freq and high_freq make x 0/0 at that very frequency; the point then keeps its
        // level.
        if (std::isnan(c)) continue;
        // Holds the end values outside the frequency range, where x runs below 0 or above 1.
        c = std::min(std::max(c, c_min), c_max);
        // Half the window as a ratio: 3 cycles give 2^(1/6) = 1.1225, so 4000 Hz averages about
        // 3564 to 4490 Hz.
        const double r = std::pow(2.0, 1.0 / (2.0 * c));
        const auto a = static_cast<std::size_t>(std::lower_bound(begin, frequencies.end(), f / r) - begin);
        const auto b = static_cast<std::size_t>(std::upper_bound(begin, frequencies.end(), f * r) - begin);
        if (b <= a) continue;
        out[i] = prefix.mean_db(a, b, levels_db[i]);
    }
    return out;
}

std::vector<double> octave_smooth(Samples levels_db, Samples frequencies, double bands_per_octave) {
    const std::size_t n = levels_db.size();
    std::vector<double> out(levels_db.begin(), levels_db.end());
    // Written as a negation so that a NaN band count also returns the levels unchanged.
    if (n == 0 || frequencies.size() != n || !(bands_per_octave > 0.5)) return out;
    const PowerPrefix prefix = build_db_power_prefix(levels_db);
    const double r = std::pow(2.0, 1.0 / (2.0 * bands_per_octave));
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = frequencies[i];
        if (!(f > 0.0)) continue;
        const double low = f / r, high = f * r;
        while (lo < n && frequencies[lo] < low) ++lo;
        // Keeps the range from inverting when lo has jumped past the previous upper edge.
        hi = std::max(hi, lo);
        while (hi < n && !(frequencies[hi] > high)) ++hi;
        out[i] = prefix.mean_db(lo, hi, levels_db[i]);
    }
    return out;
}

bool parse_plain_number(std::string_view text, double& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars accepts a leading minus but no plus, so the plus is skipped here and a second
    // sign refused.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-' || *first == '+') return false;
    }
    const auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
    return ec == std::errc() && ptr == last;
}

namespace {

std::vector<double> band_level_smooth(Samples frequencies, Samples levels_db, double q) {
    const std::size_t n = std::min(frequencies.size(), levels_db.size());
    const Samples levels = levels_db.first(n);
    std::vector<double> out(levels.begin(), levels.end());
    if (n == 0) return out;
    const double bin_width = n == 1 ? 1.0 : frequencies[1] - frequencies[0];
    // A grid without a positive finite spacing has no band level to scale to.
    if (!std::isfinite(bin_width) || !(bin_width > 0.0)) return out;
    const PowerPrefix prefix = build_db_power_prefix(levels);
    const double up = std::pow(2.0, q / 2.0);
    const double down = std::pow(2.0, -q / 2.0);
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = frequencies[i];
        if (!(f > 0.0)) continue;
        const double u = f * up, l = f * down;
        while (hi < n && frequencies[hi] <= u) ++hi;
        while (lo < hi && frequencies[lo] < l) ++lo;
        // Bins without a finite level must not dilute the mean, so they are left out of the count.
        const std::int64_t k = prefix.finite(lo, hi);
        if (k <= 0) continue;
        const double power = prefix.power(lo, hi);
        if (!(power > 0.0)) continue;
        // Mean bin power times the band's width in bins. With 10 Hz spacing, q = 1 and 0 dB bins,
        // the band at 1000 Hz is 707.1 Hz or 70.7 bins wide and reads 18.5 dB.
        out[i] = 10.0 * std::log10((u - l) / bin_width * power / static_cast<double>(k));
    }
    return out;
}

}  // namespace

std::vector<double> fractional_octave_smooth(Samples frequencies, Samples levels_db, std::string_view fraction,
                                             bool band_level) {
    std::vector<double> unchanged(levels_db.begin(), levels_db.end());
    if (fraction == "none") return unchanged;
    const auto slash = fraction.find('/');
    if (slash == std::string_view::npos || fraction.find('/', slash + 1) != std::string_view::npos) return unchanged;
    double num = 0.0, den = 0.0;
    if (!parse_plain_number(fraction.substr(0, slash), num) || !parse_plain_number(fraction.substr(slash + 1), den))
        return unchanged;
    if (den == 0.0) return unchanged;
    const double q = num / den;
    if (!std::isfinite(q) || !(q > 0.0)) return unchanged;
    // "1/6" gives q = 1/6 octave and so 6 bands per octave.
    if (!band_level) return octave_smooth(levels_db, frequencies, 1.0 / q);
    return band_level_smooth(frequencies, levels_db, q);
}

}  // namespace zuno::audio_compute
