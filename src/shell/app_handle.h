#pragma once

#include "shell/json.h"
#include "shell/state_registry.h"
#include "shell/window_ops.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuno {

class Runtime;

// A window as the owner of resources: its label plus the instance number the
// shell gave it at creation, so a late release for a closed window never
// touches a new window that reuses the label.
struct WindowRef {
    std::string label;
    std::uint64_t instance = 0;
    bool operator==(const WindowRef&) const = default;
};

// What host modules may do with the application, independent of the GUI
// toolkit. The GTK shell implements it; tests use a fake.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Event to every window, in order per window.
    virtual void emit_all(const std::string& event, const Json& payload) = 0;
    // Event to the window with this label; false when there is none.
    virtual bool emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
    // The same with a payload already written as JSON text (records whose keys
    // keep a declared order). The windowing layer sends the text as it is; the
    // default reads it back, for handles that have no page to keep an order for.
    virtual void emit_all_serialized(const std::string& event, std::string payload_json) {
        emit_all(event, Json::parse(payload_json));
    }
    virtual bool emit_to_serialized(const std::string& label, const std::string& event, std::string payload_json) {
        return emit_to(label, event, Json::parse(payload_json));
    }

    void emit_all(const std::string& event, const OrderedJson& payload) {
        emit_all_serialized(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    bool emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) {
        return emit_to_serialized(label, event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    // Event only to the windows whose page listens for it (a page says so with
    // plugin:event|listen): for frequent events that most windows ignore. The
    // default sends to every window.
    virtual void emit_all_serialized_to_listeners(const std::string& event, std::string payload_json) {
        emit_all_serialized(event, std::move(payload_json));
    }
    // Whether any window's page listens for `event` now (safe from any
    // thread). Handles that keep no such record answer yes.
    virtual bool has_listeners(const std::string& event) const {
        (void)event;
        return true;
    }
    // Sends to the listening windows; with none, the payload is not even
    // written out and no thread is woken.
    void emit_to_listeners(const std::string& event, const OrderedJson& payload) {
        if (!has_listeners(event)) return;
        emit_all_serialized_to_listeners(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    // Ordered message on a page's channel; false when the window is gone.
    virtual bool send_channel(const std::string& label, std::uint64_t channel_id, const Json& message) = 0;
    // The same with a message already written as JSON text (keys in a declared
    // order); the default reads it back, for handles without a page.
    virtual bool send_channel_serialized(const std::string& label, std::uint64_t channel_id, std::string message_json) {
        return send_channel(label, channel_id, Json::parse(message_json));
    }

    // Labels of the windows that exist now.
    virtual std::vector<std::string> window_labels() const = 0;
    virtual bool window_exists(const std::string& label) const = 0;
    // The current instance of a label, if such a window exists.
    virtual std::optional<WindowRef> window_ref(const std::string& label) const = 0;

    // Operations on the window with this label, or null when there is none.
    virtual std::shared_ptr<WindowOps> window(const std::string& label) = 0;

    virtual StateRegistry& states() = 0;
    virtual Runtime& runtime() = 0;
    // The per-user application data folder (created on demand).
    virtual std::filesystem::path app_data_dir() const = 0;
};

}  // namespace zuno
