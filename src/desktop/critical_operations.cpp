/*
 * Keeps a count of open operations for each window, keyed by label and instance, behind one mutex.
 * The begin and end commands change the count of the calling window, while the query command
 * answers for all windows together. install_critical_operations registers these commands and a
 * release step that clears a window's count when it is destroyed.
 */
#include "desktop/critical_operations.h"

#include "desktop/install.h"
#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

void CriticalOperations::begin(const WindowRef& window) {
    std::lock_guard lock(mutex_);
    ++open_[{window.label, window.instance}];
}

void CriticalOperations::end(const WindowRef& window) {
    std::lock_guard lock(mutex_);
    auto it = open_.find({window.label, window.instance});
    if (it == open_.end()) return;
    // Erasing at zero is what lets active() and active_in() test for presence alone. After two
    // begins, one end leaves 1 and the entry stays; the next end removes it.
    if (--it->second == 0) open_.erase(it);
}

bool CriticalOperations::active() const {
    std::lock_guard lock(mutex_);
    return !open_.empty();
}

bool CriticalOperations::active_in(const WindowRef& window) const {
    std::lock_guard lock(mutex_);
    return open_.count({window.label, window.instance}) > 0;
}

void CriticalOperations::release(const WindowRef& window) {
    std::lock_guard lock(mutex_);
    open_.erase({window.label, window.instance});
}

namespace {

using Result = std::variant<Json, Bytes>;

void register_commands(CommandRegistry& registry) {
    registry.add({"begin_critical_operation", CommandMode::Inline}, [](CommandContext& ctx) -> Result {
        ctx.state<CriticalOperations>()->begin(ctx.caller());
        return Json();
    });
    registry.add({"end_critical_operation", CommandMode::Inline}, [](CommandContext& ctx) -> Result {
        ctx.state<CriticalOperations>()->end(ctx.caller());
        return Json();
    });
    registry.add({"critical_operation_active", CommandMode::Inline},
                 [](CommandContext& ctx) -> Result { return Json(ctx.state<CriticalOperations>()->active()); });
}

ReleaseStep release_step() {
    return {ReleaseOrder::CriticalOperations, "critical operations", [](AppHandle& app, const WindowRef& w) {
                // Without the managed object there is nothing to clear, so the step does nothing.
                if (auto ops = app.states().try_get<CriticalOperations>()) ops->release(w);
            }};
}

}  // namespace

void install_critical_operations(CommandRegistry& commands, ReleaseSteps& release) {
    register_commands(commands);
    release.add(release_step());
}

}  // namespace zuno
