/*
 * Resamples a curve onto new frequencies, finding each target's bracketing points by bisection and
 * blending their values on a log axis. Source frequencies must be ascending.
 */
#include "analysis/interpolate.h"

#include <algorithm>
#include <cmath>

namespace zuno::audio_compute {

std::vector<double> interpolate_log(Samples x, Samples y, Samples targets) {
    if (x.empty() || y.empty() || targets.empty()) return {};
    const std::size_t m = std::min(x.size(), y.size());
    std::vector<double> out(targets.size());
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const double t = targets[k];
        if (t <= x[0]) {
            out[k] = y[0];
            continue;
        }
        if (t >= x[m - 1]) {
            out[k] = y[m - 1];
            continue;
        }
        std::size_t lo = 0, hi = m - 1;
        // For an ordinary target, x[lo] <= t < x[hi] holds throughout, so the loop ends on
        // neighbouring points.
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (x[mid] <= t)
                lo = mid;
            else
                hi = mid;
        }
        const double x0 = x[lo], x1 = x[hi];
        // Where the logarithm or the division would fail, the lower point's value stands in; a
        // not-a-number target gets y[0] this way.
        if (!(t > 0.0) || !(x0 > 0.0) || !(x1 > 0.0) || x0 == x1) {
            out[k] = y[lo];
            continue;
        }
        const double lt = std::log10(t), l0 = std::log10(x0);
        out[k] = y[lo] + (y[hi] - y[lo]) * (lt - l0) / (std::log10(x1) - l0);
    }
    return out;
}

}  // namespace zuno::audio_compute
