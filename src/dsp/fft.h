#pragma once

// The host's one FFT layer, on FFTW, in double precision: real and complex
// transforms of any length. Plans are made once per (size, kind) and kept for
// the life of the process; planning is serialised here and FFTW's planner is
// made thread-safe, so the measurement threads, the live spectrum and the
// analysis commands may all transform at the same time. Transforms of
// 2^18 points and more run on FFTW's threads. Working buffers are kept per
// thread and reused, so a transform allocates only what it returns.

#include <complex>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuno::dsp {

// A transform that could not be made or run; the text describes why.
class FftError : public std::runtime_error {
public:
    explicit FftError(const std::string& message) : std::runtime_error(message) {}
};

// Largest transform the measurement code makes: 2^26 points (512 MiB of
// working memory); anything larger is refused rather than attempted.
inline constexpr std::size_t kMaxFftSize = std::size_t{1} << 26;
// From this size on, plans use FFTW's threads.
inline constexpr std::size_t kThreadedFftSize = std::size_t{1} << 18;

using Complex = std::complex<double>;

// Storage with the alignment FFTW's vector code wants, so transforms run
// straight on a result's own array.
template <class T>
struct FftwAllocator {
    using value_type = T;
    FftwAllocator() = default;
    template <class U>
    FftwAllocator(const FftwAllocator<U>&) noexcept {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t) noexcept;
    template <class U>
    bool operator==(const FftwAllocator<U>&) const noexcept {
        return true;
    }
};

using Bins = std::vector<Complex, FftwAllocator<Complex>>;

// Makes FFTW's planner safe for concurrent use and starts its threads
// (idempotent). Every plan made here calls it first, so the planner (which
// registers all of FFTW's codelets, touching the whole library) only comes
// into being with the first transform, not at start-up.
void ensure_thread_safe_planner();

// Forward transform of `input` zero-padded (or cut) to n points: n/2 + 1 bins, unscaled.
Bins forward(std::span<const double> input, std::size_t n);
// The same into `out` (resized to n/2 + 1; its storage is reused).
void forward(std::span<const double> input, std::size_t n, Bins& out);
// Inverse transform of n/2 + 1 bins into n real samples, unscaled (the
// result is n times the mathematical inverse).
std::vector<double> inverse(const Bins& bins, std::size_t n);
// The same, allowed to overwrite `bins`; `out` is resized to n.
void inverse_destroying(Bins& bins, std::size_t n, std::vector<double>& out);

// Complex transform of n points in place: forward e^{-iθ}, inverse e^{+iθ},
// both unscaled.
void complex_in_place(std::span<Complex> data, bool inverse);

// Makes the real forward and inverse plans of n points and runs each once on
// scratch arrays, so the first transform that counts finds its plans, FFTW's
// threads and tables ready. Safe from any thread; throws FftError.
void prepare(std::size_t n);

// Smallest power of two not below n (1 for n ≤ 1).
std::size_t next_pow2(std::size_t n);

// One real transform of a fixed size with its own input and output arrays,
// for loops that transform frame after frame (the live spectrum): fill
// `input()`, call `run()`, read `output()`.
class RealForward {
public:
    explicit RealForward(std::size_t n);  // throws FftError
    ~RealForward();
    RealForward(const RealForward&) = delete;
    RealForward& operator=(const RealForward&) = delete;

    std::size_t size() const { return n_; }
    std::span<double> input() { return {in_, n_}; }
    void run();
    std::span<const Complex> output() const { return {out_, n_ / 2 + 1}; }

private:
    std::size_t n_;
    double* in_ = nullptr;
    Complex* out_ = nullptr;
};

// Which transform of a convolution or correlation failed.
enum class Stage { First, Second, Inverse };
class StageError : public FftError {
public:
    StageError(Stage stage, const std::string& message) : FftError(message), stage_(stage) {}
    Stage stage() const { return stage_; }

private:
    Stage stage_;
};

// A fixed signal (a filter) that many signals are convolved with: its
// spectrum is made once for each transform size it is used at.
class Kernel {
public:
    explicit Kernel(std::vector<double> taps) : taps_(std::move(taps)) {}
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    const std::vector<double>& taps() const { return taps_; }
    std::size_t size() const { return taps_.size(); }
    // The forward transform of the taps at n points (made on first use; safe
    // to call from several threads).
    std::shared_ptr<const Bins> spectrum(std::size_t n) const;

private:
    std::vector<double> taps_;
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<std::size_t, std::shared_ptr<const Bins>>> spectra_;
};

// Linear convolution by one transform of N = the power of two ≥ len(a) +
// len(b) − 1 (N = 1 below 2), scaled by 1/N; all N samples are returned.
std::vector<double> convolve(std::span<const double> a, std::span<const double> b);
// The same with a kernel whose spectrum is reused (Stage::Second names its transform).
std::vector<double> convolve(std::span<const double> a, const Kernel& b);
// Unscaled circular cross-correlation at `size` points: entry j is
// Σ x[n + j]·t[n] for the zero-padded inputs.
std::vector<double> cross_correlate(std::span<const double> x, std::span<const double> t, std::size_t size);

}  // namespace zuno::dsp
