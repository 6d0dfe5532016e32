#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace zuno::audio_compute {

// A failure of an analysis routine. The text is the user-facing message that
// the audio_compute command hands back unchanged.
class AnalysisError : public std::runtime_error {
public:
    explicit AnalysisError(const std::string& message) : std::runtime_error(message) {}
};

using Samples = std::span<const double>;

// Largest number of points any routine builds from a size it is given
// (window length, FFT size, bin count, grid size, curve length). Sizes arrive
// from requests, so they must never be trusted to be small.
inline constexpr std::size_t kMaxPoints = std::size_t{1} << 22;  // 4,194,304
// Upper bound for bands per octave: beyond it the bands would be narrower than
// any usable FFT bin, and the band loop would run for billions of indexes.
inline constexpr std::int32_t kMaxBandsPerOctave = 96;

// Rounds to nearest, halves away from zero.
inline double round_half_away(double x) { return std::round(x); }

// A float converted to an unsigned count: truncated toward zero, negative and
// not-a-number give 0, values beyond the range saturate.
inline std::uint64_t saturating_u64(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}

// A float converted to a signed 64-bit index: truncated toward zero, values
// beyond the range clamp, not-a-number gives 0.
inline std::int64_t saturating_i64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0) return INT64_MAX;
    if (x < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

}  // namespace zuno::audio_compute
