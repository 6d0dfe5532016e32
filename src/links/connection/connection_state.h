#pragma once

// The registry of device links: every window owns at most one live link
// ("serial", "bluetooth" or "wifi"), and the link's events go to that window
// only. Every link kind plugs in the same way (LinkPlugins): stream kinds
// (serial, and TCP as "wifi") as per-window links behind WindowLink, a kind
// whose links of all windows live in one manager (Bluetooth) behind
// SharedLinks, further `list_connections` entries (USB HID) as sources and the
// `list_devices` candidates as device lists. The registry names no kind.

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

class LinkIo;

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
    // Called when the window asks to disconnect with no link recorded: a kind
    // whose port may be left half-open cleans it up here (errors ignored).
    virtual void clean_up_idle() {}
};

// How a stream kind (serial, TCP as "wifi") plugs in: a factory per window.
// Its read loop runs on `io`, which outlives every link. The kinds keep their
// plugged order (`list_connections` lists a window's links in it).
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

// The links of every window of one kind, kept by one manager (Bluetooth).
// Failures throw CommandError with the text the front end sees.
class SharedLinks {
public:
    virtual ~SharedLinks() = default;
    virtual bool is_connected(const std::string& owner) const = 0;
    virtual void disconnect(const std::string& owner) = 0;
    virtual void write(const std::string& owner, const std::vector<std::uint8_t>& data) = 0;
    virtual std::vector<ConnectionInfo> live_links() const = 0;
};

// How a shared kind plugs in: where its manager is found (nullptr: the kind
// is unavailable, and its commands say why).
struct SharedLinkKind {
    std::string kind;
    std::function<std::shared_ptr<SharedLinks>(AppHandle& app)> find;
};

// The candidates one kind offers to `list_devices`, with the name its log
// lines give them ("Serial", "Bluetooth"). A kind logs its own failures and
// then offers none.
struct DeviceList {
    std::string name;
    std::function<std::vector<OrderedJson>(AppHandle& app)> list;
};

// What the link modules plug into the connection state.
struct LinkPlugins {
    std::vector<WindowLinkKind> kinds;
    std::vector<SharedLinkKind> shared;
    std::vector<ConnectionSource> sources;
    std::vector<DeviceList> device_lists;
};

// The stream links of one window.
struct WindowLinks {
    std::vector<std::pair<std::string, std::shared_ptr<WindowLink>>> streams;  // in the plugged order
    std::shared_ptr<WindowLink> link(const std::string& kind) const;
};

class ConnectionState {
public:
    ConnectionState(AppHandle& app, LinkPlugins plugins);
    ~ConnectionState();
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;

    AppHandle& app() const { return app_; }
    // The manager of a shared kind, or nullptr.
    std::shared_ptr<SharedLinks> shared(const std::string& kind) const;
    // Every kind's `list_devices` candidates, in the plugged order.
    std::vector<OrderedJson> list_devices();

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

    // Closes the window's recorded link (with none, lets every stream link
    // clean up a half-open port) and clears the record. Throws CommandError with the close's text.
    void release_owner(const WindowRef& owner);
    // Removes the window's entry (only the entry of that window instance).
    void remove_entry(const WindowRef& owner);
    // The release step for a destroyed window.
    void release_window(const WindowRef& owner);

    // Every open link of every window, sorted by owner, then handle.
    std::vector<ConnectionInfo> live_connections();

    // Writes over the recorded link of the window; throws CommandError.
    void write(const WindowRef& owner, const LinkBytes& data);

    // Which bytes of a write over the window's link are secret, for the debug
    // log. The sent stream of the link is followed across writes (a PIN frame
    // or digest split over two writes is still masked); each new link starts
    // a new stream.
    std::vector<bool> scan_outgoing(const WindowRef& owner, const LinkBytes& data);

private:
    struct Entry;
    // The window's entry, created when missing; call with mutex_ held.
    std::shared_ptr<Entry> entry_locked(const WindowRef& owner);
    static WindowLinks links_in(const Entry& entry);

    AppHandle& app_;
    std::unique_ptr<LinkIo> io_;  // declared before the links, so it ends after them
    std::vector<WindowLinkKind> kinds_;
    std::vector<SharedLinkKind> shared_;
    std::vector<ConnectionSource> sources_;
    std::vector<DeviceList> device_lists_;
    mutable std::mutex mutex_;  // held only for map access
    std::map<std::string, std::shared_ptr<Entry>> owners_;
};

}  // namespace zuno
