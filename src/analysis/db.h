#pragma once

#include "analysis/common.h"

#include <vector>

namespace zuno::audio_compute {

// Level floors used wherever a level of zero would be minus infinity.
inline constexpr double kPowerFloorDb = -120.0;
inline constexpr double kAmplitudeFloorDb = -100.0;
inline constexpr double kEtcFloorDb = -80.0;

// 10^(db/10).
double db_to_pow(double db);
// 10·log10(power) for power > 0, else the power floor (also for not-a-number).
double pow_to_db(double power);
// 20·log10(amplitude) for amplitude > 0, else the amplitude floor.
double amp_to_db(double amplitude);
// Smallest power of two not below ceil(n); 1 when n is not a finite positive
// number. Defined for n up to 2^63 (throws AnalysisError above).
std::uint64_t next_power_of_2(double n);
bool is_power_of_2(std::size_t n);

// Running sums of the powers of finite levels, taken from by subtraction.
// The sums are kept as double-double values (hi + lo), so that a quiet window
// that follows a loud stretch is not lost to cancellation.
struct PowerPrefix {
    std::vector<double> sum_hi;  // n + 1 entries, [0] = 0
    std::vector<double> sum_lo;
    std::vector<std::uint32_t> count;  // finite levels before index i

    // Power sum of the finite levels in [a, b).
    double power(std::size_t a, std::size_t b) const { return (sum_hi[b] - sum_hi[a]) + (sum_lo[b] - sum_lo[a]); }
    // Finite-level count in [a, b); signed, so an inverted range is ≤ 0.
    std::int64_t finite(std::size_t a, std::size_t b) const {
        return static_cast<std::int64_t>(count[b]) - static_cast<std::int64_t>(count[a]);
    }
    // Mean power in dB of [a, b), or `fallback` when it holds no finite level.
    double mean_db(std::size_t a, std::size_t b, double fallback) const;
};

void build_db_power_prefix(Samples levels_db, PowerPrefix& out);
PowerPrefix build_db_power_prefix(Samples levels_db);

// Adds `x` to the double-double accumulator (hi, lo) (Knuth's two-sum).
inline void two_sum_add(double& hi, double& lo, double x) {
    const double s = hi + x;
    const double bp = s - hi;
    const double err = (hi - (s - bp)) + (x - bp);
    hi = s;
    lo += err;
}

}  // namespace zuno::audio_compute
