/*
 * Keeps large event bodies under rising ids until the window each was sent to collects it, or
 * until that window's bodies are released. One mutex guards the map and the id counter, so the
 * methods may be called from different threads.
 */
#include "shell/event_bodies.h"

#include <charconv>

namespace zuno {

std::optional<std::uint64_t> EventBodies::id_of_path(std::string_view path) {
    if (path.substr(0, kPathPrefix.size()) != kPathPrefix) return std::nullopt;
    const std::string_view digits = path.substr(kPathPrefix.size());
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The whole rest must be a decimal number above 0: "/ipc-event/12" gives 12, while "12x", an
    // empty rest, 0 or a value past 64 bits give none.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || id == 0) return std::nullopt;
    return id;
}

std::uint64_t EventBodies::put(const WindowRef& to, std::shared_ptr<const std::string> body) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    entries_.emplace(id, Entry{to, std::move(body)});
    return id;
}

std::shared_ptr<const std::string> EventBodies::take(const WindowRef& by, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || !(it->second.to == by)) return nullptr;
    auto body = std::move(it->second.body);
    entries_.erase(it);
    return body;
}

void EventBodies::release(const WindowRef& window) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.to == window; });
}

std::size_t EventBodies::pending() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace zuno
