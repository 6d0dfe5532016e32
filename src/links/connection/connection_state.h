#pragma once

// The registry of device links: every window owns at most one live link
// ("serial", "bluetooth" or "wifi"), and the link's events go to that window
// only. Stream links (serial, and TCP as "wifi") are per-window managers
// behind the WindowLink interface; the Bluetooth links of all windows live in
// the one BleManager.

#include "links/serial/serial_config.h"
#include "shell/app_handle.h"
#include "shell/json.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace zuno {

class BleManager;
class LinkIo;
class SerialManager;

inline constexpr const char* kSerialKind = "serial";
inline constexpr const char* kBluetoothKind = "bluetooth";
inline constexpr const char* kWifiKind = "wifi";

using LinkBytes = std::vector<std::uint8_t>;

// A window's stream link of one kind. Failures throw CommandError with the
// text the front end sees.
class WindowLink {
public:
    virtual ~WindowLink() = default;
    // The connected flag of the link.
    virtual bool is_live() const = 0;
    // What `list_connections` shows for an open link (port name, "host:port").
    virtual std::optional<std::string> handle() const = 0;
    // Writes all bytes, or fails with the link's text.
    virtual void write(const LinkBytes& data) = 0;
    // Closes the link (emitting its disconnected event), or fails with a text.
    virtual void close() = 0;
};

// How a further stream kind (TCP: "wifi") plugs in: a factory per window.
// Its read loop runs on `io`, which outlives every link.
struct WindowLinkKind {
    std::string kind;
    std::function<std::shared_ptr<WindowLink>(AppHandle& app, boost::asio::io_context& io, const std::string& owner)>
        make;
};

// One entry of `list_connections`.
struct ConnectionInfo {
    std::string owner;
    std::string kind;  // "serial", "wifi", "bluetooth" or "hid"
    std::string handle;
};
OrderedJson connection_info_json(const ConnectionInfo& info);

// Further sources of `list_connections` entries (the USB-HID handles).
using ConnectionSource = std::function<std::vector<ConnectionInfo>(AppHandle& app)>;

// What the further link modules plug into the connection state.
struct LinkPlugins {
    std::vector<WindowLinkKind> kinds;  // stream kinds beyond serial
    std::vector<ConnectionSource> sources;
};

// The stream links of one window.
struct WindowLinks {
    std::shared_ptr<SerialManager> serial;
    std::vector<std::pair<std::string, std::shared_ptr<WindowLink>>> streams;  // "serial" first, then plugged kinds
    std::shared_ptr<WindowLink> link(const std::string& kind) const;
};

struct ConnectionTimings {
    // How long `list_devices` waits for the Bluetooth adapter's answer.
    std::chrono::milliseconds ble_list_limit{2000};
};

struct ConnectionOptions {
    SerialConfig serial;
    ConnectionTimings timings;
    LinkPlugins plugins;
};

class ConnectionState {
public:
    ConnectionState(AppHandle& app, std::shared_ptr<BleManager> ble, ConnectionOptions options = {});
    ~ConnectionState();
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;

    AppHandle& app() const { return app_; }
    const std::shared_ptr<BleManager>& ble() const { return ble_; }
    const SerialConfig& serial_config() const { return serial_config_; }
    const ConnectionTimings& timings() const { return timings_; }

    // The window's links, creating its entry when it has none.
    WindowLinks links_of(const WindowRef& owner);
    // The recorded link kind of the window, if any.
    std::optional<std::string> active_of(const std::string& owner) const;
    // Replaces the recorded kind of an existing entry; no entry: nothing.
    void set_active(const std::string& owner, std::optional<std::string> type);
    // Whether the recorded kind's link of the window is still alive.
    bool active_still_live(const WindowRef& owner, const std::string& type);
    bool has_entry(const std::string& owner) const;

    // The frame of every connect command: claims the window for `kind` (the
    // guard, refusing while another link is live or another connect of the
    // window runs), opens the link with `open`, records `kind`. When the
    // window's entry was released while the link was opening, `undo` closes
    // the new link again. Throws CommandError with the guard's or open's text.
    void connect_link(const WindowRef& owner, const std::string& kind,
                      const std::function<void(const WindowLinks&)>& open, const std::function<void()>& undo);

    // Closes the window's recorded link (with none, force-cleans serial) and
    // clears the record. Throws CommandError with the close's text.
    void release_owner(const WindowRef& owner);
    // Removes the window's entry (only the entry of that window instance).
    void remove_entry(const WindowRef& owner);
    // The release step for a destroyed window.
    void release_window(const WindowRef& owner);

    // Every open link of every window, sorted by owner, then handle.
    std::vector<ConnectionInfo> live_connections();

    // Writes over the recorded link of the window; throws CommandError.
    void write(const WindowRef& owner, const LinkBytes& data);

private:
    struct Entry;
    // The window's entry, created when missing; call with mutex_ held.
    std::shared_ptr<Entry> entry_locked(const WindowRef& owner);
    static WindowLinks links_in(const Entry& entry);

    AppHandle& app_;
    std::unique_ptr<LinkIo> io_;  // declared before the links, so it ends after them
    std::shared_ptr<BleManager> ble_;
    SerialConfig serial_config_;
    std::vector<WindowLinkKind> kinds_;
    std::vector<ConnectionSource> sources_;
    ConnectionTimings timings_;
    mutable std::mutex mutex_;  // held only for map access
    std::map<std::string, std::shared_ptr<Entry>> owners_;
};

// Builds the connection state; Bluetooth is reached lazily, so it comes up
// without an adapter. Throws with the reason when it cannot be built.
std::shared_ptr<ConnectionState> create_connection_state(AppHandle& app, LinkPlugins plugins);

}  // namespace zuno
