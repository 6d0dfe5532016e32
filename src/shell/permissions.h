#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zuno {

// The window label patterns of the application's one capability.
std::span<const std::string_view> capability_window_patterns();

// Glob match where '*' matches any run of characters, the empty run included.
bool label_pattern_matches(std::string_view pattern, std::string_view label);

// True when the label is one the capability grants ("main", "session-…", …).
bool capability_grants_window(std::string_view label);

// The shell operations the capability admits, as "<service>|<operation>".
std::span<const std::string_view> admitted_shell_operations();

enum class Admission { Allowed, Refused };

// Admission of a page's call of a shell operation ("window|show").
// Only the application's own (local) pages of a granted window get any.
Admission admit_shell_operation(std::string_view operation, std::string_view window_label, bool local_origin);

// Admission of one of the application's own commands: every window of the
// application, but only from the application's own origin.
Admission admit_app_command(bool local_origin);

inline constexpr const char* kRefusalPrefix = "not allowed: ";

}  // namespace zuno
