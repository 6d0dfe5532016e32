/*
 * Builds Hann and Tukey windows as lists of weights. The two Hann forms share one routine and
 * differ in the period they pass to it; each window checks its length before allocating.
 */
#include "analysis/windows.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace zuno::audio_compute {
namespace {

void check_length(std::size_t length) {
    if (length > kMaxPoints)
        throw AnalysisError("Window length exceeds the limit of " + std::to_string(kMaxPoints) + " points");
}

std::vector<double> hann(std::size_t length, double period) {
    check_length(length);
    if (length == 0) return {};
    // Without this case the symmetric form would divide 0 by 0 and the periodic form would return
    // 0.
    if (length == 1) return {1.0};
    std::vector<double> w(length);
    for (std::size_t i = 0; i < length; ++i)
        w[i] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / period));
    return w;
}

}  // namespace

// Length 4 gives 0, 0.5, 1, 0.5; the symmetric form needs length 5 to end on 0 again.
std::vector<double> hann_periodic(std::size_t length) { return hann(length, static_cast<double>(length)); }

std::vector<double> hann_symmetric(std::size_t length) { return hann(length, static_cast<double>(length) - 1.0); }

std::vector<double> tukey(std::size_t length, double alpha) {
    check_length(length);
    if (length == 0) return {};
    if (length == 1) return {1.0};
    std::vector<double> w(length, 1.0);
    const double a = alpha > 0.0 ? std::min(alpha, 1.0) : 0.0;
    // At most half the length, so the tapers cannot overlap. Length 10 with alpha 0.5 gives 2, and
    // each end reads 0, 0.5 from the outside in.
    const auto taper = static_cast<std::size_t>(std::floor(a * static_cast<double>(length) / 2.0));
    if (taper == 0) return w;
    const double c = static_cast<double>(taper);
    for (std::size_t i = 0; i < taper; ++i) {
        const double v = 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(i) / c));
        w[i] = v;
        w[length - 1 - i] = v;
    }
    return w;
}

}  // namespace zuno::audio_compute
