/*
 * Keeps granted paths per window label and instance, so another instance under the same label has
 * none of them.
 */
#include "shell/save_grants.h"

namespace zuno {

void SaveGrants::grant(const WindowRef& window, const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // Normalising is textual: /a/b/../c is stored as /a/c, and granted does the same before
    // looking up.
    grants_[{window.label, window.instance}].insert(path.lexically_normal());
}

bool SaveGrants::granted(const WindowRef& window, const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    auto it = grants_.find({window.label, window.instance});
    return it != grants_.end() && it->second.count(path.lexically_normal()) > 0;
}

void SaveGrants::release(const WindowRef& window) {
    std::lock_guard lock(mutex_);
    grants_.erase({window.label, window.instance});
}

}  // namespace zuno
