#include "analysis/complex.h"

#include "analysis/db.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zuno::audio_compute {
namespace {

constexpr double kPi = std::numbers::pi;

double phase_rad(double phase_deg, double f, double delay_ms, bool invert) {
    double phi = (phase_deg - 360.0 * f * delay_ms / 1000.0) * kPi / 180.0;
    if (invert) phi += kPi;
    return phi;
}

}  // namespace

std::size_t ResponsePair::size() const {
    return std::min(
        {frequencies.size(), magnitude_a_db.size(), phase_a_deg.size(), magnitude_b_db.size(), phase_b_deg.size()});
}

SummedResponse complex_sum(const ResponsePair& r, double delay_a_ms, double delay_b_ms, bool invert_a, bool invert_b) {
    const std::size_t n = r.size();
    SummedResponse out;
    out.magnitude_db.resize(n);
    out.phase_deg.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double f = r.frequencies[i];
        const double a = std::pow(10.0, r.magnitude_a_db[i] / 20.0);
        const double b = std::pow(10.0, r.magnitude_b_db[i] / 20.0);
        const double pa = phase_rad(r.phase_a_deg[i], f, delay_a_ms, invert_a);
        const double pb = phase_rad(r.phase_b_deg[i], f, delay_b_ms, invert_b);
        const double x = a * std::cos(pa) + b * std::cos(pb);
        const double y = a * std::sin(pa) + b * std::sin(pb);
        const double h = std::hypot(x, y);
        out.magnitude_db[i] = h == 0.0 ? kPowerFloorDb : std::max(20.0 * std::log10(h), kPowerFloorDb);
        out.phase_deg[i] = std::atan2(y, x) * 180.0 / kPi;
    }
    return out;
}

double round_delay_hundredths(double ms) { return round_half_away(ms * 100.0) / 100.0; }

double find_optimal_delay(const ResponsePair& r, const DelaySearch& s) {
    const std::size_t n = r.size();
    struct Point {
        double f, a_re, a_im, b, phi_b;
    };
    std::vector<Point> points;
    const bool invert_b = s.invert_b != s.subtract;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = r.frequencies[i];
        if (!(f >= s.freq_from && f <= s.freq_to)) continue;
        const double a = std::pow(10.0, r.magnitude_a_db[i] / 20.0);
        const double pa = phase_rad(r.phase_a_deg[i], f, s.delay_a_ms, s.invert_a);
        double pb = r.phase_b_deg[i] * kPi / 180.0;
        if (invert_b) pb += kPi;
        points.push_back({f, a * std::cos(pa), a * std::sin(pa), std::pow(10.0, r.magnitude_b_db[i] / 20.0), pb});
    }
    if (points.empty()) return 0.0;

    auto score = [&](double d) {
        double total = 0.0;
        for (const Point& p : points) {
            const double angle = p.phi_b - 2.0 * kPi * p.f * d / 1000.0;
            const double re = p.a_re + p.b * std::cos(angle);
            const double im = p.a_im + p.b * std::sin(angle);
            total += re * re + im * im;
        }
        return total;
    };
    double best = 0.0;
    double best_score = -std::numeric_limits<double>::infinity();
    auto consider = [&](double d) {
        const double v = score(d);
        if (v > best_score) {
            best_score = v;
            best = d;
        }
    };
    for (double d = -10.0; d <= 10.0; d += 0.1) consider(d);
    const double fine_from = best - 0.5, fine_to = best + 0.5;
    for (double d = fine_from; d <= fine_to; d += 0.01) consider(d);
    return round_delay_hundredths(best);
}

}  // namespace zuno::audio_compute
