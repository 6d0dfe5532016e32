/*
 * Installs the MCP bridge by handing both registries to install_mcp_commands.
 */
#include "mcp/install.h"

namespace zuno {

void install_mcp(CommandRegistry& commands, ReleaseSteps& release) { install_mcp_commands(commands, release); }

}  // namespace zuno
