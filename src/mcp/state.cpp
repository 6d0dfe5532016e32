/*
 * Tracks the registered tools, the windows that host them and the calls waiting for an answer,
 * each behind its own guarded lock. A call is added to the pending map with a reply sender, and
 * whoever takes that entry out owns the answer: a result, a closed host or a discard. Senders
 * deliver at most once, and one dropped unanswered reports that it was closed. An exception inside
 * a lock marks it broken; some methods then throw, while others act as if there were nothing
 * stored.
 */
#include "mcp/state.h"

#include "base/command_error.h"

#include <algorithm>
#include <stdexcept>

namespace zuno {

namespace {

// Runs fn under a guarded value's lock, reporting a broken lock with the
// caller's own text.
template <class G, class Fn>
decltype(auto) locked(G& guarded, const char* poisoned_text, Fn&& fn) {
    if (guarded.poisoned()) throw CommandError(poisoned_text);
    try {
        return guarded.with(std::forward<Fn>(fn));
    } catch (const CommandError&) {
        // The lock is checked again because it may have broken since the first check, or through
        // fn itself throwing; the caller's text then replaces the original error.
        if (guarded.poisoned()) throw CommandError(poisoned_text);
        throw;
    }
}

template <class G>
void poison(G& guarded) {
    try {
        guarded.with([](auto&) -> int { throw std::runtime_error("poisoned on purpose"); });
    } catch (const std::exception&) {}
}

}  // namespace

// A reply still owed by the overwritten sender is delivered as closed before the new one is taken
// over. The source is emptied so that its destructor does not answer the same call.
ToolReplySender& ToolReplySender::operator=(ToolReplySender&& other) noexcept {
    if (this != &other) {
        if (deliver_) deliver_(ToolReply::closed());
        deliver_ = std::move(other.deliver_);
        other.deliver_ = nullptr;
    }
    return *this;
}

ToolReplySender::~ToolReplySender() {
    if (deliver_) {
        try {
            deliver_(ToolReply::closed());
        } catch (...) {}
    }
}

// The callback is moved out before it runs, so a second send, or the destructor, finds nothing to
// deliver.
void ToolReplySender::send(ToolReply reply) {
    auto deliver = std::move(deliver_);
    deliver_ = nullptr;
    if (deliver) deliver(std::move(reply));
}

// Registering the host inside the tools lock fixes the lock order as tools_ before hosts_. A
// broken hosts_ does not stop the tool list from being replaced.
void McpInner::register_tools(std::vector<ToolDef> tools, const WindowRef& host) {
    locked(tools_, kToolsPoisoned, [&](std::vector<ToolDef>& list) {
        list = std::move(tools);
        register_host(host);
    });
}

std::vector<ToolDef> McpInner::tools() const {
    return locked(tools_, kToolsPoisoned, [](const std::vector<ToolDef>& list) { return list; });
}

// The newest registration goes last, where current_host() looks. With windows a and b listed,
// registering a again gives b, a, and a becomes the current host.
void McpInner::register_host(const WindowRef& host) {
    if (hosts_.poisoned()) return;
    hosts_.with([&](std::vector<WindowRef>& list) {
        std::erase_if(list, [&](const WindowRef& h) { return h.label == host.label; });
        list.push_back(host);
    });
}

// The host is removed before the pending calls are swept, while add_pending() inserts first and
// checks the hosts afterwards. Whichever runs first, a call to a closing window is noticed by one
// of them; swapping either order could leave it waiting.
void McpInner::forget_host(const WindowRef& host) {
    if (!hosts_.poisoned()) {
        hosts_.with([&](std::vector<WindowRef>& list) { std::erase(list, host); });
    }
    // Calls sent to that window can no longer be answered: fail them now
    // rather than letting them run into the time limit.
    std::vector<ToolReplySender> orphaned;
    if (!pending_.poisoned()) {
        pending_.with([&](std::map<std::string, PendingCall>& map) {
            for (auto it = map.begin(); it != map.end();) {
                if (it->second.host == host) {
                    orphaned.push_back(std::move(it->second.sender));
                    it = map.erase(it);
                } else {
                    ++it;
                }
            }
        });
    }
    // Sent after the lock is released, so a throwing callback cannot mark pending_ broken.
    for (auto& sender : orphaned) sender.send(ToolReply::host_closed());
}

std::optional<WindowRef> McpInner::current_host() const {
    if (hosts_.poisoned()) return std::nullopt;
    return hosts_.with([](const std::vector<WindowRef>& list) -> std::optional<WindowRef> {
        if (list.empty()) return std::nullopt;
        return list.back();
    });
}

std::vector<WindowRef> McpInner::hosts() const {
    if (hosts_.poisoned()) return {};
    return hosts_.with([](const std::vector<WindowRef>& list) { return list; });
}

std::string McpInner::next_call_id() { return "call-" + std::to_string(next_id_.fetch_add(1)); }

bool McpInner::add_pending(const std::string& id, const WindowRef& host, ToolReplySender sender) {
    locked(pending_, kPendingPoisoned, [&](std::map<std::string, PendingCall>& map) {
        map.insert_or_assign(id, PendingCall{host, std::move(sender)});
    });
    // A window forgotten before the entry existed never fails it: check again.
    const auto list = hosts();
    if (std::find(list.begin(), list.end(), host) != list.end()) return true;
    // forget_host() may have taken the entry already; only the side that gets the sender answers,
    // and the result is false either way.
    if (auto taken = take_pending(id)) taken->send(ToolReply::host_closed());
    return false;
}

std::optional<ToolReplySender> McpInner::take_pending(const std::string& id) {
    std::optional<ToolReplySender> taken;
    if (pending_.poisoned()) return taken;
    // Nothing may throw inside the lock: that would mark it broken.
    pending_.with([&](std::map<std::string, PendingCall>& map) {
        auto it = map.find(id);
        if (it == map.end()) return;
        taken.emplace(std::move(it->second.sender));
        map.erase(it);
    });
    return taken;
}

void McpInner::resolve(const std::string& id, ToolOutcome outcome) {
    // Checked first because take_pending() returns nothing both for a broken lock and for an
    // unknown id, and the two need different errors.
    if (pending_.poisoned()) throw CommandError(kPendingPoisoned);
    auto sender = take_pending(id);
    if (!sender) throw CommandError(unknown_call_message(id));
    sender->send(ToolReply::answered(std::move(outcome)));
}

// Returns the window the call was sent to, or nothing if the call was already taken. The closed
// reply goes out from the sender's destructor while the lock is held; that destructor swallows
// exceptions, so the lock stays unbroken.
std::optional<WindowRef> McpInner::discard(const std::string& id) {
    std::optional<WindowRef> host;
    if (pending_.poisoned()) return host;
    // Dropping the taken slot closes it.
    pending_.with([&](std::map<std::string, PendingCall>& map) {
        auto it = map.find(id);
        if (it == map.end()) return;
        host = it->second.host;
        map.erase(it);
    });
    return host;
}

size_t McpInner::pending_count() const {
    if (pending_.poisoned()) return 0;
    return pending_.with([](const std::map<std::string, PendingCall>& map) { return map.size(); });
}

std::string McpInner::unknown_call_message(const std::string& id) { return "no pending MCP call with id '" + id + "'"; }

void McpInner::poison_tools_for_testing() { poison(tools_); }
void McpInner::poison_pending_for_testing() { poison(pending_); }
void McpInner::poison_hosts_for_testing() { poison(hosts_); }

}  // namespace zuno
