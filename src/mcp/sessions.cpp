/*
 * Keeps a table of open sessions, where each map entry holds an iterator to its id's place in a
 * recency list. Opening a session may first evict another, using one moves it to the front of that
 * list, and closing one removes it. The map and both id lists change together under one mutex, so
 * an id in either list has a map entry.
 */
#include "mcp/sessions.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace zuno {

McpSessions::McpSessions(std::size_t capacity, std::chrono::milliseconds idle_limit, Clock clock)
    : capacity_(capacity == 0 ? 1 : capacity), idle_limit_(idle_limit), clock_(std::move(clock)) {}

std::string McpSessions::random_id() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("no random source for an MCP session id");
    }
    // Sets the version and variant bits: 0xFF becomes 0x4F here and 0xBF in byte 8.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
        id.push_back(kHex[bytes[i] >> 4]);
        id.push_back(kHex[bytes[i] & 0x0F]);
    }
    return id;
}

// Needs the mutex held and a non-empty order_.
bool McpSessions::make_room(std::chrono::steady_clock::time_point now) {
    if (!never_used_.empty()) {
        auto it = sessions_.find(never_used_.front());
        never_used_.pop_front();
        order_.erase(it->second.order);
        sessions_.erase(it);
        return true;
    }
    // The back of the list is the session idle longest.
    auto idlest = sessions_.find(order_.back());
    // With a limit of 2 minutes, 119 s idle refuses the new session, while exactly 120 s gives up
    // the place.
    if (now - idlest->second.last_used < idle_limit_) return false;
    sessions_.erase(idlest);
    order_.pop_back();
    return true;
}

std::optional<std::string> McpSessions::open(Session session) {
    std::string id = random_id();
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    while (sessions_.size() >= capacity_ && !order_.empty()) {
        if (!make_room(now)) return std::nullopt;
    }
    order_.push_front(id);
    never_used_.push_back(id);
    sessions_.emplace(id, Entry{std::move(session), order_.begin(), now});
    return id;
}

std::optional<McpSessions::Session> McpSessions::use(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    // splice relinks the node without copying it, so the iterator stored in the entry stays valid.
    order_.splice(order_.begin(), order_, it->second.order);
    it->second.last_used = clock_();
    if (!it->second.used) {
        it->second.used = true;
        never_used_.remove(id);
    }
    return it->second.session;
}

bool McpSessions::close(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return false;
    // An id left in never_used_ would make make_room() look up a session that is gone.
    if (!it->second.used) never_used_.remove(id);
    order_.erase(it->second.order);
    sessions_.erase(it);
    return true;
}

std::size_t McpSessions::size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace zuno
