#pragma once

#include "app/composition.h"
#include "mcp/server.h"
#include "shell/app_handle.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace zuno {

// Hooks of the setup step that depend on the windowing layer.
struct SetupHooks {
    // Re-applies the overlay title bar of `main` when it exists.
    std::function<void()> restore_main_titlebar;
    // Builds the connection state; create_connection_state when empty.
    std::function<std::shared_ptr<ConnectionState>(AppHandle&, LinkPlugins)> connection_state;
    // Where the MCP server listens; its default address when empty.
    std::optional<McpServerOptions> mcp_server;
};

// The setup step: registers the composition's release steps, creates and
// registers the managed state objects in their fixed order, starts the MCP server task, and starts the self-test thread
// when ZUNO_LAB_E2E_DIR is set. Never fails.
void run_setup(AppHandle& app, const Composition& parts, const SetupHooks& hooks);

// The folder named by ZUNO_LAB_E2E_DIR, when it is set to valid text.
std::optional<std::string> lab_e2e_dir_from_environment();

}  // namespace zuno
