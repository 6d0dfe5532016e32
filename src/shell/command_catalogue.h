#pragma once

#include "shell/command_registry.h"
#include "shell/json.h"

#include <span>
#include <string_view>

namespace zuno {

struct CatalogueCommand {
    std::string_view name;
    CommandMode mode;
    // Argument shapes, "key:type" separated by blanks; a trailing "?" marks a
    // key that may be null or absent. Types: string, integer, number, boolean,
    // bytes, object, list, integers, numbers, booleans, channel, any.
    std::string_view args;
};

// The host's commands with their execution modes.
std::span<const CatalogueCommand> command_catalogue();
// Host commands of the shell itself beyond the device and measurement set.
std::span<const CatalogueCommand> shell_command_catalogue();
// The named events the host sends to pages.
std::span<const std::string_view> event_catalogue();

const CatalogueCommand* find_catalogue_command(std::string_view name);

// Checks a call's JSON arguments against the catalogue's shapes, so no body
// runs with a missing or ill-typed argument. Throws CommandError with the
// argument reader's missing-key or invalid-argument text.
void check_catalogue_arguments(const CatalogueCommand& command, const Json& args);

}  // namespace zuno
