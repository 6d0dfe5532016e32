#pragma once

#include "shell/command_registry.h"
#include "shell/json.h"

#include <span>
#include <string_view>

namespace zuno {

// The named events the host sends to pages.
std::span<const std::string_view> event_catalogue();

// The host's contract with its pages as JSON, assembled from the registered
// declarations: {"commands": [{"name", "mode": "inline"|"task", "args"}, ...]
// sorted by name, "events": [...]}. The front end's typed command module is
// checked against it.
Json catalogue_json(const CommandRegistry& registry);

}  // namespace zuno
