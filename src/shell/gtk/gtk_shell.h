#pragma once

#include "shell/app_context.h"
#include "shell/app_handle.h"
#include "shell/application.h"
#include "shell/command_registry.h"
#include "shell/runtime.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zuno {

struct ShellOptions {
    bool automation = false;  // allow a WebDriver session to control the web views
};

// The desktop shell on GTK 3 and WebKitGTK: windows with web views, the app
// scheme serving the packed front end and carrying commands, events pushed to
// pages, native dialogs, single instance.
class GtkShell final : public AppHandle {
public:
    GtkShell(AppContext context, CommandRegistry registry, ShellOptions options, WindowHooks hooks = {});
    ~GtkShell() override;

    // The setup step, run once on the main thread after `main` exists.
    void set_setup(std::function<void()> setup) { setup_ = std::move(setup); }
    // The plug-in services the application provides.
    void set_plugins(std::map<std::string, ShellPluginHandler> plugins);

    // Runs the application until it exits; returns the process exit code.
    int run(int argc, char** argv);

    // AppHandle
    void emit_all(const std::string& event, const Json& payload) override;
    bool emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    void emit_all_serialized(const std::string& event, std::string payload_json) override;
    bool emit_to_serialized(const std::string& label, const std::string& event, std::string payload_json) override;
    void emit_all_serialized_to_listeners(const std::string& event, std::string payload_json) override;
    bool has_listeners(const std::string& event) const override;
    using AppHandle::emit_all;
    using AppHandle::emit_to;
    bool send_channel(const std::string& label, std::uint64_t channel_id, const Json& message) override;
    bool send_channel_serialized(const std::string& label, std::uint64_t channel_id, std::string message_json) override;
    std::vector<std::string> window_labels() const override;
    bool window_exists(const std::string& label) const override;
    std::optional<WindowRef> window_ref(const std::string& label) const override;
    std::shared_ptr<WindowOps> window(const std::string& label) override;
    StateRegistry& states() override { return states_; }
    Runtime& runtime() override { return *runtime_; }
    std::filesystem::path app_data_dir() const override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    // The runtime outlives the state objects, which may hold I/O objects on it.
    std::unique_ptr<Runtime> runtime_;
    StateRegistry states_;
    std::function<void()> setup_;
};

}  // namespace zuno
