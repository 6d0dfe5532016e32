#pragma once

#include "shell/app_handle.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zuno {

struct LayoutTiming {
    std::chrono::milliseconds settle{120};
    // Waits between a layout and its check; injectable for tests.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Normalises a layout mode: exactly "app" is the app layout, anything else the launcher.
bool is_app_layout(const std::string& mode);

// Applies one layout to a window (leave full screen and maximised, sizes with a
// nudge, minimum, centre). Returns the error text of a failed step.
std::optional<std::string> apply_layout(WindowOps& window, bool app_layout);

// Switches `main` to a layout, checks the outcome, retries once, and finally
// forces the size in physical pixels. Returns the error text on failure.
std::optional<std::string> set_main_window_layout(AppHandle& app, const std::string& mode, const LayoutTiming& timing);

// Re-applies the overlay title bar of a window, logging a failure.
void ensure_overlay_titlebar(WindowOps& window);

}  // namespace zuno
