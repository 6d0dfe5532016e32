#pragma once

#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The MCP bridge: its commands and the release of a window's host role.
void install_mcp(CommandRegistry& commands, ReleaseSteps& release);

// Its modules, in the order it installs them.
void install_mcp_commands(CommandRegistry& commands, ReleaseSteps& release);

}  // namespace zuno
