#include "shell/window_release.h"

#include <algorithm>

namespace zuno {

std::vector<ReleaseStep>& release_steps() {
    static std::vector<ReleaseStep> steps;
    return steps;
}

std::vector<ReleaseStep> ordered_release_steps() {
    auto steps = release_steps();
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ReleaseStep& a, const ReleaseStep& b) { return a.order < b.order; });
    return steps;
}

}  // namespace zuno
