#pragma once

#include "shell/app_handle.h"

#include <functional>
#include <string>
#include <vector>

namespace zuno {

// The fixed order in which a destroyed window's resources are released.
enum class ReleaseOrder : int {
    Links = 10,
    HidHandles = 20,
    McpHost = 30,
    Assistant = 35,
    Audio = 40,
    CriticalOperations = 50
};

// One step of a window's release, contributed by the module owning the resource.
struct ReleaseStep {
    ReleaseOrder order;
    std::string name;
    std::function<void(AppHandle&, const WindowRef&)> run;
};

// The release steps of the application, as the areas installed them; a
// managed state object, read when a window goes away.
class ReleaseSteps {
public:
    void add(ReleaseStep step) { steps_.push_back(std::move(step)); }
    // The steps in release order (stable for equal orders).
    std::vector<ReleaseStep> ordered() const;

private:
    std::vector<ReleaseStep> steps_;
};

}  // namespace zuno
