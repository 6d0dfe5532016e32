/*
 * Turns the arguments of one chat request into a command line for one of two agent tools, runs it
 * as a child process and passes its output to an event sink. claude_command or codex_command
 * builds a PreparedCommand, which spawn_and_relay starts, registers in AiAgentState and reads on
 * the calling thread until the child ends. That registration is what lets cancel_request stop a
 * running turn from another thread. A child that cannot be started yields an error text instead of
 * messages.
 */
#include "ai/agent_bridge.h"

#include "ai/agent_state.h"
#include "ai/struct_reader.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace zuno::ai {

namespace {

constexpr const char* kDefaultServerName = "zuno";

std::string bin_from(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // validate gives a truthy result for malformed text, hence the negation. An empty value passes
    // and becomes the program name; only an unset or malformed variable leads to the fallback.
    if (value && !utf8::validate(value)) return value;
    return fallback;
}

std::string mcp_server_name(const AiSendArgs& args) { return args.mcp_server_name.value_or(kDefaultServerName); }

std::string mcp_endpoint(const AiSendArgs& args, const std::string& default_url) {
    return args.mcp_url.value_or(default_url);
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

bool blank(std::string_view line) {
    // An empty line is blank too, since all_of holds for an empty range. The unsigned char
    // parameter matters because isspace is undefined for the negative values that a signed char
    // can hold.
    return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

AiSendArgs read_send_args(const Json& value) {
    StructReader reader("AiSendArgs",
                        {"requestId", "prompt", "systemPrompt", "resumeSessionId", "mcpUrl", "mcpServerName",
                         "allowedTools", "permissionMode", "model"},
                        value);
    AiSendArgs args;
    // Only requestId and prompt are required. The other values stay unset when absent, so that the
    // command builders can choose a default or leave the option out.
    args.request_id = reader.required_string("requestId");
    args.prompt = reader.required_string("prompt");
    args.system_prompt = reader.optional_string("systemPrompt");
    args.resume_session_id = reader.optional_string("resumeSessionId");
    args.mcp_url = reader.optional_string("mcpUrl");
    args.mcp_server_name = reader.optional_string("mcpServerName");
    args.allowed_tools = reader.optional_strings("allowedTools");
    args.permission_mode = reader.optional_string("permissionMode");
    args.model = reader.optional_string("model");
    return args;
}

std::string claude_bin() { return bin_from(kClaudeBinVariable, "claude"); }
std::string codex_bin() { return bin_from(kCodexBinVariable, "codex"); }

std::vector<std::string> environment_without(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        // An entry without '=' gives npos, and the whole entry is then its name. Names are
        // compared whole: removing OPENAI_API_KEY keeps an entry such as OPENAI_API_KEY_FILE=x.
        const std::string_view name = entry.substr(0, eq);
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        out.emplace_back(entry);
    }
    return out;
}

std::string temp_dir() {
    const char* value = std::getenv("TMPDIR");
    return value && *value ? value : "/tmp";
}

PreparedCommand claude_command(const AiSendArgs& args, const std::string& default_mcp_url) {
    OrderedJson server;
    server["type"] = "http";
    server["url"] = mcp_endpoint(args, default_mcp_url);
    OrderedJson config;
    config["mcpServers"][mcp_server_name(args)] = server;

    PreparedCommand command;
    command.program = claude_bin();
    auto& a = command.args;
    // The configuration travels as a single argument, for example
    // {"mcpServers":{"zuno":{"type":"http","url":"..."}}}. Indent -1 keeps it on one line, and the
    // replace handler substitutes U+FFFD for invalid UTF-8, where the default handler would throw.
    a = {"-p",
         "--output-format",
         "stream-json",
         "--verbose",
         "--mcp-config",
         config.dump(-1, ' ', false, Json::error_handler_t::replace),
         "--strict-mcp-config",
         "--permission-mode",
         args.permission_mode.value_or("bypassPermissions")};
    if (args.model) a.insert(a.end(), {"--model", *args.model});
    if (args.system_prompt) a.insert(a.end(), {"--append-system-prompt", *args.system_prompt});
    if (args.resume_session_id) a.insert(a.end(), {"--resume", *args.resume_session_id});
    // An empty list adds no option, just like an absent one. Read and Grep become the one argument
    // "Read,Grep".
    if (args.allowed_tools && !args.allowed_tools->empty()) {
        a.insert(a.end(), {"--allowedTools", joined(*args.allowed_tools, ",")});
    }
    a.insert(a.end(), {"--", args.prompt});
    command.env = environment_without({"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN"});
    command.cwd = temp_dir();
    return command;
}

PreparedCommand codex_command(const AiSendArgs& args, const std::string& default_mcp_url) {
    const std::string override_text =
        "mcp_servers." + mcp_server_name(args) + ".url=\"" + mcp_endpoint(args, default_mcp_url) + "\"";
    const bool resuming = args.resume_session_id.has_value();
    std::string message = args.prompt;
    // A resumed thread never gets the system prompt again.
    if (!resuming && args.system_prompt && !args.system_prompt->empty()) {
        // This command line has no option for the system prompt, so S and P are sent as the one
        // message "S\n\n---\n\nP".
        message = *args.system_prompt + "\n\n---\n\n" + args.prompt;
    }

    PreparedCommand command;
    command.program = codex_bin();
    auto& a = command.args;
    a.push_back("exec");
    if (resuming) a.push_back("resume");
    a.insert(a.end(), {"--json", "--ignore-user-config", "--skip-git-repo-check", "-c", "approval_policy=\"never\"",
                       "-c", override_text});
    if (args.model) a.insert(a.end(), {"--model", *args.model});
    a.push_back("--");
    if (resuming) a.push_back(*args.resume_session_id);
    a.push_back(message);
    command.env = environment_without({"OPENAI_API_KEY"});
    command.cwd = temp_dir();
    return command;
}

std::optional<std::string> spawn_and_relay(AiAgentState& state, const PreparedCommand& command,
                                           const std::string& program_name, const std::string& request_id,
                                           const WindowRef& owner, const EventSink& sink) {
    std::shared_ptr<ChildProcess> child;
    try {
        // Ownership becomes shared between this function and the state. A cancel on another thread
        // can then drop the state's share without destroying the child while relay is still
        // reading from it.
        child = ChildProcess::spawn(command, ChildProcess::Output::Pipes);
    } catch (const std::system_error& e) {
        return "failed to spawn '" + program_name + "': " + std::strerror(e.code().value());
    }
    state.add_turn(request_id, {child, owner});

    auto out_line = [&](std::string_view raw) {
        if (blank(raw)) return;
        std::string line = utf8::lossy(raw);
        // The depth check runs first, so that too deeply nested text never reaches the parser.
        // Such text, and text that is not JSON, goes out as a stderr message below; a failed parse
        // leaves line intact for that.
        if (json_depth_within(line)) {
            try {
                sink(event_message(OrderedJson::parse(line)));
                return;
            } catch (const Json::exception&) {}
        }
        sink(stderr_message(std::move(line)));
    };
    auto err_line = [&](std::string_view raw) { sink(stderr_message(utf8::lossy(raw))); };
    const auto status = child->relay(out_line, err_line);

    // Whoever removes the entry decides how the turn ended. False also covers a newer turn that
    // took over the id, and the exit status is then ignored, even when it is 0.
    if (!state.remove_turn(request_id, child.get())) {
        // Cancelled (or its window closed): the process was killed.
        sink(done_message(false, std::nullopt));
        return std::nullopt;
    }
    if (status && status->code) {
        sink(done_message(*status->code == 0, *status->code));
    } else {
        sink(done_message(false, std::nullopt));
    }
    return std::nullopt;
}

void cancel_request(AiAgentState& state, const std::string& request_id) { state.cancel_turn(request_id); }

bool program_available(const std::string& program, std::chrono::milliseconds limit) {
    std::unique_ptr<ChildProcess> child;
    try {
        child = ChildProcess::spawn({program, {"--version"}, std::nullopt, std::nullopt}, ChildProcess::Output::Null);
    } catch (const std::system_error&) {
        return false;
    }
    // With output on the null device the child cannot stall on an unread pipe. If the limit
    // passes, wait returns none and the destructor of child kills and reaps the process.
    const auto status = child->wait(limit);
    return status && status->code && *status->code == 0;
}

}  // namespace zuno::ai
