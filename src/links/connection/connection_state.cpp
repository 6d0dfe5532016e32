#include "links/connection/connection_state.h"

#include "base/command_error.h"
#include "links/ble/ble_central_bluez.h"
#include "links/ble/ble_manager.h"
#include "links/connection/connection_link_io.h"
#include "links/serial/serial_extra_ports.h"
#include "links/serial/serial_manager.h"
#include "shell/logging.h"

#include <fmt/format.h>

#include <pthread.h>

#include <algorithm>
#include <cstdlib>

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

std::shared_ptr<WindowLink> WindowLinks::link(const std::string& kind) const {
    for (const auto& [k, link] : streams) {
        if (k == kind) return link;
    }
    return nullptr;
}

struct ConnectionState::Entry {
    std::uint64_t instance = 0;
    std::optional<std::string> active_type;
    std::optional<std::string> connecting;  // the kind a connect command is opening
    std::shared_ptr<SerialManager> serial;
    std::vector<std::pair<std::string, std::shared_ptr<WindowLink>>> others;
};

ConnectionState::ConnectionState(AppHandle& app, std::shared_ptr<BleManager> ble, ConnectionOptions options)
    : app_(app),
      io_(std::make_unique<LinkIo>()),
      ble_(std::move(ble)),
      serial_config_(std::move(options.serial)),
      kinds_(std::move(options.plugins.kinds)),
      sources_(std::move(options.plugins.sources)),
      timings_(options.timings) {
    // Serial is built in; a plugged kind of that name would shadow nothing.
    std::erase_if(kinds_, [](const WindowLinkKind& k) { return k.kind == kSerialKind || k.kind == kBluetoothKind; });
}

ConnectionState::~ConnectionState() {
    // Close every window's links (quietly) while their I/O context still runs.
    std::map<std::string, std::shared_ptr<Entry>> owners;
    {
        std::lock_guard lock(mutex_);
        owners.swap(owners_);
    }
    owners.clear();
}

LinkIo::LinkIo() : guard_(boost::asio::make_work_guard(io_)) {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "zuno-link-io");
        io_.run();
    });
}

LinkIo::~LinkIo() {
    guard_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<ConnectionState::Entry> ConnectionState::entry_locked(const WindowRef& owner) {
    auto& slot = owners_[owner.label];
    if (!slot) {
        slot = std::make_shared<Entry>();
        slot->instance = owner.instance;
        slot->serial = std::make_shared<SerialManager>(app_, io_->context(), owner.label, serial_config_);
        for (const auto& kind : kinds_)
            slot->others.emplace_back(kind.kind, kind.make(app_, io_->context(), owner.label));
    }
    return slot;
}

WindowLinks ConnectionState::links_in(const Entry& entry) {
    WindowLinks links;
    links.serial = entry.serial;
    links.streams.emplace_back(kSerialKind, entry.serial);
    for (const auto& other : entry.others) links.streams.push_back(other);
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

bool ConnectionState::active_still_live(const WindowRef& owner, const std::string& type) {
    auto links = links_of(owner);
    if (type == kBluetoothKind) return ble_ && ble_->is_connected(owner.label);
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
        if (entry->connecting) {
            throw CommandError(
                fmt::format("Already connecting to a {} device. Wait for it to finish.", *entry->connecting));
        }
        recorded = entry->active_type;
        entry->connecting = kind;
    }
    auto release_claim = [&] {
        std::lock_guard lock(mutex_);
        entry->connecting.reset();
    };
    try {
        if (recorded) {
            if (active_still_live(owner, *recorded)) {
                throw CommandError(fmt::format("Already connected to a {} device. Disconnect first.", *recorded));
            }
            command_log()->info("[CMD] {}: clearing stale active_connection_type ({} was disconnected)", owner.label,
                                *recorded);
            std::lock_guard lock(mutex_);
            if (entry->active_type == recorded) entry->active_type.reset();
        }
        open(links_in(*entry));
    } catch (...) {
        release_claim();
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        entry->connecting.reset();
        auto it = owners_.find(owner.label);
        if (it != owners_.end() && it->second == entry) {
            entry->active_type = kind;
            return;
        }
    }
    // The window was released while its link was opening: nobody would ever
    // close this link, so close it now.
    command_log()->warn("[CMD] {}: window released while its {} link was opening — closing it", owner.label, kind);
    try {
        undo();
    } catch (const std::exception& e) {
        command_log()->warn("[CMD] {}: closing the orphaned {} link failed: {}", owner.label, kind, e.what());
    }
    throw CommandError("Window closed while connecting");
}

void ConnectionState::release_owner(const WindowRef& owner) {
    const auto active = active_of(owner.label);
    const auto links = links_of(owner);
    std::optional<std::string> failure;
    try {
        if (!active) {
            command_log()->info("[CMD] {}: no active connection type, force-cleaning serial", owner.label);
            try {
                links.serial->disconnect();
            } catch (const std::exception&) {}
        } else if (*active == kBluetoothKind) {
            if (ble_) ble_->disconnect(owner.label);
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
    const bool ble_live = ble_ && ble_->is_connected(owner.label);
    if (!has && !ble_live) return;
    try {
        release_owner(owner);
    } catch (const std::exception& e) {
        command_log()->warn("[CMD] releasing links of destroyed window {} failed: {}", owner.label, e.what());
    }
    remove_entry(owner);
    command_log()->info("[CMD] released links of window {}", owner.label);
}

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
    if (ble_) {
        for (auto& info : ble_->live_links()) out.push_back(std::move(info));
    }
    for (const auto& source : sources_) {
        try {
            for (auto& info : source(app_)) out.push_back(std::move(info));
        } catch (const std::exception& e) {
            command_log()->warn("[CMD] list_connections: a connection source failed: {}", e.what());
        }
    }
    if (out.size() >= 2) {
        std::stable_sort(out.begin(), out.end(), [](const ConnectionInfo& a, const ConnectionInfo& b) {
            if (a.owner != b.owner) return a.owner < b.owner;
            return a.handle < b.handle;
        });
    }
    return out;
}

void ConnectionState::write(const WindowRef& owner, const LinkBytes& data) {
    const auto active = active_of(owner.label);
    if (!active) throw CommandError("Not connected to any device");
    const auto links = links_of(owner);
    if (*active == kBluetoothKind) {
        if (!ble_) throw CommandError("Not connected to any device");
        return ble_->write(owner.label, data);
    }
    if (auto link = links.link(*active)) return link->write(data);
    throw CommandError("Unknown connection type");
}

std::shared_ptr<ConnectionState> create_connection_state(AppHandle& app, LinkPlugins plugins) {
    // The Bluetooth stack is reached lazily, on the first Bluetooth command:
    // without an adapter (or without BlueZ) the state still comes up at once
    // and only Bluetooth commands fail.
    auto ble = BleManager::create(app, std::make_shared<ble::BluezCentral>());
    ConnectionOptions options;
    options.plugins = std::move(plugins);
    if (const char* extra = std::getenv(serial::kExtraSerialPortsVariable); extra && *extra) {
        options.serial.enumerate = serial::with_extra_ports(options.serial.enumerate, extra);
        options.serial.raise_dtr = serial::raise_dtr_unless_pty;
    }
    options.serial.lab_path = lab_path_setting(std::getenv(kLabPtyVariable));
    return std::make_shared<ConnectionState>(app, std::move(ble), std::move(options));
}

}  // namespace zuno
