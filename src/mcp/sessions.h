#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zuno {

class ZunoMcpServer;

// The MCP sessions of the tool server, kept in memory. A session begins with
// initialize and ends when the client deletes it. At the capacity, a new
// session first takes the place of one that was never used after its
// initialize (it holds nothing but its id; a client that meant it sends its
// next message at once), else of the one idle longest, but only when that one
// has been idle for the idle limit (its client then gets 404 and starts a new
// one); while every session is in use, new ones are refused, so no client can
// push out another that is still working.
class McpSessions {
public:
    struct Session {
        std::string protocol_version;
        std::shared_ptr<ZunoMcpServer> server;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::minutes kDefaultIdleLimit{2};

    explicit McpSessions(std::size_t capacity = 256, std::chrono::milliseconds idle_limit = kDefaultIdleLimit,
                         Clock clock = std::chrono::steady_clock::now);

    // Opens a session and returns its id (a random version-4 UUID), or
    // nothing when every session is in use.
    std::optional<std::string> open(Session session);
    // The session (marked as used now), or nothing when it is unknown or ended.
    std::optional<Session> use(const std::string& id);
    // Ends a session; false when it was unknown.
    bool close(const std::string& id);
    std::size_t size() const;

    static std::string random_id();

private:
    struct Entry {
        Session session;
        std::list<std::string>::iterator order;
        std::chrono::steady_clock::time_point last_used;
        bool used = false;  // a message came after the initialize
    };

    // Gives up one place for a new session; false when every session is in use.
    bool make_room(std::chrono::steady_clock::time_point now);

    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::chrono::milliseconds idle_limit_;
    Clock clock_;
    std::list<std::string> order_;       // most recently used first
    std::list<std::string> never_used_;  // sessions with no message since their initialize, oldest first
    std::unordered_map<std::string, Entry> sessions_;
};

}  // namespace zuno
