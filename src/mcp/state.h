#pragma once

#include "base/guarded.h"
#include "shell/app_handle.h"
#include "shell/json.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuno {

// One tool as a window registered it.
struct ToolDef {
    std::string name;
    std::string description;
    Json input_schema;
};

// A window's answer to one tool call.
struct ToolOutcome {
    bool ok = false;
    std::optional<std::string> result;
    std::optional<std::string> error;
};

// What reaches a waiting tool call: the window's answer, or why none will come.
struct ToolReply {
    enum class Kind {
        Outcome,     // the window answered
        Closed,      // the reply slot was dropped without an answer
        HostClosed,  // the window the call was sent to was destroyed
    };
    Kind kind = Kind::Closed;
    ToolOutcome outcome;

    static ToolReply answered(ToolOutcome o) { return {Kind::Outcome, std::move(o)}; }
    static ToolReply closed() { return {Kind::Closed, {}}; }
    static ToolReply host_closed() { return {Kind::HostClosed, {}}; }
};

// The sending end of a call's one-shot reply slot. Delivers at most once;
// dropping it unsent delivers ToolReply::closed().
class ToolReplySender {
public:
    ToolReplySender() = default;
    explicit ToolReplySender(std::function<void(ToolReply)> deliver) : deliver_(std::move(deliver)) {}
    ToolReplySender(ToolReplySender&& other) noexcept : deliver_(std::move(other.deliver_)) {
        other.deliver_ = nullptr;
    }
    ToolReplySender& operator=(ToolReplySender&& other) noexcept;
    ToolReplySender(const ToolReplySender&) = delete;
    ToolReplySender& operator=(const ToolReplySender&) = delete;
    ~ToolReplySender();

    void send(ToolReply reply);

private:
    std::function<void(ToolReply)> deliver_;
};

// The MCP state shared by the commands and every MCP session: the tool list of
// the last registration, the windows that host the tools (oldest first), the
// calls waiting for a window's answer, and the call counter.
class McpInner {
public:
    static constexpr const char* kToolsPoisoned = "tools lock poisoned";
    static constexpr const char* kPendingPoisoned = "pending lock poisoned";

    // Replaces the tool list and makes `host` the newest host, under the tools
    // lock (the only nesting: tools, then hosts). Throws kToolsPoisoned.
    void register_tools(std::vector<ToolDef> tools, const WindowRef& host);
    // The registered tools in registration order. Throws kToolsPoisoned.
    std::vector<ToolDef> tools() const;

    // Moves the window to the end of the host list (other instances of the
    // same label leave it).
    void register_host(const WindowRef& host);
    // Removes the window from the host list and fails at once every call that
    // waits for its answer.
    void forget_host(const WindowRef& host);
    // The newest host, if any.
    std::optional<WindowRef> current_host() const;
    std::vector<WindowRef> hosts() const;

    // "call-" + the next value of the counter.
    std::string next_call_id();
    // Records a call sent to `host`. Throws kPendingPoisoned. Returns false
    // (having delivered HostClosed) when the host left before the call was
    // recorded.
    bool add_pending(const std::string& id, const WindowRef& host, ToolReplySender sender);
    // Hands the answer to the waiting call. Throws kPendingPoisoned, or the
    // unknown-id text when no call waits under that id.
    void resolve(const std::string& id, ToolOutcome outcome);
    // Drops a waiting call without answering it.
    // Forgets a waiting call (a late result for it is refused); the window
    // that was asked to run it, if the call was still waiting.
    std::optional<WindowRef> discard(const std::string& id);
    size_t pending_count() const;

    static std::string unknown_call_message(const std::string& id);

    // Test hooks: mark a lock as broken by an earlier failure.
    void poison_tools_for_testing();
    void poison_pending_for_testing();
    void poison_hosts_for_testing();

private:
    struct PendingCall {
        WindowRef host;
        ToolReplySender sender;
    };

    // Removes a waiting call and hands over its reply slot.
    std::optional<ToolReplySender> take_pending(const std::string& id);

    Guarded<std::vector<ToolDef>> tools_;
    Guarded<std::vector<WindowRef>> hosts_;
    Guarded<std::map<std::string, PendingCall>> pending_;
    std::atomic<std::uint64_t> next_id_{0};
};

// The managed state of the MCP tool bridge.
class McpState {
public:
    McpState() : inner(std::make_shared<McpInner>()) {}
    std::shared_ptr<McpInner> inner;
};

}  // namespace zuno
