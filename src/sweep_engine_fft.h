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

namespace zuno::sweep_fft {

// A transform that could not be made or run; the text describes why.
class FftError : public std::runtime_error {
public:
    explicit FftError(const std::string& message) : std::runtime_error(message) {}
};

// Largest transform the measurement code makes: 2^26 points (512 MiB of
// working memory); anything larger is refused rather than attempted.
inline constexpr std::size_t kMaxFftSize = std::size_t{1} << 26;

using Bins = std::vector<std::complex<double>>;

// Makes FFTW's planner safe for concurrent use (idempotent).
void ensure_thread_safe_planner();

// Forward transform of `input` zero-padded (or cut) to n points: n/2 + 1 bins, unscaled.
Bins forward(std::span<const double> input, std::size_t n);
// Inverse transform of n/2 + 1 bins into n real samples, unscaled (the
// result is n times the mathematical inverse).
std::vector<double> inverse(const Bins& bins, std::size_t n);

// Smallest power of two not below n (1 for n ≤ 1).
std::size_t next_pow2(std::size_t n);

}  // namespace zuno::sweep_fft
