/*
 * Measures an impulse response: where it peaks, where it first arrives, how its energy decays and
 * how much of it precedes the peak. find_first_arrival locates the peak itself, while the later
 * functions take the peak's value or index from the caller. The curve from energy_time_curve_db,
 * together with its start sample, is the input decay_t60_ms expects. Nothing is kept between
 * calls.
 */
#include "analysis/impulse.h"

#include "analysis/db.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace zuno::audio_compute {

IrPeak find_ir_peak(Samples x) {
    IrPeak peak;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double a = std::fabs(x[i]);
        // The strict comparison keeps the first of equal peaks and is false for not-a-number.
        if (a > peak.abs) {
            peak.abs = a;
            peak.index = i;
        }
    }
    return peak;
}

std::size_t find_first_arrival(Samples x, double floor_frac, std::optional<double> max_lookback) {
    const IrPeak peak = find_ir_peak(x);
    if (!(peak.abs > 0.0)) return peak.index;
    const double threshold = floor_frac * peak.abs;
    std::size_t start = 0;
    // A lookback that is not finite is ignored, so the search starts at sample 0; a negative one
    // counts as 0.
    if (max_lookback && std::isfinite(*max_lookback)) {
        const std::uint64_t back = saturating_u64(round_half_away(std::max(*max_lookback, 0.0)));
        // Comparing first keeps the unsigned subtraction from wrapping: peak 100 with lookback 30
        // starts at 70, with lookback 150 at 0.
        start = back >= peak.index ? 0 : peak.index - static_cast<std::size_t>(back);
    }
    for (std::size_t i = start; i <= peak.index; ++i)
        if (std::fabs(x[i]) >= threshold) return i;
    // Reached when even the peak falls short, as with floor_frac above 1.
    return peak.index;
}

std::vector<double> amplitude_etc_db(Samples x) {
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = amp_to_db(std::fabs(x[i]));
    return out;
}

std::vector<double> energy_time_curve_db(Samples x, double peak_abs, std::int64_t start, std::uint64_t length,
                                         std::uint64_t half_window) {
    if (length > kMaxPoints)
        throw AnalysisError("Energy-time curve length exceeds the limit of " + std::to_string(kMaxPoints) + " samples");
    const std::size_t count = x.size();
    // Prefix sums of the finite squares (double-double, so quiet stretches after
    // loud ones keep their precision) and of the non-finite ones by kind.
    std::vector<double> sum_hi(count + 1, 0.0), sum_lo(count + 1, 0.0);
    std::vector<std::uint32_t> nans(count + 1, 0), infs(count + 1, 0);
    double hi = 0.0, lo = 0.0;
    // Entry i covers the samples before i, so a window's total is the entry past its end minus the
    // entry at its start.
    for (std::size_t i = 0; i < count; ++i) {
        const double sq = x[i] * x[i];
        nans[i + 1] = nans[i] + (std::isnan(sq) ? 1 : 0);
        infs[i + 1] = infs[i] + (std::isinf(sq) ? 1 : 0);
        if (std::isfinite(sq)) two_sum_add(hi, lo, sq);
        sum_hi[i + 1] = hi;
        sum_lo[i + 1] = lo;
    }
    // Without a positive peak the reference is 1, which makes the levels absolute.
    const double peak_sq = peak_abs > 0.0 ? peak_abs * peak_abs : 1.0;
    // 128 bits hold start + i ± w for any 64-bit arguments, so the window can be clipped to the
    // samples without overflow.
    const __int128 w = half_window;
    const __int128 last = static_cast<__int128>(count) - 1;
    std::vector<double> out(length);
    for (std::uint64_t i = 0; i < length; ++i) {
        const __int128 u = static_cast<__int128>(start) + i;
        const __int128 a = std::max<__int128>(0, u - w);
        const __int128 b = std::min<__int128>(last, u + w);
        double mean = 0.0;
        // A window wholly outside the samples keeps mean 0 and reads as the floor. A partly
        // outside one averages only the samples it covers: u = 10 with w = 64 takes samples 0 to
        // 74, so it divides by 75.
        if (a <= b) {
            const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b) + 1;
            if (nans[ib] != nans[ia]) {
                mean = std::numeric_limits<double>::quiet_NaN();
            } else if (infs[ib] != infs[ia]) {
                mean = std::numeric_limits<double>::infinity();
            } else {
                const double sum = (sum_hi[ib] - sum_hi[ia]) + (sum_lo[ib] - sum_lo[ia]);
                mean = sum / static_cast<double>(ib - ia);
            }
        }
        // A not-a-number mean fails this comparison and becomes the floor, as does a difference of
        // sums that rounds to zero or below.
        double level = mean > 0.0 ? 10.0 * std::log10(mean / peak_sq) : kEtcFloorDb;
        if (level < kEtcFloorDb) level = kEtcFloorDb;
        out[i] = level;
    }
    return out;
}

double decay_t60_ms(Samples etc, std::int64_t etc_start, std::int64_t peak_index, double sample_rate) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The peak's position within the curve, which need not begin at sample 0 of the impulse.
    const __int128 a = static_cast<__int128>(peak_index) - etc_start;
    if (a < 0 || a >= static_cast<__int128>(etc.size())) return nan;
    const auto from = static_cast<std::size_t>(a);
    const double s = etc[from];
    auto first_at_or_below = [&](double level) -> std::optional<std::size_t> {
        for (std::size_t i = from; i < etc.size(); ++i)
            if (etc[i] <= level) return i;
        return std::nullopt;
    };
    // Both levels are relative to the curve at the peak; the first 5 dB are left out of the slope.
    const auto i5 = first_at_or_below(s - 5.0);
    const auto i25 = first_at_or_below(s - 25.0);
    // A curve that falls past both levels in one step has no measurable slope.
    if (!i5 || !i25 || *i25 <= *i5) return nan;
    // The 20 dB drop is extended to 60 dB by the factor 3: 480 samples at 48000 Hz are 10 ms, so
    // T60 is 30 ms.
    return static_cast<double>(*i25 - *i5) * 3.0 * 1000.0 / sample_rate;
}

double pre_to_post_ratio_db(Samples x, std::uint64_t peak_index, double sample_rate, double pre_ms, double post_ms) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::uint64_t count = x.size();
    const std::uint64_t p = std::min(peak_index, count);
    const std::uint64_t pre = saturating_u64(round_half_away(pre_ms / 1000.0 * sample_rate));
    const std::uint64_t post = saturating_u64(round_half_away(post_ms / 1000.0 * sample_rate));
    // The pre window ends just before the peak and the post window begins with it. At 48000 Hz the
    // default lengths are 240 and 2400 samples, so a peak at 1000 gives 760 to 999 and 1000 to
    // 3399.
    const std::uint64_t pre_start = pre >= p ? 0 : p - pre;
    // Testing against the remaining samples avoids p + post, which could wrap when post is
    // saturated.
    const std::uint64_t end = post >= count - p ? count : p + post;
    if (peak_index >= end) return inf;
    double e_pre = 0.0, e_post = 0.0;
    for (std::uint64_t i = pre_start; i < p; ++i) e_pre += x[i] * x[i];
    for (std::uint64_t i = p; i < end; ++i) e_post += x[i] * x[i];
    // The negated tests also catch not-a-number energies.
    if (!(e_pre > 0.0) || !(e_post > 0.0)) return inf;
    return 10.0 * std::log10(e_post / e_pre);
}

}  // namespace zuno::audio_compute
