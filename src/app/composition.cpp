// The one place that says what the application consists of.
#include "app/composition.h"

#include "ai/install.h"
#include "analysis/install.h"
#include "app/startup.h"
#include "audio/install.h"
#include "desktop/critical_operations.h"
#include "desktop/install.h"
#include "desktop/window_lifecycle.h"
#include "firmware/install.h"
#include "links/install.h"
#include "mcp/install.h"
#include "measurement/install.h"
#include "measurement/sweep/sweep_engine.h"
#include "signal/install.h"
#include "updater/plugin.h"

namespace zuno {

Composition compose(const CompositionExtension& extend) {
    Composition parts;
    auto& commands = parts.commands;
    // Refers to the object the shared pointer holds, so steps added here travel with the returned
    // composition.
    auto& release = *parts.release_steps;
    install_desktop(commands, release);
    install_analysis(commands);
    install_firmware(commands);
    install_mcp(commands, release);
    install_ai(commands, release);
    install_links(commands, release, parts.links);
    install_audio(commands, release);
    install_signal(commands, release);
    install_measurement(commands);
    parts.sweep_engine = sweep_engine::make_engine;
    parts.hid_backend = make_hidapi_backend;
    // Runs last so that the extension can replace the sweep engine and HID backend set just above,
    // as well as add commands.
    if (extend) extend(parts);
    return parts;
}

Application make_application(const CompositionExtension& extend) {
    // Shared because the setup function outlives this call and needs the composition; its copies
    // all refer to the same one.
    auto parts = std::make_shared<Composition>(compose(extend));
    Application application;
    // Moves the commands out, so setup must not expect to find them in the composition.
    application.commands = std::move(parts->commands);
    application.setup = [parts](AppHandle& app) { run_setup(app, *parts, SetupHooks{}); };
    application.hooks.close_requested = on_close_requested;
    application.hooks.destroyed = on_window_destroyed;
    application.hooks.reopened = on_reopen;
    // Asks about operations in the window being closed, while the restart check below asks about
    // the whole application. If no CriticalOperations is registered, neither blocks.
    application.hooks.close_blocked = [](AppHandle& app, const WindowRef& window) {
        auto operations = app.states().try_get<CriticalOperations>();
        return operations && operations->active_in(window);
    };
    application.hooks.restart_blocked = [](AppHandle& app) {
        auto operations = app.states().try_get<CriticalOperations>();
        return operations && operations->active();
    };
    // The settings are read when the plugin calls this function, not while the application is
    // being put together.
    application.plugins["updater"] = updater::make_updater_plugin(
        [](AppHandle& app) { return updater::make_installed_updater(configured_updater_settings(), app); });
    return application;
}

}  // namespace zuno
