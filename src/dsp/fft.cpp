#include "dsp/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

namespace zuno::dsp {

namespace {

// Plans are reused for sizes up to 2^21 (the detector and spectra run many
// times per second, a head-unit sequence deconvolves each cycle at 2^21);
// larger, rarer transforms plan per call so their trig tables do not stay
// in memory. Executing one plan from several threads on
// different arrays is safe; the arrays come from fftw_malloc so they have
// the alignment the plan was made for.
constexpr std::size_t kCachedPlanMax = std::size_t{1} << 21;
constexpr std::size_t kCachedPlans = 24;

struct PlanPair {
    std::size_t n = 0;
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
    ~PlanPair() {
        if (forward) fftw_destroy_plan(forward);
        if (inverse) fftw_destroy_plan(inverse);
    }
};

struct FreeFftw {
    void operator()(void* p) const { fftw_free(p); }
};
using RealBuffer = std::unique_ptr<double, FreeFftw>;
using ComplexBuffer = std::unique_ptr<fftw_complex, FreeFftw>;

void check_size(std::size_t n) {
    if (n == 0) throw FftError("transform size 0");
    if (n > kMaxFftSize || n > static_cast<std::size_t>(INT_MAX))
        throw FftError("transform of " + std::to_string(n) + " points exceeds the limit of " +
                       std::to_string(kMaxFftSize));
}

RealBuffer real_buffer(std::size_t n) {
    RealBuffer b(fftw_alloc_real(n));
    if (!b) throw FftError("out of memory for a transform of " + std::to_string(n) + " points");
    return b;
}
ComplexBuffer complex_buffer(std::size_t n) {
    ComplexBuffer b(fftw_alloc_complex(n / 2 + 1));
    if (!b) throw FftError("out of memory for a transform of " + std::to_string(n) + " points");
    return b;
}

std::shared_ptr<PlanPair> make_plans(std::size_t n) {
    auto plans = std::make_shared<PlanPair>();
    plans->n = n;
    RealBuffer r = real_buffer(n);
    ComplexBuffer c = complex_buffer(n);
    plans->forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), r.get(), c.get(), FFTW_ESTIMATE);
    plans->inverse = fftw_plan_dft_c2r_1d(static_cast<int>(n), c.get(), r.get(), FFTW_ESTIMATE);
    if (!plans->forward || !plans->inverse)
        throw FftError("FFTW could not plan a real transform of " + std::to_string(n) + " points");
    return plans;
}

std::shared_ptr<PlanPair> plans_for(std::size_t n) {
    if (n > kCachedPlanMax) return make_plans(n);
    static std::mutex mutex;
    static std::list<std::shared_ptr<PlanPair>> cache;  // most recently used first
    {
        std::lock_guard lock(mutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if ((*it)->n == n) {
                cache.splice(cache.begin(), cache, it);
                return cache.front();
            }
        }
    }
    auto plans = make_plans(n);
    std::lock_guard lock(mutex);
    cache.push_front(plans);
    if (cache.size() > kCachedPlans) cache.pop_back();  // freed when no thread still uses it
    return plans;
}

}  // namespace

void ensure_thread_safe_planner() {
    static std::once_flag once;
    std::call_once(once, [] { fftw_make_planner_thread_safe(); });
}

std::size_t next_pow2(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

Bins forward(std::span<const double> input, std::size_t n) {
    ensure_thread_safe_planner();
    check_size(n);
    const auto plans = plans_for(n);
    RealBuffer in = real_buffer(n);
    ComplexBuffer out = complex_buffer(n);
    const std::size_t used = std::min(n, input.size());
    std::copy_n(input.begin(), used, in.get());
    std::fill(in.get() + used, in.get() + n, 0.0);
    fftw_execute_dft_r2c(plans->forward, in.get(), out.get());
    Bins bins(n / 2 + 1);
    std::memcpy(static_cast<void*>(bins.data()), out.get(), bins.size() * sizeof(fftw_complex));
    return bins;
}

std::vector<double> inverse(const Bins& bins, std::size_t n) {
    ensure_thread_safe_planner();
    check_size(n);
    if (bins.size() != n / 2 + 1)
        throw FftError("inverse transform of " + std::to_string(n) + " points needs " + std::to_string(n / 2 + 1) +
                       " bins, got " + std::to_string(bins.size()));
    const auto plans = plans_for(n);
    ComplexBuffer in = complex_buffer(n);  // the complex-to-real transform overwrites its input
    RealBuffer out = real_buffer(n);
    std::memcpy(static_cast<void*>(in.get()), bins.data(), bins.size() * sizeof(fftw_complex));
    fftw_execute_dft_c2r(plans->inverse, in.get(), out.get());
    return std::vector<double>(out.get(), out.get() + n);
}

std::vector<double> convolve(std::span<const double> a, std::span<const double> b) {
    const std::size_t total = a.size() + b.size();
    const std::size_t n = total < 2 ? 1 : next_pow2(total - 1);
    Bins x, h;
    try {
        x = forward(a, n);
    } catch (const std::exception& e) {
        throw StageError(Stage::First, e.what());
    }
    try {
        h = forward(b, n);
    } catch (const std::exception& e) {
        throw StageError(Stage::Second, e.what());
    }
    for (std::size_t i = 0; i < x.size(); ++i) x[i] *= h[i];
    h = {};
    std::vector<double> out;
    try {
        out = inverse(x, n);
    } catch (const std::exception& e) {
        throw StageError(Stage::Inverse, e.what());
    }
    const double scale = 1.0 / static_cast<double>(n);
    for (double& v : out) v *= scale;
    return out;
}

std::vector<double> cross_correlate(std::span<const double> x, std::span<const double> t, std::size_t size) {
    Bins xb, tb;
    try {
        xb = forward(x, size);
    } catch (const std::exception& e) {
        throw StageError(Stage::First, e.what());
    }
    try {
        tb = forward(t, size);
    } catch (const std::exception& e) {
        throw StageError(Stage::Second, e.what());
    }
    for (std::size_t i = 0; i < xb.size(); ++i) xb[i] *= std::conj(tb[i]);
    try {
        return inverse(xb, size);
    } catch (const std::exception& e) {
        throw StageError(Stage::Inverse, e.what());
    }
}

}  // namespace zuno::dsp
