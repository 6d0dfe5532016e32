#pragma once

#include "shell/app_handle.h"

#include <functional>
#include <string>
#include <vector>

namespace zuno {

// The fixed order in which a destroyed window's resources are released.
enum class ReleaseOrder : int { Links = 10, HidHandles = 20, McpHost = 30, Audio = 40, CriticalOperations = 50 };

// One step of a window's release, contributed by the module owning the resource.
struct ReleaseStep {
    ReleaseOrder order;
    std::string name;
    std::function<void(AppHandle&, const WindowRef&)> run;
};

// Steps registered by modules at static-initialisation time.
std::vector<ReleaseStep>& release_steps();

struct ReleaseStepRegistrar {
    explicit ReleaseStepRegistrar(ReleaseStep step) { release_steps().push_back(std::move(step)); }
};

// The steps in release order (stable for equal orders).
std::vector<ReleaseStep> ordered_release_steps();

}  // namespace zuno
