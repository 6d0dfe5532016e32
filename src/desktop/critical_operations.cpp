#include "desktop/critical_operations.h"

#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

CriticalOperations& CriticalOperations::instance() {
    static CriticalOperations ops;
    return ops;
}

void CriticalOperations::begin(const WindowRef& window) {
    std::lock_guard lock(mutex_);
    ++open_[{window.label, window.instance}];
}

void CriticalOperations::end(const WindowRef& window) {
    std::lock_guard lock(mutex_);
    auto it = open_.find({window.label, window.instance});
    if (it == open_.end()) return;
    if (--it->second == 0) open_.erase(it);
}

bool CriticalOperations::active() const {
    std::lock_guard lock(mutex_);
    return !open_.empty();
}

void CriticalOperations::release(const WindowRef& window) {
    std::lock_guard lock(mutex_);
    open_.erase({window.label, window.instance});
}

namespace {

using Result = std::variant<Json, Bytes>;

const CommandInstallerRegistrar kCommands([](CommandRegistry& registry) {
    registry.add("begin_critical_operation", CommandMode::Inline, [](CommandContext& ctx) -> Result {
        CriticalOperations::instance().begin(ctx.caller());
        return Json();
    });
    registry.add("end_critical_operation", CommandMode::Inline, [](CommandContext& ctx) -> Result {
        CriticalOperations::instance().end(ctx.caller());
        return Json();
    });
    registry.add("critical_operation_active", CommandMode::Inline,
                 [](CommandContext&) -> Result { return Json(CriticalOperations::instance().active()); });
});

const ReleaseStepRegistrar kRelease({ReleaseOrder::CriticalOperations, "critical operations",
                                     [](AppHandle&, const WindowRef& w) { CriticalOperations::instance().release(w); }});

}  // namespace

}  // namespace zuno
