/*
 * Converts between dB and power or amplitude, and builds prefix sums of power so that the mean
 * level of an index range comes from two entries instead of a loop.
 */
#include "analysis/db.h"

#include <cmath>

namespace zuno::audio_compute {

double db_to_pow(double db) { return std::pow(10.0, db / 10.0); }

double pow_to_db(double power) { return power > 0.0 ? 10.0 * std::log10(power) : kPowerFloorDb; }

double amp_to_db(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kAmplitudeFloorDb; }

std::uint64_t next_power_of_2(double n) {
    if (!std::isfinite(n) || !(n > 0.0)) return 1;
    const double c = std::ceil(n);
    // 2^63 is the largest power of two the result type holds; above it the shift would drop p to 0
    // and the loop would never end.
    if (c > 9223372036854775808.0) throw AnalysisError("nextPowerOf2 is defined for n up to 2^63");
    const auto target = static_cast<std::uint64_t>(c);
    std::uint64_t p = 1;
    while (p < target) p <<= 1;
    return p;
}

bool is_power_of_2(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

double PowerPrefix::mean_db(std::size_t a, std::size_t b, double fallback) const {
    const std::int64_t k = finite(a, b);
    if (k <= 0) return fallback;
    return pow_to_db(power(a, b) / static_cast<double>(k));
}

void build_db_power_prefix(Samples levels_db, PowerPrefix& out) {
    const std::size_t n = levels_db.size();
    out.sum_hi.resize(n + 1);
    out.sum_lo.resize(n + 1);
    out.count.resize(n + 1);
    double hi = 0.0, lo = 0.0;
    std::uint32_t count = 0;
    out.sum_hi[0] = 0.0;
    out.sum_lo[0] = 0.0;
    out.count[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = levels_db[i];
        // A non-finite level adds nothing but still gets its entry: levels 0, NaN, 10 dB give
        // counts 0, 1, 1, 2 and sums 0, 1, 1, 11, so the mean is 11 / 2, about 7.4 dB.
        if (std::isfinite(v)) {
            two_sum_add(hi, lo, db_to_pow(v));
            ++count;
        }
        out.sum_hi[i + 1] = hi;
        out.sum_lo[i + 1] = lo;
        out.count[i + 1] = count;
    }
}

PowerPrefix build_db_power_prefix(Samples levels_db) {
    PowerPrefix p;
    build_db_power_prefix(levels_db, p);
    return p;
}

}  // namespace zuno::audio_compute
