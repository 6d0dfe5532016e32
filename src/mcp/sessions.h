#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zuno {

class ZunoMcpServer;

// The MCP sessions of the tool server, kept in memory. A session begins with
// initialize and ends when the client deletes it; beyond the capacity the
// session used least recently is dropped (its client then gets 404 and starts
// a new one).
class McpSessions {
public:
    struct Session {
        std::string protocol_version;
        std::shared_ptr<ZunoMcpServer> server;
    };

    explicit McpSessions(std::size_t capacity = 256);

    // Opens a session and returns its id: a random version-4 UUID.
    std::string open(Session session);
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
    };

    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::list<std::string> order_;  // most recently used first
    std::unordered_map<std::string, Entry> sessions_;
};

}  // namespace zuno
