/*
 * Keeps one entry per window label with the window's stream links, the kind recorded as its link
 * and the mask of its sent bytes, and routes writes and closes by that record. connect_link claims
 * the entry, opens the link and records its kind; write and release_owner then read the record and
 * pick either the shared manager or the window's own stream link. mutex_ guards the map and the
 * entries' changing fields, while opening, writing and closing work on copied shared pointers
 * outside it, so a slow device does not block other windows. Removing an entry is also the signal
 * by which a connect still in progress learns that its window is gone.
 */
#include "links/connection/connection_state.h"

#include "base/command_error.h"
#include "links/connection/connection_link_io.h"
#include "links/connection/connection_traffic_log.h"
#include "shell/logging.h"

#include <fmt/format.h>

#include <pthread.h>

#include <algorithm>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> command_log() { return logging::get("app_lib::connection_commands"); }

// Entries of a window instance: 0 stands for "any" (callers that do not know it).
bool same_window(std::uint64_t a, std::uint64_t b) { return a == b || a == 0 || b == 0; }

}  // namespace

OrderedJson connection_info_json(const ConnectionInfo& info) {
    OrderedJson out;
    out["owner"] = info.owner;
    out["kind"] = info.kind;
    out["handle"] = info.handle;
    return out;
}

// The list holds one item per plugged stream kind, so a linear search is enough. A shared kind is
// not in it and gives nullptr.
std::shared_ptr<WindowLink> WindowLinks::link(const std::string& kind) const {
    for (const auto& [k, link] : streams) {
        if (k == kind) return link;
    }
    return nullptr;
}

// Held by shared_ptr so that connect_link can keep using an entry that release_window has
// meanwhile taken out of the map. The streams are filled once by entry_locked and not changed
// afterwards, which is why they may be read without the lock; the other changing fields need
// mutex_.
struct ConnectionState::Entry {
    std::uint64_t instance = 0;
    std::optional<std::string> active_type;
    std::optional<std::string> connecting;  // the kind a connect command is opening
    std::vector<std::pair<std::string, std::shared_ptr<WindowLink>>> streams;
    TrafficMask sent;  // the sent stream of the recorded link, for the debug log
};

ConnectionState::ConnectionState(AppHandle& app, LinkPlugins plugins)
    : app_(app),
      io_(std::make_unique<LinkIo>()),
      kinds_(std::move(plugins.kinds)),
      shared_(std::move(plugins.shared)),
      sources_(std::move(plugins.sources)),
      device_lists_(std::move(plugins.device_lists)) {}

// The manager is looked up anew on each call and not cached. The result is nullptr for a kind that
// is not shared, for one without a finder and when the finder has no manager, so callers test it
// before use.
std::shared_ptr<SharedLinks> ConnectionState::shared(const std::string& kind) const {
    for (const auto& k : shared_) {
        if (k.kind == kind) return k.find ? k.find(app_) : nullptr;
    }
    return nullptr;
}

std::vector<OrderedJson> ConnectionState::list_devices() {
    auto& lg = *command_log();
    lg.info("[CMD] list_devices called");
    std::vector<OrderedJson> entries;
    std::vector<std::string> forms;
    for (const auto& kind : device_lists_) {
        for (auto& entry : kind.list(app_)) {
            // The text is made before the next line moves the entry away. The forms are kept until
            // the total is known, so the count is logged ahead of the devices.
            forms.push_back(kind.name + "(" + entry.dump() + ")");
            entries.push_back(std::move(entry));
        }
    }
    lg.info("[CMD] list_devices found {} devices", entries.size());
    for (const auto& form : forms) lg.info("[CMD]   device: {}", form);
    return entries;
}

ConnectionState::~ConnectionState() {
    // Close every window's links (quietly) while their I/O context still runs.
    std::map<std::string, std::shared_ptr<Entry>> owners;
    {
        // Only the swap happens under the lock. The links are destroyed by the clear below with
        // mutex_ free, so a link that takes long to close, or calls back into the state, does not
        // meet a held lock.
        std::lock_guard lock(mutex_);
        owners.swap(owners_);
    }
    owners.clear();
}

// The work guard keeps run() from returning while no link has work pending; without it the thread
// would end before the first link opens.
LinkIo::LinkIo() : guard_(boost::asio::make_work_guard(io_)) {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "zuno-link-io");
        io_.run();
    });
}

LinkIo::~LinkIo() {
    // Dropping the guard lets run() end when idle, and stop() ends it even with reads pending. The
    // join must come before the members go, because the thread uses io_ and destroying a joinable
    // std::thread terminates the process.
    guard_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

// Creates the links of all stream kinds at once, still closed, in the plugged order. The factories
// run with mutex_ held, so they must not call back into this state: the mutex is not recursive. An
// existing entry is returned as it is, with the instance it was created for.
std::shared_ptr<ConnectionState::Entry> ConnectionState::entry_locked(const WindowRef& owner) {
    auto& slot = owners_[owner.label];
    if (!slot) {
        slot = std::make_shared<Entry>();
        slot->instance = owner.instance;
        for (const auto& kind : kinds_)
            slot->streams.emplace_back(kind.kind, kind.make(app_, io_->context(), owner.label));
    }
    return slot;
}

// Copies the shared pointers, so the caller can use the links after the lock is gone and even
// after the entry is removed.
WindowLinks ConnectionState::links_in(const Entry& entry) {
    WindowLinks links;
    links.streams = entry.streams;
    return links;
}

WindowLinks ConnectionState::links_of(const WindowRef& owner) {
    std::lock_guard lock(mutex_);
    return links_in(*entry_locked(owner));
}

std::optional<std::string> ConnectionState::active_of(const std::string& owner) const {
    std::lock_guard lock(mutex_);
    auto it = owners_.find(owner);
    if (it == owners_.end()) return std::nullopt;
    return it->second->active_type;
}

void ConnectionState::set_active(const std::string& owner, std::optional<std::string> type) {
    std::lock_guard lock(mutex_);
    auto it = owners_.find(owner);
    if (it != owners_.end()) it->second->active_type = std::move(type);
}

bool ConnectionState::has_entry(const std::string& owner) const {
    std::lock_guard lock(mutex_);
    return owners_.count(owner) > 0;
}

// A shared kind is answered by its manager, any other by the connected flag of the window's stream
// link; an unknown kind or a missing manager counts as not live. It takes mutex_ through links_of,
// so it must not be called with the lock held.
bool ConnectionState::active_still_live(const WindowRef& owner, const std::string& type) {
    auto links = links_of(owner);
    for (const auto& kind : shared_) {
        if (kind.kind != type) continue;
        auto manager = shared(type);
        return manager && manager->is_connected(owner.label);
    }
    auto link = links.link(type);
    return link && link->is_live();
}

void ConnectionState::connect_link(const WindowRef& owner, const std::string& kind,
                                   const std::function<void(const WindowLinks&)>& open,
                                   const std::function<void()>& undo) {
    // The guard and the recording are one claim: from here until the link is
    // recorded (or the open failed) no other connect of this window passes.
    std::shared_ptr<Entry> entry;
    std::optional<std::string> recorded;
    {
        std::lock_guard lock(mutex_);
        entry = entry_locked(owner);
        // A second connect of the same window is refused at once instead of waiting, whichever
        // kind it asks for.
        if (entry->connecting) {
            throw CommandError(
                fmt::format("Already connecting to a {} device. Wait for it to finish.", *entry->connecting));
        }
        recorded = entry->active_type;
        entry->connecting = kind;
    }
    // Works on the held entry rather than looking it up by label, since the label may by now
    // belong to another entry or to none.
    auto release_claim = [&] {
        std::lock_guard lock(mutex_);
        entry->connecting.reset();
    };
    try {
        if (recorded) {
            // A recorded link blocks the connect only while it is alive. If the device went away
            // by itself the record is stale and is cleared below, so the user need not disconnect
            // first.
            if (active_still_live(owner, *recorded)) {
                throw CommandError(fmt::format("Already connected to a {} device. Disconnect first.", *recorded));
            }
            command_log()->info("[CMD] {}: clearing stale active_connection_type ({} was disconnected)", owner.label,
                                *recorded);
            std::lock_guard lock(mutex_);
            // The liveness check ran without the lock, so the record is compared again: it is
            // cleared only if it is still the one that was checked.
            if (entry->active_type == recorded) entry->active_type.reset();
        }
        // Runs without the lock because opening may take long; the claim set above keeps other
        // connects of this window out meanwhile.
        open(links_in(*entry));
    } catch (...) {
        // Without this a failed open would leave the claim in place, and later connects of the
        // window would be refused.
        release_claim();
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        entry->connecting.reset();
        auto it = owners_.find(owner.label);
        // Compares the entry itself and not just the label: a window closed and opened again under
        // the same label has a new entry, and this link must not be recorded there.
        if (it != owners_.end() && it->second == entry) {
            entry->active_type = kind;
            // A new link starts a new stream, so a frame left half-sent on the previous link
            // cannot affect the masking of this one.
            entry->sent = TrafficMask{};
            return;
        }
    }
    // The window was released while its link was opening: nobody would ever
    // close this link, so close it now.
    command_log()->warn("[CMD] {}: window released while its {} link was opening — closing it", owner.label, kind);
    // A failing undo is only logged, so the caller gets the same error about the closed window
    // either way.
    try {
        undo();
    } catch (const std::exception& e) {
        command_log()->warn("[CMD] {}: closing the orphaned {} link failed: {}", owner.label, kind, e.what());
    }
    throw CommandError("Window closed while connecting");
}

// Closes by the recorded kind, then clears the record whether or not the close worked, and only
// then reports the failure. Throwing earlier would leave the window tied to a link that cannot be
// closed.
void ConnectionState::release_owner(const WindowRef& owner) {
    const auto active = active_of(owner.label);
    const auto links = links_of(owner);
    std::optional<std::string> failure;
    try {
        const bool shared_kind = active && std::any_of(shared_.begin(), shared_.end(),
                                                       [&](const SharedLinkKind& k) { return k.kind == *active; });
        if (!active) {
            command_log()->info("[CMD] {}: no active connection type, force-cleaning idle links", owner.label);
            for (const auto& [kind, link] : links.streams) {
                // Each link has its own try, so one failing clean-up does not keep the next links
                // from theirs.
                try {
                    link->clean_up_idle();
                } catch (const std::exception&) {}
            }
        } else if (shared_kind) {
            // Without a manager there is nothing to disconnect, and the record is still cleared
            // below.
            if (auto manager = shared(*active)) manager->disconnect(owner.label);
        } else if (auto link = links.link(*active)) {
            link->close();
        } else {
            throw CommandError("Unknown connection type");
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    set_active(owner.label, std::nullopt);
    if (failure) throw CommandError(*failure);
}

void ConnectionState::remove_entry(const WindowRef& owner) {
    std::shared_ptr<Entry> removed;  // dropped after the lock is released
    std::lock_guard lock(mutex_);
    auto it = owners_.find(owner.label);
    // The instance check keeps a late release of an old window from removing the entry of a newer
    // one with its label. An instance of 0 on either side matches any.
    if (it != owners_.end() && same_window(it->second->instance, owner.instance)) {
        removed = std::move(it->second);
        owners_.erase(it);
    }
}

void ConnectionState::release_window(const WindowRef& owner) {
    bool has = false;
    {
        std::lock_guard lock(mutex_);
        auto it = owners_.find(owner.label);
        if (it != owners_.end()) {
            // An entry of a newer window with the same label is not ours to release.
            if (!same_window(it->second->instance, owner.instance)) return;
            has = true;
        }
    }
    bool shared_live = false;
    for (const auto& kind : shared_) {
        auto manager = shared(kind.kind);
        shared_live = shared_live || (manager && manager->is_connected(owner.label));
    }
    // Leaves before release_owner, whose links_of call would otherwise create an entry for a
    // window that never had one.
    if (!has && !shared_live) return;
    try {
        release_owner(owner);
    } catch (const std::exception& e) {
        command_log()->warn("[CMD] releasing links of destroyed window {} failed: {}", owner.label, e.what());
    }
    // Runs after a failed close too, so a destroyed window leaves no entry behind. It also makes a
    // connect_link still opening for this window undo its link.
    remove_entry(owner);
    command_log()->info("[CMD] released links of window {}", owner.label);
}

// Takes a snapshot of the links under the lock and questions them after it. The recorded kinds
// play no part: a stream link is listed when it has a handle.
std::vector<ConnectionInfo> ConnectionState::live_connections() {
    std::vector<std::pair<std::string, WindowLinks>> windows;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [label, entry] : owners_) windows.emplace_back(label, links_in(*entry));
    }
    std::vector<ConnectionInfo> out;
    for (const auto& [label, links] : windows) {
        for (const auto& [kind, link] : links.streams) {
            if (auto handle = link->handle()) out.push_back({label, kind, *handle});
        }
    }
    for (const auto& kind : shared_) {
        if (auto manager = shared(kind.kind)) {
            for (auto& info : manager->live_links()) out.push_back(std::move(info));
        }
    }
    for (const auto& source : sources_) {
        // A source that throws loses just its own entries; the links collected so far and the
        // remaining sources are still listed.
        try {
            for (auto& info : source(app_)) out.push_back(std::move(info));
        } catch (const std::exception& e) {
            command_log()->warn("[CMD] list_connections: a connection source failed: {}", e.what());
        }
    }
    if (out.size() >= 2) {
        // Handles compare as text, so "ttyUSB10" comes before "ttyUSB2". Entries equal in both
        // fields keep the order of collection: streams, shared kinds, sources.
        std::stable_sort(out.begin(), out.end(), [](const ConnectionInfo& a, const ConnectionInfo& b) {
            if (a.owner != b.owner) return a.owner < b.owner;
            return a.handle < b.handle;
        });
    }
    return out;
}

std::vector<bool> ConnectionState::scan_outgoing(const WindowRef& owner, const LinkBytes& data) {
    std::lock_guard lock(mutex_);
    auto it = owners_.find(owner.label);
    // With no matching entry a fresh mask is used: a secret that lies whole within this chunk is
    // still masked, but nothing is carried over to the next write.
    if (it == owners_.end() || !same_window(it->second->instance, owner.instance)) return TrafficMask{}.scan(data);
    return it->second->sent.scan(data);
}

// Reads the record first, so a window that never connected fails without getting an entry. The
// write itself runs without mutex_, and its errors pass straight to the caller.
void ConnectionState::write(const WindowRef& owner, const LinkBytes& data) {
    const auto active = active_of(owner.label);
    if (!active) throw CommandError("Not connected to any device");
    const auto links = links_of(owner);
    for (const auto& kind : shared_) {
        if (kind.kind != *active) continue;
        auto manager = shared(*active);
        if (!manager) throw CommandError("Not connected to any device");
        return manager->write(owner.label, data);
    }
    if (auto link = links.link(*active)) return link->write(data);
    throw CommandError("Unknown connection type");
}

}  // namespace zuno
