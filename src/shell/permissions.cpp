/*
 * Decides whether a page may use a shell operation or an application command. Shell operations
 * need a local origin, a window label that fits one of the patterns, and an exact entry in the
 * table; failing any of these refuses the request. Application commands are judged by origin
 * alone.
 */
#include "shell/permissions.h"

#include <algorithm>

namespace zuno {

namespace {

constexpr std::string_view kWindowPatterns[] = {"main", "debug", "factory-test", "session-*", "tool-*"};

// Operations of the shell's services that the pages use. Kept as data so the
// grant is reviewed in one place; anything absent is refused.
constexpr std::string_view kAdmitted[] = {
    // application
    "app|name",
    "app|version",
    "app|identifier",
    // dialogs
    "dialog|message",
    "dialog|ask",
    "dialog|confirm",
    "dialog|open",
    "dialog|save",
    // events
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    // process
    "process|exit",
    "process|restart",
    // updater
    "updater|check",
    "updater|download",
    "updater|install",
    "updater|download_and_install",
    // web views
    "webview|create_webview_window",
    // windows: queries
    "window|get_all_windows",
    "window|inner_size",
    "window|is_maximized",
    "window|is_visible",
    "window|title",
    // windows: changes
    "window|toggle_maximize",
    "window|center",
    "window|close",
    "window|destroy",
    "window|hide",
    "window|minimize",
    "window|set_focus",
    "window|set_min_size",
    "window|set_resizable",
    "window|set_size",
    "window|set_title",
    "window|show",
    "window|unmaximize",
};

}  // namespace

std::span<const std::string_view> capability_window_patterns() { return kWindowPatterns; }

std::span<const std::string_view> admitted_shell_operations() { return kAdmitted; }

// Matches the whole label, with `*` standing for any run of characters, even none. `session-*`
// accepts `session-12` and also `session-`, while `main` rejects `maintenance` because the pattern
// runs out with no star to return to.
bool label_pattern_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with backtracking on the last '*'.
    size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first takes nothing; `mark` records where its run begins in the label.
            star = p++;
            mark = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching restarts just
            // behind it. Since `mark` grows each time, the loop ends.
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars may match nothing, but any other pattern character left over means no match.
    return p == pattern.size();
}

bool capability_grants_window(std::string_view label) {
    return std::any_of(std::begin(kWindowPatterns), std::end(kWindowPatterns),
                       [&](std::string_view p) { return label_pattern_matches(p, label); });
}

// The operation is compared as a whole string such as `window|close`; patterns apply to window
// labels, not to operations.
Admission admit_shell_operation(std::string_view operation, std::string_view window_label, bool local_origin) {
    if (!local_origin || !capability_grants_window(window_label)) return Admission::Refused;
    const bool listed = std::find(std::begin(kAdmitted), std::end(kAdmitted), operation) != std::end(kAdmitted);
    return listed ? Admission::Allowed : Admission::Refused;
}

Admission admit_app_command(bool local_origin) { return local_origin ? Admission::Allowed : Admission::Refused; }

}  // namespace zuno
