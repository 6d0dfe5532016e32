/*
 * Turns wrapped phase into a continuous curve and derives group delay from phase slopes.
 * group_delay_ms does not unwrap, so a 2π jump left in its input would show up as delay.
 */
#include "analysis/phase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zuno::audio_compute {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Beyond this many turns the step is reduced by one multiplication first, so
// a huge (or infinite) input step can never spin the fold loops.
constexpr double kFoldByLoopLimit = 64.0 * std::numbers::pi;

double fold_step(double d) {
    if (!std::isfinite(d)) return d;
    // Rounding to whole turns leaves about half a turn at most, and the loops then settle the
    // rest.
    if (std::fabs(d) > kFoldByLoopLimit) d -= kTwoPi * std::round(d / kTwoPi);
    while (d > std::numbers::pi) d -= kTwoPi;
    while (d < -std::numbers::pi) d += kTwoPi;
    return d;
}

}  // namespace

void unwrap_phase_in_place(std::span<double> p) {
    // p[i − 1] is already unwrapped, so the order must be ascending: 3.0 then −3.0 is a step of
    // −6, folded to 0.283, giving 3.283.
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] + fold_step(p[i] - p[i - 1]);
}

std::vector<double> unwrap_phase(Samples phase_rad) {
    std::vector<double> out(phase_rad.begin(), phase_rad.end());
    unwrap_phase_in_place(out);
    return out;
}

std::vector<double> group_delay_ms(Samples phase_rad, Samples frequencies) {
    const std::size_t n = std::min(phase_rad.size(), frequencies.size());
    if (n < 2) return {};
    std::vector<double> out(n);
    auto slope = [&](std::size_t a, std::size_t b) {
        const double dw = kTwoPi * frequencies[b] - kTwoPi * frequencies[a];
        if (dw == 0.0) return 0.0;
        // A phase falling 0.6283 rad over 100 Hz gives 1 ms.
        return -(phase_rad[b] - phase_rad[a]) / dw * 1000.0;
    };
    out[0] = slope(0, 1);
    out[n - 1] = slope(n - 2, n - 1);
    for (std::size_t i = 1; i + 1 < n; ++i) out[i] = slope(i - 1, i + 1);
    return out;
}

}  // namespace zuno::audio_compute
