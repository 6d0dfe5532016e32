#pragma once

#include "shell/app_handle.h"
#include "shell/command_registry.h"

#include <functional>
#include <map>
#include <string>

namespace zuno {

// What the application does when the shell reports a window event.
struct WindowHooks {
    // A close request; true when the close must be prevented.
    std::function<bool(AppHandle&, const std::string& label)> close_requested;
    // True while a close must never end the window (it runs an operation that
    // must not be cut short); the page is still told of every request.
    std::function<bool(AppHandle&, const WindowRef&)> close_blocked;
    // A window was destroyed (already gone from the shell's window list).
    std::function<void(AppHandle&, const WindowRef&)> destroyed;
    // The user activated the running application again.
    std::function<void(AppHandle&)> reopened;
    // True while a restart must be refused (an operation must not be cut short).
    std::function<bool(AppHandle&)> restart_blocked;
};

// A shell plug-in the application provides (the updater): it answers the
// operations "<service>|<name>" of its service once the shell has admitted
// them for the calling window. It runs on the windowing thread and must hand
// any lengthy work on.
using ShellPluginHandler =
    std::function<void(AppHandle&, const std::string& op, const Json& args, const WindowRef& caller, ReplyFn reply)>;

// What the shell runs: the commands, the setup step (run once on the main
// thread after `main` exists) and the window hooks.
struct Application {
    CommandRegistry commands;
    std::function<void(AppHandle&)> setup;
    WindowHooks hooks;
    // Plug-in services by name ("updater").
    std::map<std::string, ShellPluginHandler> plugins;
};

}  // namespace zuno
