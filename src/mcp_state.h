#pragma once

namespace zuno {

// Shared MCP state: host windows, tools, pending calls.
class McpState {
public:
    McpState() = default;
};

}  // namespace zuno
