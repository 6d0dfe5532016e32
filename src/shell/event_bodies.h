#pragma once
// Large event bodies go to a page by reference: evaluating a script of
// several megabytes costs the page far more than fetching the same text, so
// the page gets a small event naming an id and fetches the body from the app
// scheme (`<scheme>://localhost/ipc-event/<id>`). A body is handed out once,
// and only to the window it was sent to; it is dropped when that window's
// page goes away.

#include "shell/app_handle.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zuno {

class EventBodies {
public:
    // Bodies from this size on go by reference.
    static constexpr std::size_t kByReferenceBytes = 64 * 1024;
    // Path prefix of a body on the app scheme.
    static constexpr std::string_view kPathPrefix = "/ipc-event/";

    static bool by_reference(std::size_t payload_bytes) { return payload_bytes >= kByReferenceBytes; }
    // The id in a path "/ipc-event/<id>", if it is one.
    static std::optional<std::uint64_t> id_of_path(std::string_view path);

    // Keeps a body for `to`; returns its id (never 0).
    std::uint64_t put(const WindowRef& to, std::shared_ptr<const std::string> body);
    // The body with this id when `by` is the window it was sent to, and
    // forgets it; null otherwise (an id of another window stays for it).
    std::shared_ptr<const std::string> take(const WindowRef& by, std::uint64_t id);
    // Forgets every body kept for this window.
    void release(const WindowRef& window);

    std::size_t pending() const;

private:
    struct Entry {
        WindowRef to;
        std::shared_ptr<const std::string> body;
    };
    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Entry> entries_;
};

}  // namespace zuno
