#pragma once

#include "mcp/state.h"
#include "shell/json.h"

#include <vector>

namespace zuno {

// Reads the `tools` argument of mcp_register_tools: a list whose items are
// objects {name, description, inputSchema} or arrays [name, description,
// inputSchema]. Throws std::invalid_argument naming the item and the fault.
std::vector<ToolDef> read_tool_defs(const Json& tools);

}  // namespace zuno
