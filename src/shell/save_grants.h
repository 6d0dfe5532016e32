#pragma once

#include "shell/app_handle.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace zuno {

// Paths that the host's save dialog returned to a window: the only places
// outside the app's data folder that page-driven file writes may touch. A
// managed state object: the shell grants what its save dialog returns.
class SaveGrants {
public:
    void grant(const WindowRef& window, const std::filesystem::path& path);
    bool granted(const WindowRef& window, const std::filesystem::path& path) const;
    void release(const WindowRef& window);

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::uint64_t>, std::set<std::filesystem::path>> grants_;
};

}  // namespace zuno
