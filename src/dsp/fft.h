#pragma once

// Real FFTs of any length in double precision for the measurement code, on
// FFTW. Plans are made per call; the planner is made thread-safe once per
// process, so several measurement threads (and the live spectrum) may plan at
// the same time.

#include <complex>
#include <cstddef>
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

using Bins = std::vector<std::complex<double>>;

// Makes FFTW's planner safe for concurrent use (idempotent). The start-up
// calls it before any thread runs; every transform here calls it too.
void ensure_thread_safe_planner();

// Forward transform of `input` zero-padded (or cut) to n points: n/2 + 1 bins, unscaled.
Bins forward(std::span<const double> input, std::size_t n);
// Inverse transform of n/2 + 1 bins into n real samples, unscaled (the
// result is n times the mathematical inverse).
std::vector<double> inverse(const Bins& bins, std::size_t n);

// Smallest power of two not below n (1 for n ≤ 1).
std::size_t next_pow2(std::size_t n);

// Which transform of a convolution or correlation failed.
enum class Stage { First, Second, Inverse };
class StageError : public FftError {
public:
    StageError(Stage stage, const std::string& message) : FftError(message), stage_(stage) {}
    Stage stage() const { return stage_; }

private:
    Stage stage_;
};

// Linear convolution by one transform of N = the power of two ≥ len(a) +
// len(b) − 1 (N = 1 below 2), scaled by 1/N; all N samples are returned.
std::vector<double> convolve(std::span<const double> a, std::span<const double> b);
// Unscaled circular cross-correlation at `size` points: entry j is
// Σ x[n + j]·t[n] for the zero-padded inputs.
std::vector<double> cross_correlate(std::span<const double> x, std::span<const double> t, std::size_t size);

}  // namespace zuno::dsp
