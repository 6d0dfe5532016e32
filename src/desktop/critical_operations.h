#pragma once

#include "shell/app_handle.h"

#include <map>
#include <mutex>
#include <utility>

namespace zuno {

// Critical device operations (firmware writes) open in any window, counted on
// the host so an update restart in one window never cuts a flash in another.
// A managed state object.
class CriticalOperations {
public:
    CriticalOperations() = default;

    void begin(const WindowRef& window);
    // Ends one operation of the window; extra ends are ignored.
    void end(const WindowRef& window);
    bool active() const;
    // Whether the window has an operation open.
    bool active_in(const WindowRef& window) const;
    // A destroyed window's open operations end with it.
    void release(const WindowRef& window);

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::uint64_t>, unsigned> open_;
};

}  // namespace zuno
