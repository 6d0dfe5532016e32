/*
 * Computes real transforms through FFTW, with a fresh plan and fresh buffers per call, so
 * concurrent calls share only the planner. Both directions make the planner thread-safe, check the
 * size, plan, execute and return unscaled results. A caller going forward and back therefore
 * divides by n itself.
 */
#include "sweep_engine_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace zuno::sweep_fft {

namespace {

// Called before main as well, so no thread can plan before the planner is safe.
const bool kPlannerMadeSafe = [] {
    ensure_thread_safe_planner();
    return true;
}();

struct PlanDeleter {
    void operator()(fftw_plan_s* plan) const {
        if (plan) fftw_destroy_plan(plan);
    }
};
using Plan = std::unique_ptr<fftw_plan_s, PlanDeleter>;

void check_size(std::size_t n) {
    if (n == 0) throw FftError("transform size 0");
    // FFTW takes the length as an int, so the INT_MAX test guards the casts below even if
    // kMaxFftSize is raised.
    if (n > kMaxFftSize || n > static_cast<std::size_t>(INT_MAX))
        throw FftError("transform of " + std::to_string(n) + " points exceeds the limit of " +
                       std::to_string(kMaxFftSize));
}

}  // namespace

void ensure_thread_safe_planner() {
    static std::once_flag once;
    std::call_once(once, [] { fftw_make_planner_thread_safe(); });
}

// Doubles from 1 until n is reached: 5 passes 2 and 4 and gives 8, while 8 stays 8.
std::size_t next_pow2(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

Bins forward(std::span<const double> input, std::size_t n) {
    (void)kPlannerMadeSafe;
    ensure_thread_safe_planner();
    check_size(n);
    std::vector<double> in(n, 0.0);
    std::copy_n(input.begin(), std::min(n, input.size()), in.begin());
    Bins out(n / 2 + 1);
    // FFTW_ESTIMATE plans without touching the arrays. A measuring flag would overwrite the
    // samples already copied into them.
    Plan plan(fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), reinterpret_cast<fftw_complex*>(out.data()),
                                   FFTW_ESTIMATE));
    if (!plan) throw FftError("FFTW could not plan a real forward transform of " + std::to_string(n) + " points");
    fftw_execute(plan.get());
    return out;
}

std::vector<double> inverse(const Bins& bins, std::size_t n) {
    ensure_thread_safe_planner();
    check_size(n);
    // The bin count alone does not fix the length: 8 and 9 points both have 5 bins, so n must be
    // passed and matched.
    if (bins.size() != n / 2 + 1)
        throw FftError("inverse transform of " + std::to_string(n) + " points needs " + std::to_string(n / 2 + 1) +
                       " bins, got " + std::to_string(bins.size()));
    Bins work = bins;  // the complex-to-real transform overwrites its input
    std::vector<double> out(n);
    Plan plan(fftw_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(work.data()), out.data(),
                                   FFTW_ESTIMATE));
    if (!plan) throw FftError("FFTW could not plan a real inverse transform of " + std::to_string(n) + " points");
    fftw_execute(plan.get());
    return out;
}

}  // namespace zuno::sweep_fft
