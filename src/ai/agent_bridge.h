#pragma once

// The agent command-line bridge: one chat turn of the Claude Code or Codex
// tool as a child process pointed at the application's MCP endpoint, its
// output relayed line by line.

#include "ai/child_process.h"
#include "ai/stream_event.h"
#include "shell/app_handle.h"
#include "shell/json.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zuno {
class AiAgentState;
}

namespace zuno::ai {

// The arguments of one turn (`AiSendArgs`), fields in their declared order.
struct AiSendArgs {
    std::string request_id;
    std::string prompt;
    std::optional<std::string> system_prompt;
    std::optional<std::string> resume_session_id;
    std::optional<std::string> mcp_url;
    std::optional<std::string> mcp_server_name;
    std::optional<std::vector<std::string>> allowed_tools;
    std::optional<std::string> permission_mode;
    std::optional<std::string> model;
};

// Reads an object or a list of the nine values; throws std::invalid_argument
// ("missing field `prompt`", "... expected struct AiSendArgs").
AiSendArgs read_send_args(const Json& value);

inline constexpr const char* kClaudeBinVariable = "ZUNO_CLAUDE_BIN";
inline constexpr const char* kCodexBinVariable = "ZUNO_CODEX_BIN";
// The program: the variable's value when set and valid UTF-8 (also when
// empty), else "claude" / "codex". Read on every call.
std::string claude_bin();
std::string codex_bin();

// The application's environment without the named variables.
std::vector<std::string> environment_without(const std::vector<std::string>& names);
// The system's temporary directory: TMPDIR, else /tmp.
std::string temp_dir();

// The command lines of one turn. The message always comes after "--", so a
// prompt that begins with "-" is never read as an option.
PreparedCommand claude_command(const AiSendArgs& args, const std::string& default_mcp_url);
PreparedCommand codex_command(const AiSendArgs& args, const std::string& default_mcp_url);

// Runs a whole turn: starts the child, registers it under the request id,
// relays standard output (JSON lines as `event`, other lines as `stderr`,
// blank lines skipped) and standard error (as `stderr`), then sends `done`.
// Returns the failure text when the child could not be started ("failed to
// spawn 'claude': No such file or directory"); nothing is sent then.
std::optional<std::string> spawn_and_relay(AiAgentState& state, const PreparedCommand& command,
                                           const std::string& program_name, const std::string& request_id,
                                           const WindowRef& owner, const EventSink& sink);

// Kills the turn's process group when it is running; an unknown id does nothing.
void cancel_request(AiAgentState& state, const std::string& request_id);

// Whether `program --version` ends with status 0 within `limit` (all output
// to the null device; a program that hangs is killed and counts as missing).
bool program_available(const std::string& program, std::chrono::milliseconds limit);

}  // namespace zuno::ai
