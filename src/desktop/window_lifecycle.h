#pragma once

#include "shell/app_handle.h"

#include <string>

namespace zuno {

// A close request of a window. Returns true when the close must be prevented:
// closing `main` while other windows are open hides it instead.
bool on_close_requested(AppHandle& app, const std::string& label);

// A window was destroyed (already gone from the shell's window list): logs,
// shows the launcher again when the last other window went, and starts the
// release of the window's resources without waiting for it.
void on_window_destroyed(AppHandle& app, const WindowRef& window);

// The user activated the running application again: show a hidden launcher.
void on_reopen(AppHandle& app);

// Shows and focuses `main` if it exists.
void show_launcher(AppHandle& app);

// Releases what the window owned, in the fixed order (links, HID handle, MCP
// host role, audio interest); the audio step runs on a blocking worker.
void release_window(AppHandle& app, const WindowRef& window);

}  // namespace zuno
