/*
 * Computes real and complex Fourier transforms, convolutions and cross-correlations with FFTW.
 * Plans come from one process-wide cache, which makes them under a lock at the first use of a size
 * and kind. They run on the arrays at hand or, where a caller's array lacks the alignment the plan
 * expects, on scratch arrays of the calling thread. The transforms are not normalised: forward and
 * then inverse multiplies the data by n. Convolution divides this factor out, cross-correlation
 * leaves it in, and both report a failure as a StageError naming the stage.
 */
#include "dsp/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <thread>
#include <utility>

namespace zuno::dsp {

namespace {

// The pointer casts and memcpy calls between the two types below rely on this.
static_assert(sizeof(Complex) == sizeof(fftw_complex), "std::complex<double> must match fftw_complex");

enum class Kind { RealForward, RealInverse, ComplexForward, ComplexInverse };

// FFTW's threads for large transforms: a few, not every core (the machine
// also runs the audio threads and the page).
int fft_threads() {
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the number is unknown; the clamp turns that into 1.
    return static_cast<int>(std::clamp<unsigned>(hw, 1, 4));
}

void check_size(std::size_t n) {
    if (n == 0) throw FftError("transform size 0");
    // FFTW's planner takes the length as an int, hence the second bound.
    if (n > kMaxFftSize || n > static_cast<std::size_t>(INT_MAX))
        throw FftError("transform of " + std::to_string(n) + " points exceeds the limit of " +
                       std::to_string(kMaxFftSize));
}

struct FreeFftw {
    void operator()(void* p) const { fftw_free(p); }
};

// n only serves the message; bytes alone decides how much is allocated.
void* checked_alloc(std::size_t bytes, std::size_t n) {
    void* p = fftw_malloc(bytes);
    if (!p) throw FftError("out of memory for a transform of " + std::to_string(n) + " points");
    return p;
}

// Plans live as long as the process: a size used once is used again (every
// sweep of the same length, every live frame), and FFTW keeps what plans of
// neighbouring sizes share.
class PlanCache {
public:
    // The lock is held while planning, so threads asking for the same new size end up with one
    // plan. A size that is refused or can't be planned throws before anything is stored.
    fftw_plan get(Kind kind, std::size_t n) {
        ensure_thread_safe_planner();
        check_size(n);
        std::lock_guard lock(mutex_);
        auto it = plans_.find({n, kind});
        if (it != plans_.end()) return it->second;
        fftw_plan plan = make(kind, n);
        plans_.emplace(std::make_pair(n, kind), plan);
        return plan;
    }

private:
    // Caller holds mutex_, which also guards FFTW's thread-count setting.
    static fftw_plan make(Kind kind, std::size_t n) {
        const int size = static_cast<int>(n);
        // The spectrum of real data is conjugate symmetric, so only n / 2 + 1 bins are kept: 5 for
        // n = 8, 4 for n = 7.
        const std::size_t complex_count = kind == Kind::RealForward || kind == Kind::RealInverse ? n / 2 + 1 : n;
        // These arrays only show the planner the alignment and whether input and output are
        // separate. They are freed on return, and the plan later runs on other arrays through
        // FFTW's new-array execute calls.
        std::unique_ptr<double, FreeFftw> r(static_cast<double*>(checked_alloc(n * sizeof(double), n)));
        std::unique_ptr<fftw_complex, FreeFftw> c(
            static_cast<fftw_complex*>(checked_alloc(complex_count * sizeof(fftw_complex), n)));
        // The thread count is a global FFTW setting that a plan takes over when it is made. It is
        // put back to 1 after planning, so that a large transform doesn't affect later plans.
        fftw_plan_with_nthreads(n >= kThreadedFftSize ? fft_threads() : 1);
        fftw_plan plan = nullptr;
        switch (kind) {
            case Kind::RealForward:
                plan = fftw_plan_dft_r2c_1d(size, r.get(), c.get(), FFTW_ESTIMATE);
                break;
            case Kind::RealInverse:
                plan = fftw_plan_dft_c2r_1d(size, c.get(), r.get(), FFTW_ESTIMATE);
                break;
            case Kind::ComplexForward:
                // The same array as input and output makes an in-place plan. FFTW requires its
                // execution to be in place as well, which is why complex_in_place passes one
                // pointer twice, even for its scratch copy.
                plan = fftw_plan_dft_1d(size, c.get(), c.get(), FFTW_FORWARD, FFTW_ESTIMATE);
                break;
            case Kind::ComplexInverse:
                plan = fftw_plan_dft_1d(size, c.get(), c.get(), FFTW_BACKWARD, FFTW_ESTIMATE);
                break;
        }
        fftw_plan_with_nthreads(1);
        if (!plan) throw FftError("FFTW could not plan a transform of " + std::to_string(n) + " points");
        return plan;
    }

    std::mutex mutex_;
    std::map<std::pair<std::size_t, Kind>, fftw_plan> plans_;
};

PlanCache& plans() {
    static PlanCache* cache = new PlanCache();  // never destroyed: threads may transform during exit
    return *cache;
}

// A plan runs on other arrays only when they have the alignment of the ones
// it was made for (FFTW's own allocation).
bool aligned(const void* p) { return fftw_alignment_of(static_cast<double*>(const_cast<void*>(p))) == 0; }

// Each thread's working arrays, grown as needed and reused.
struct Workspace {
    std::unique_ptr<double, FreeFftw> real;
    std::size_t real_size = 0;
    std::unique_ptr<fftw_complex, FreeFftw> complex;
    std::size_t complex_size = 0;
    Bins product;  // the spectrum of a convolution

    double* reals(std::size_t n) {
        if (real_size < n) {
            real.reset();
            real.reset(static_cast<double*>(checked_alloc(n * sizeof(double), n)));
            real_size = n;
        }
        return real.get();
    }
    fftw_complex* complexes(std::size_t count) {
        if (complex_size < count) {
            complex.reset();
            complex.reset(static_cast<fftw_complex*>(checked_alloc(count * sizeof(fftw_complex), count)));
            complex_size = count;
        }
        return complex.get();
    }
};

Workspace& workspace() {
    thread_local Workspace w;
    return w;
}

fftw_complex* as_fftw(Complex* p) { return reinterpret_cast<fftw_complex*>(p); }

}  // namespace

template <class T>
T* FftwAllocator<T>::allocate(std::size_t n) {
    void* p = fftw_malloc(n * sizeof(T));
    // fftw_malloc may return null for 0 bytes, so null is a failure only when elements were asked
    // for.
    if (!p && n > 0) throw std::bad_alloc();
    return static_cast<T*>(p);
}
template <class T>
void FftwAllocator<T>::deallocate(T* p, std::size_t) noexcept {
    fftw_free(p);
}
// The template's members are defined here and not in the header, so another element type needs its
// own instantiation.
template struct FftwAllocator<Complex>;

// Has to run before the first plan is made, so the cache calls it on each lookup. call_once makes
// concurrent first callers wait until the setup is done, and afterwards costs little.
void ensure_thread_safe_planner() {
    static std::once_flag once;
    std::call_once(once, [] {
        fftw_init_threads();
        fftw_make_planner_thread_safe();
    });
}

// Plans both real directions for n and runs each once on zeros, so that later transforms of this
// size find their plans in the cache. The results are thrown away.
void prepare(std::size_t n) {
    const fftw_plan forward_plan = plans().get(Kind::RealForward, n);
    const fftw_plan inverse_plan = plans().get(Kind::RealInverse, n);
    std::unique_ptr<double, FreeFftw> r(static_cast<double*>(checked_alloc(n * sizeof(double), n)));
    std::unique_ptr<fftw_complex, FreeFftw> c(
        static_cast<fftw_complex*>(checked_alloc((n / 2 + 1) * sizeof(fftw_complex), n)));
    std::fill(r.get(), r.get() + n, 0.0);
    fftw_execute_dft_r2c(forward_plan, r.get(), c.get());
    fftw_execute_dft_c2r(inverse_plan, c.get(), r.get());
}

// The smallest power of two that is not below n: 5 gives 8, 8 stays 8, and 0 gives 1.
std::size_t next_pow2(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

void forward(std::span<const double> input, std::size_t n, Bins& out) {
    // Fetched first, so a size of 0 or above the limit throws before out is changed.
    const fftw_plan plan = plans().get(Kind::RealForward, n);
    out.resize(n / 2 + 1);
    Workspace& ws = workspace();
    double* in = nullptr;
    if (input.size() == n && aligned(input.data())) {
        // An out-of-place real-to-complex transform leaves its input alone.
        in = const_cast<double*>(input.data());
    } else {
        in = ws.reals(n);
        // Longer input is cut to n and shorter input is padded: 3 samples with n = 8 are followed
        // by 5 zeros. The zeros must be written because the scratch array still holds earlier
        // data.
        const std::size_t used = std::min(n, input.size());
        std::copy_n(input.begin(), used, in);
        std::fill(in + used, in + n, 0.0);
    }
    if (aligned(out.data())) {
        fftw_execute_dft_r2c(plan, in, as_fftw(out.data()));
    } else {
        fftw_complex* tmp = ws.complexes(out.size());
        fftw_execute_dft_r2c(plan, in, tmp);
        std::memcpy(static_cast<void*>(out.data()), tmp, out.size() * sizeof(fftw_complex));
    }
}

Bins forward(std::span<const double> input, std::size_t n) {
    Bins bins;
    forward(input, n, bins);
    return bins;
}

void inverse_destroying(Bins& bins, std::size_t n, std::vector<double>& out) {
    check_size(n);
    // The bin count alone doesn't determine n, as 5 bins fit both 8 and 9 points, so the caller
    // passes n and the two are checked against each other.
    if (bins.size() != n / 2 + 1)
        throw FftError("inverse transform of " + std::to_string(n) + " points needs " + std::to_string(n / 2 + 1) +
                       " bins, got " + std::to_string(bins.size()));
    const fftw_plan plan = plans().get(Kind::RealInverse, n);
    out.resize(n);
    Workspace& ws = workspace();
    // Aligned bins are handed to FFTW directly and hold no usable spectrum afterwards; a caller
    // that still needs them goes through inverse.
    fftw_complex* in = as_fftw(bins.data());
    if (!aligned(in)) {
        in = ws.complexes(bins.size());
        std::memcpy(static_cast<void*>(in), bins.data(), bins.size() * sizeof(fftw_complex));
    }
    if (aligned(out.data())) {
        fftw_execute_dft_c2r(plan, in, out.data());
    } else {
        double* tmp = ws.reals(n);
        fftw_execute_dft_c2r(plan, in, tmp);
        std::copy_n(tmp, n, out.begin());
    }
}

std::vector<double> inverse(const Bins& bins, std::size_t n) {
    // Checked before the copy, so that a bad size fails without duplicating the bins.
    check_size(n);
    Bins copy = bins;  // the complex-to-real transform overwrites its input
    std::vector<double> out;
    inverse_destroying(copy, n, out);
    return out;
}

// The length of data is the transform size, so an empty span throws FftError. Neither direction
// scales the values.
void complex_in_place(std::span<Complex> data, bool inverse) {
    const std::size_t n = data.size();
    const fftw_plan plan = plans().get(inverse ? Kind::ComplexInverse : Kind::ComplexForward, n);
    if (aligned(data.data())) {
        fftw_execute_dft(plan, as_fftw(data.data()), as_fftw(data.data()));
        return;
    }
    fftw_complex* tmp = workspace().complexes(n);
    std::memcpy(static_cast<void*>(tmp), data.data(), n * sizeof(fftw_complex));
    fftw_execute_dft(plan, tmp, tmp);
    std::memcpy(static_cast<void*>(data.data()), tmp, n * sizeof(fftw_complex));
}

// ---- RealForward ---------------------------------------------------------------------

RealForward::RealForward(std::size_t n) : n_(n) {
    plans().get(Kind::RealForward, n);  // plans (and checks the size) up front
    in_ = static_cast<double*>(checked_alloc(n * sizeof(double), n));
    out_ = reinterpret_cast<Complex*>(checked_alloc((n / 2 + 1) * sizeof(fftw_complex), n));
    std::fill(in_, in_ + n, 0.0);
}

RealForward::~RealForward() {
    fftw_free(in_);
    fftw_free(out_);
}

// Each run looks the plan up again and so briefly takes the cache's lock. The transform is out of
// place and leaves the samples in in_ as they were.
void RealForward::run() { fftw_execute_dft_r2c(plans().get(Kind::RealForward, n_), in_, as_fftw(out_)); }

// ---- convolution ---------------------------------------------------------------------

std::shared_ptr<const Bins> Kernel::spectrum(std::size_t n) const {
    // Held during the transform too, so threads that want the same new size wait and share one
    // spectrum.
    std::lock_guard lock(mutex_);
    for (const auto& [size, bins] : spectra_) {
        if (size == n) return bins;
    }
    auto bins = std::make_shared<const Bins>(forward(taps_, n));
    // The vector may move its entries when it grows; callers hold a shared pointer, so the bins
    // they use stay where they are.
    spectra_.emplace_back(n, bins);
    return bins;
}

namespace {

std::size_t convolution_size(std::size_t a, std::size_t b) {
    // The full convolution has a + b - 1 samples, and a shorter transform would wrap its tail onto
    // the start. Lengths 5 and 4 need 8 points, 5 and 5 need 9 and get 16. Two empty inputs get 1,
    // as total - 1 would underflow.
    const std::size_t total = a + b;
    return total < 2 ? 1 : next_pow2(total - 1);
}

// x · h / n into `out` (n is a power of two, so the scale is exact).
std::vector<double> finish_convolution(Bins& x, const Bins& h, std::size_t n) {
    // Cancels the factor n that the unnormalised inverse brings in. The result keeps all n
    // samples; those past the length of the true convolution are zero up to rounding.
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = x[i] * h[i] * scale;
    std::vector<double> out;
    try {
        inverse_destroying(x, n, out);
    } catch (const std::exception& e) {
        throw StageError(Stage::Inverse, e.what());
    }
    return out;
}

}  // namespace

std::vector<double> convolve(std::span<const double> a, const Kernel& b) {
    const std::size_t n = convolution_size(a.size(), b.size());
    // The spectrum of a stays in this reused buffer while that of b is computed, which uses the
    // workspace's other arrays but not this one.
    Bins& x = workspace().product;
    try {
        forward(a, n, x);
    } catch (const std::exception& e) {
        throw StageError(Stage::First, e.what());
    }
    std::shared_ptr<const Bins> h;
    try {
        // The kernel keeps its spectrum for each size, so repeated calls that need the same n
        // transform only a.
        h = b.spectrum(n);
    } catch (const std::exception& e) {
        throw StageError(Stage::Second, e.what());
    }
    return finish_convolution(x, *h, n);
}

std::vector<double> convolve(std::span<const double> a, std::span<const double> b) {
    const std::size_t n = convolution_size(a.size(), b.size());
    Bins& x = workspace().product;
    try {
        forward(a, n, x);
    } catch (const std::exception& e) {
        throw StageError(Stage::First, e.what());
    }
    // A separate array, since the thread's product buffer already holds the spectrum of a.
    Bins h;
    try {
        forward(b, n, h);
    } catch (const std::exception& e) {
        throw StageError(Stage::Second, e.what());
    }
    return finish_convolution(x, h, n);
}

// Element k is size times the sum of x[i + k] * t[i], with indices wrapping at size. If x is t
// delayed by 3 samples, the peak is at index 3; a lag of -1 appears at size - 1. Inputs longer
// than size are cut, and size must leave room for the lags to keep them from overlapping.
std::vector<double> cross_correlate(std::span<const double> x, std::span<const double> t, std::size_t size) {
    Bins& xb = workspace().product;
    try {
        forward(x, size, xb);
    } catch (const std::exception& e) {
        throw StageError(Stage::First, e.what());
    }
    Bins tb;
    try {
        forward(t, size, tb);
    } catch (const std::exception& e) {
        throw StageError(Stage::Second, e.what());
    }
    // The conjugate turns the product from a convolution into a correlation; swapping the roles of
    // x and t would reverse the sign of the lags.
    for (std::size_t i = 0; i < xb.size(); ++i) xb[i] *= std::conj(tb[i]);
    std::vector<double> out;
    try {
        inverse_destroying(xb, size, out);
    } catch (const std::exception& e) {
        throw StageError(Stage::Inverse, e.what());
    }
    return out;
}

}  // namespace zuno::dsp
