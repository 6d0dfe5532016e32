#pragma once

#include "shell/command_registry.h"

#include <span>
#include <string_view>

namespace zuno {

struct CatalogueCommand {
    std::string_view name;
    CommandMode mode;
};

// The host's commands with their execution modes.
std::span<const CatalogueCommand> command_catalogue();
// Host commands of the shell itself beyond the device and measurement set.
std::span<const CatalogueCommand> shell_command_catalogue();
// The named events the host sends to pages.
std::span<const std::string_view> event_catalogue();

const CatalogueCommand* find_catalogue_command(std::string_view name);

}  // namespace zuno
