// The optimal-delay search on long FFT-bin grids, where it scores the delay
// grid by chirp transform, against the plain walk that scores every delay.
#include "analysis/complex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace zuno::audio_compute;

// The search as written down: every delay of both walks (the whole range at
// the answer's resolution, then the fine walk around the best) scored point by point.
double plain_search(const ResponsePair& r, const DelaySearch& s) {
    const double pi = std::numbers::pi;
    struct P {
        double f, are, aim, b, pb;
    };
    std::vector<P> pts;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const double f = r.frequencies[i];
        if (!(f >= s.freq_from && f <= s.freq_to)) continue;
        const double a = std::pow(10.0, r.magnitude_a_db[i] / 20.0);
        double pa = (r.phase_a_deg[i] - 360.0 * f * s.delay_a_ms / 1000.0) * pi / 180.0;
        if (s.invert_a) pa += pi;
        double pb = r.phase_b_deg[i] * pi / 180.0;
        if (s.invert_b != s.subtract) pb += pi;
        pts.push_back({f, a * std::cos(pa), a * std::sin(pa), std::pow(10.0, r.magnitude_b_db[i] / 20.0), pb});
    }
    if (pts.empty()) return 0.0;
    auto score = [&](double d) {
        double t = 0;
        for (const P& p : pts) {
            const double ang = p.pb - 2.0 * pi * p.f * d / 1000.0;
            const double re = p.are + p.b * std::cos(ang), im = p.aim + p.b * std::sin(ang);
            t += re * re + im * im;
        }
        return t;
    };
    double best = 0, best_score = -std::numeric_limits<double>::infinity();
    double f_max = 0;
    for (const P& p : pts) f_max = std::max(f_max, p.f);
    const int per_ms = static_cast<int>(std::clamp(100.0 * std::ceil(f_max / 20000.0), 100.0, 1000.0));
    for (int k = 0; k <= 20 * per_ms; ++k) {
        const double d = -10.0 + static_cast<double>(k) / per_ms;
        if (double v = score(d); v > best_score) best_score = v, best = d;
    }
    const double lo = best - 0.5, hi = best + 0.5;
    for (double d = lo; d <= hi; d += 0.01)
        if (double v = score(d); v > best_score) best_score = v, best = d;
    return round_delay_hundredths(best);
}

struct Case {
    const char* name;
    std::size_t points;
    double delay_ms;     // B lags A by this much
    double noise_deg;    // random phase noise on B
    double b_level_db;   // B's level (−inf: silent)
    bool invert_b_data;  // B's data inverted
    DelaySearch search;
};

TEST(AnalysisDelaySearch, LongGridsGiveThePlainSearchAnswer) {
    const double silent = -std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"B 1.234 ms late", 4097, 1.234, 0, -3, false, {}},
        {"B 3.3 ms early with phase noise", 16385, -3.3, 40, 0, false, {}},
        {"inverted B found with invertB", 8193, 0.57, 5, -1, true, {.invert_b = true}},
        {"inverted B in sub mode", 8193, 0.57, 5, -1, true, {.invert_b = true, .subtract = true}},
        {"delay A and a narrow band", 65537, 2.0, 10, -6, false, {.delay_a_ms = 0.8, .freq_from = 200, .freq_to = 900}},
        {"beyond the range ends on its edge", 4097, 14.0, 0, 0, false, {}},
        {"silent B: every delay ties", 2049, 0.0, 0, silent, false, {}},
        {"pure noise", 32769, 0.0, 180, 0, false, {}},
    };
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Case& c : cases) {
        const std::size_t n = c.points;
        std::vector<double> f(n), ma(n), pa(n), mb(n), pb(n);
        for (std::size_t i = 0; i < n; ++i) {
            f[i] = static_cast<double>(i) * 24000.0 / static_cast<double>(n - 1);
            ma[i] = -4.0 + 3.0 * std::sin(static_cast<double>(i) * 0.01);
            pa[i] = 90.0 * std::sin(static_cast<double>(i) * 0.003);
            mb[i] = c.b_level_db + ma[i] + 4.0;
            pb[i] = pa[i] - 360.0 * f[i] * c.delay_ms / 1000.0 + c.noise_deg * u(rng) + (c.invert_b_data ? 180.0 : 0.0);
        }
        const ResponsePair pair{f, ma, pa, mb, pb};
        EXPECT_EQ(find_optimal_delay(pair, c.search), plain_search(pair, c.search)) << c.name;
    }
}

// B is A delayed by a known time, with content up to 20 kHz: the score's main
// lobe (about ±0.0125 ms) is far narrower than a 0.1 ms step, and the search
// must still answer the delay that brings B back onto A (the lag, negated,
// within its 0.01 ms resolution), on short grids scored point by point and on
// long ones scored by chirp transform.
TEST(AnalysisDelaySearch, FindsTheDelayWhoseLobeIsNarrowerThanACoarseStep) {
    struct Known {
        std::size_t points;
        double b_late_ms;
        double top_hz;
        double want;
    };
    const Known known[] = {
        {513, 1.234, 20000, -1.23},  {4097, 1.234, 20000, -1.23}, {262145, 1.234, 24000, -1.23},
        {8193, -7.777, 20000, 7.78}, {8193, 0.043, 20000, -0.04}, {1025, 4.56, 40000, -4.56},
        {65537, 9.87, 24000, -9.87}, {4097, -0.015, 20000, 0.02},
    };
    for (const Known& k : known) {
        const std::size_t n = k.points;
        std::vector<double> f(n), ma(n), pa(n), mb(n), pb(n);
        for (std::size_t i = 0; i < n; ++i) {
            f[i] = static_cast<double>(i) * k.top_hz / static_cast<double>(n - 1);
            ma[i] = -6.0 + 2.0 * std::cos(static_cast<double>(i) * 0.007);
            pa[i] = 60.0 * std::sin(static_cast<double>(i) * 0.002);
            mb[i] = ma[i] - 2.0;
            pb[i] = pa[i] - 360.0 * f[i] * k.b_late_ms / 1000.0;
        }
        const ResponsePair pair{f, ma, pa, mb, pb};
        DelaySearch search;
        search.freq_to = k.top_hz;
        EXPECT_NEAR(find_optimal_delay(pair, search), k.want, 1e-9) << k.points << " points, " << k.b_late_ms << " ms";
    }
}

// The benchmark's own input: FFT bins to 24 kHz, B 1.234 ms late and turned
// by 30°, searched over the default band. A coarse 0.1 ms walk followed by
// the fine walk settles on side lobes here (0.49 ms at 2^18, 5.71 ms at 2^20).
TEST(AnalysisDelaySearch, FindsTheDelayOnLongBinGridsOfTheDefaultBand) {
    for (const std::size_t n : {std::size_t{1} << 18, std::size_t{1} << 20}) {
        std::vector<double> f(n), ma(n), pa(n, 0.0), mb(n, -3.0), pb(n);
        for (std::size_t i = 0; i < n; ++i) {
            f[i] = static_cast<double>(i) * 24000.0 / static_cast<double>(n - 1);
            ma[i] = -6.0 + std::sin(static_cast<double>(i) * 0.001);
            pb[i] = -360.0 * f[i] * 1.234 / 1000.0 + 30.0;
        }
        EXPECT_NEAR(find_optimal_delay(ResponsePair{f, ma, pa, mb, pb}), -1.23, 1e-9) << n << " points";
    }
}

}  // namespace
