/*
 * Sorts a copy, so the stored list keeps the order in which the steps were added.
 */
#include "shell/window_release.h"

#include <algorithm>

namespace zuno {

std::vector<ReleaseStep> ReleaseSteps::ordered() const {
    auto steps = steps_;
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ReleaseStep& a, const ReleaseStep& b) { return a.order < b.order; });
    return steps;
}

}  // namespace zuno
