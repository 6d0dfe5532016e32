#include "analysis/complex.h"

#include "analysis/db.h"
#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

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

namespace {

// One used point of the delay search: A as a complex value, B's amplitude and phase.
struct DelayPoint {
    double f, a_re, a_im, b, phi_b;
};

// Score(d) = Σ |A + b·e^{i(φB − 2π·f·d/1000)}|², summed point by point in
// order. This is the value the search compares; the fast path below only
// decides which delays need it.
double exact_score(const std::vector<DelayPoint>& points, double d) {
    double total = 0.0;
    for (const DelayPoint& p : points) {
        const double angle = p.phi_b - 2.0 * kPi * p.f * d / 1000.0;
        const double re = p.a_re + p.b * std::cos(angle);
        const double im = p.a_im + p.b * std::sin(angle);
        total += re * re + im * im;
    }
    return total;
}

// Below this many points every delay is scored directly.
constexpr std::size_t kFastScoreMinPoints = 1024;
// Points per block of the chirp transform.
constexpr std::size_t kChirpBlock = 8192;

// Score(d) = Σ |A|² + b² + 2·Re Σ conj(A)·b·e^{iφB}·e^{−i2πf·d/1000}: on a
// uniform frequency grid the last sum at the evenly spaced delays d0 + kδ is
// a chirp-z transform, done blockwise by FFT convolution (O(n log n) instead
// of one sine and cosine per point and delay). The scores it gives decide
// which delays are scored exactly; `tolerance` bounds their error.
class FastScores {
public:
    // Nothing when the points are too few, not on a uniform grid or not all finite.
    static std::optional<FastScores> make(const std::vector<DelayPoint>& points) {
        const std::size_t n = points.size();
        if (n < kFastScoreMinPoints) return std::nullopt;
        FastScores fs;
        fs.f0_ = points.front().f;
        fs.df_ = (points.back().f - fs.f0_) / static_cast<double>(n - 1);
        if (!(fs.df_ > 0.0) || !std::isfinite(fs.df_)) return std::nullopt;
        const double grid_tolerance = 1e-9 * std::max(std::fabs(points.back().f), 1.0);
        double weight = 0.0;
        fs.cross_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const DelayPoint& p = points[i];
            if (!(std::fabs(p.f - (fs.f0_ + static_cast<double>(i) * fs.df_)) <= grid_tolerance)) return std::nullopt;
            fs.base_ += p.a_re * p.a_re + p.a_im * p.a_im + p.b * p.b;
            fs.cross_[i] = dsp::Complex(p.a_re, -p.a_im) * std::polar(p.b, p.phi_b);
            weight += 2.0 * std::abs(fs.cross_[i]);
        }
        if (!std::isfinite(fs.base_ + weight)) return std::nullopt;
        // Rounding of the transforms, of the grid and of the walked delays
        // stays near 1e-12 of the scale.
        fs.tolerance = 1e-8 * (fs.base_ + weight);
        return fs;
    }

    std::vector<double> scores(double d0, double step, std::size_t count) const {
        const std::size_t n = cross_.size();
        const double u = 2.0 * kPi / 1000.0;
        const double alpha = u * df_ * step;  // phase of e^{−iα·j·k} between point j and delay k
        const std::size_t block = std::min(kChirpBlock, n);
        const std::size_t size = dsp::next_pow2(block + count - 1);

        // The chirp h_m = e^{iα m²/2} for m = −(block − 1) … count − 1, wrapped, transformed once.
        std::vector<dsp::Complex> filter(size, dsp::Complex{});
        auto chirp = [&](double m) { return std::polar(1.0, alpha * m * m / 2.0); };
        for (std::size_t m = 0; m < count; ++m) filter[m] = chirp(static_cast<double>(m));
        for (std::size_t m = 1; m < block; ++m) filter[size - m] = chirp(static_cast<double>(m));
        dsp::complex_in_place(filter, false);
        const double scale = 1.0 / static_cast<double>(size);
        for (auto& h : filter) h *= scale;

        std::vector<dsp::Complex> sums(count, dsp::Complex{});
        std::vector<dsp::Complex> work(size);
        for (std::size_t start = 0; start < n; start += block) {
            const std::size_t len = std::min(block, n - start);
            std::fill(work.begin() + static_cast<std::ptrdiff_t>(len), work.end(), dsp::Complex{});
            for (std::size_t j = 0; j < len; ++j) {
                // Moved to the first delay, times the chirp e^{−iα j²/2}.
                const double jj = static_cast<double>(j);
                const double phase = -u * static_cast<double>(start + j) * df_ * d0 - alpha * jj * jj / 2.0;
                work[j] = cross_[start + j] * std::polar(1.0, phase);
            }
            dsp::complex_in_place(work, false);
            for (std::size_t m = 0; m < size; ++m) work[m] *= filter[m];
            dsp::complex_in_place(work, true);
            // Σ_j y_j e^{−iα j k} = e^{−iα k²/2}·(g ∗ h)_k; the block's offset adds e^{−iα·start·k}.
            for (std::size_t k = 0; k < count; ++k) {
                const double kk = static_cast<double>(k);
                sums[k] += work[k] * std::polar(1.0, -alpha * kk * (kk / 2.0 + static_cast<double>(start)));
            }
        }
        std::vector<double> out(count);
        for (std::size_t k = 0; k < count; ++k) {
            const double d = d0 + static_cast<double>(k) * step;
            out[k] = base_ + 2.0 * (sums[k] * std::polar(1.0, -u * f0_ * d)).real();
        }
        return out;
    }

    double tolerance = 0.0;

private:
    double f0_ = 0.0, df_ = 0.0, base_ = 0.0;
    std::vector<dsp::Complex> cross_;  // conj(A)·b·e^{iφB} per point
};

// Walks the delays like the plain search (strictly larger scores win, ties
// keep the earlier delay), scoring exactly only those that the fast scores
// leave within reach of the best.
void search(const std::vector<DelayPoint>& points, const std::optional<FastScores>& fast,
            const std::vector<double>& delays, double& best, double& best_score) {
    std::vector<double> approx;
    double threshold = -std::numeric_limits<double>::infinity();
    if (fast && delays.size() >= 2) {
        const double step = (delays.back() - delays.front()) / static_cast<double>(delays.size() - 1);
        approx = fast->scores(delays.front(), step, delays.size());
        threshold = *std::max_element(approx.begin(), approx.end()) - 2.0 * fast->tolerance;
    }
    for (std::size_t k = 0; k < delays.size(); ++k) {
        if (!approx.empty() && approx[k] < threshold) continue;
        const double v = exact_score(points, delays[k]);
        if (v > best_score) {
            best_score = v;
            best = delays[k];
        }
    }
}

// The walk over the whole range must not step over the main lobe of the
// score, which is about ±1/(4·fmax) wide: a walk in 0.1 ms steps finds a side
// lobe as soon as the content reaches a few kHz. The range is walked in
// 0.01 ms steps (the answer's own resolution), in whole divisions of them
// where the band reaches past 20 kHz, so that every lobe is sampled within a
// fifth of the highest frequency's period and every delay the answer can
// name is scored; the fine walk around the best then follows.
std::size_t delay_steps_per_ms(const std::vector<DelayPoint>& points) {
    double f_max = 0.0;
    for (const DelayPoint& p : points) f_max = std::max(f_max, std::fabs(p.f));
    constexpr double kMaxStepsPerMs = 1000.0;  // 1 µs: content to 200 kHz
    return static_cast<std::size_t>(std::clamp(100.0 * std::ceil(f_max / 20000.0), 100.0, kMaxStepsPerMs));
}

}  // namespace

double find_optimal_delay(const ResponsePair& r, const DelaySearch& s) {
    const std::size_t n = r.size();
    std::vector<DelayPoint> points;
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

    double best = 0.0;
    double best_score = -std::numeric_limits<double>::infinity();
    const std::optional<FastScores> fast = FastScores::make(points);
    std::vector<double> delays;
    const std::size_t per_ms = delay_steps_per_ms(points);
    for (std::size_t k = 0; k <= 20 * per_ms; ++k)
        delays.push_back(-10.0 + static_cast<double>(k) / static_cast<double>(per_ms));
    search(points, fast, delays, best, best_score);
    const double fine_from = best - 0.5, fine_to = best + 0.5;
    delays.clear();
    for (double d = fine_from; d <= fine_to; d += 0.01) delays.push_back(d);
    search(points, fast, delays, best, best_score);
    return round_delay_hundredths(best);
}

}  // namespace zuno::audio_compute
