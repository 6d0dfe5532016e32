#pragma once

#include "shell/app_handle.h"

#include <memory>

namespace zuno {

class ConnectionState;
class AudioState;
class SignalState;
class McpState;

// Constructors of the state objects that need more than plain construction.
// Each lives with its module.

// Runs the connection state's asynchronous construction to completion (bounded
// in time); throws with the reason when it cannot be built.
std::shared_ptr<ConnectionState> create_connection_state(AppHandle& app);
// Starts the capture thread.
std::shared_ptr<AudioState> create_audio_state(AppHandle& app);
// Starts the generator thread and creates a fresh sweep lifecycle.
std::shared_ptr<SignalState> create_signal_state(AppHandle& app);
// Starts the MCP server as a task on the runtime; failures are reported by the task.
void start_mcp_server(AppHandle& app, std::shared_ptr<McpState> state);

}  // namespace zuno
