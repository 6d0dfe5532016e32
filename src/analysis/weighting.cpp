/*
 * Computes A- and C-weighting from their analog magnitude formulas and adds them to level lists.
 * Both curves work on squared frequencies and divide by their own value at 1 kHz, which sets that
 * point to 0 dB.
 */
#include "analysis/weighting.h"

#include "analysis/db.h"

#include <algorithm>
#include <cmath>

namespace zuno::audio_compute {
namespace {

constexpr double k12194Sq = 148693636.0;
constexpr double k20_6Sq = 424.36;
constexpr double k107_7Sq = 11599.29;
constexpr double k737_9Sq = 544496.41;
// Unnormalised curve values at 1000 Hz. Dividing by them adds about 2.00 dB to A and 0.06 dB to C,
// so they must be recomputed if a corner constant changes.
constexpr double kRa1000 = 0.7943411775965269;
constexpr double kRc1000 = 0.9928983429477813;

}  // namespace

double a_weighting(double hz) {
    // The negated test also catches NaN, and keeps zero away from the logarithm.
    if (!(hz > 0.0)) return kAmplitudeFloorDb;
    const double f2 = hz * hz;
    const double ra =
        k12194Sq * f2 * f2 / ((f2 + k20_6Sq) * std::sqrt((f2 + k107_7Sq) * (f2 + k737_9Sq)) * (f2 + k12194Sq));
    return 20.0 * std::log10(ra / kRa1000);
}

double c_weighting(double hz) {
    if (!(hz > 0.0)) return kAmplitudeFloorDb;
    const double f2 = hz * hz;
    const double rc = k12194Sq * f2 / ((f2 + k20_6Sq) * (f2 + k12194Sq));
    return 20.0 * std::log10(rc / kRc1000);
}

std::vector<double> apply_weighting(std::string_view weighting, Samples frequencies, Samples levels_db) {
    std::vector<double> out(levels_db.begin(), levels_db.end());
    if (weighting == "flat") return out;
    const bool a = weighting == "A";
    const std::size_t n = std::min(frequencies.size(), levels_db.size());
    for (std::size_t i = 0; i < n; ++i) out[i] += a ? a_weighting(frequencies[i]) : c_weighting(frequencies[i]);
    return out;
}

}  // namespace zuno::audio_compute
