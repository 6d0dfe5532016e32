// The one place that says what the application consists of.
#include "app/composition.h"

#include "analysis/install.h"
#include "app/startup.h"
#include "app/test_commands.h"
#include "audio/install.h"
#include "desktop/critical_operations.h"
#include "desktop/install.h"
#include "desktop/window_lifecycle.h"
#include "dsp/fft.h"
#include "firmware/install.h"
#include "links/hid_socket_backend.h"
#include "links/install.h"
#include "mcp/install.h"
#include "measurement/install.h"
#include "measurement/sweep_engine.h"
#include "signal/install.h"
#include "updater/plugin.h"

#include <cstdlib>

namespace zuno {

Composition compose(const CompositionOptions& options) {
    // Before any thread may plan a transform.
    dsp::ensure_thread_safe_planner();

    Composition parts;
    auto& commands = parts.commands;
    auto& release = *parts.release_steps;
    install_desktop(commands, release);
    install_analysis(commands);
    install_firmware(commands);
    install_mcp(commands, release);
    install_links(commands, release, parts.links);
    install_audio(commands, release);
    install_signal(commands, release);
    install_measurement(commands);
    parts.sweep_engine = sweep_engine::make_engine;
    parts.hid_backend = make_hidapi_backend;
    if (options.test_commands && !options.test_hid_socket.empty()) {
        parts.hid_backend = [path = options.test_hid_socket] { return make_socket_hid_backend(path); };
    }
    if (options.test_commands) {
        install_test_commands(commands);
        install_test_release_steps(release);
    }
    return parts;
}

Application make_application() {
    const char* hid_socket = std::getenv(kTestHidSocketVariable);
    auto parts = std::make_shared<Composition>(
        compose({.test_commands = test_commands_enabled(), .test_hid_socket = hid_socket ? hid_socket : ""}));
    Application application;
    application.commands = std::move(parts->commands);
    application.setup = [parts](AppHandle& app) { run_setup(app, *parts, SetupHooks{}); };
    application.hooks.close_requested = on_close_requested;
    application.hooks.destroyed = on_window_destroyed;
    application.hooks.reopened = on_reopen;
    application.hooks.close_blocked = [](AppHandle& app, const WindowRef& window) {
        auto operations = app.states().try_get<CriticalOperations>();
        return operations && operations->active_in(window);
    };
    application.hooks.restart_blocked = [](AppHandle& app) {
        auto operations = app.states().try_get<CriticalOperations>();
        return operations && operations->active();
    };
    application.plugins["updater"] = updater::make_updater_plugin(
        [](AppHandle& app) { return updater::make_installed_updater(configured_updater_settings(), app); });
    return application;
}

}  // namespace zuno
