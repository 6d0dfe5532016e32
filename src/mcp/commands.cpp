/*
 * Registers the commands through which a window offers its tools to the MCP bridge and hands back
 * the outcome of a tool call, together with the step that withdraws a destroyed window. All three
 * act on the shared McpState. A tool list is read completely by read_tool_defs before it reaches
 * that state, so one bad item keeps the whole list from being registered.
 */
#include "mcp/commands.h"

#include "mcp/install.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/window_release.h"

#include <stdexcept>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> commands_log() { return logging::get("app_lib::mcp_commands"); }

// Puts the field name in front of the decoding error; read_tool_defs then adds the item's index,
// as in "item 2: field `name`: ...".
std::string text_field(const Json& value, const char* field) {
    try {
        return decode_json_value<std::string>(value);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("field `") + field + "`: " + e.what());
    }
}

ToolDef read_tool_def(const Json& item) {
    // The array form goes by position: name, description, schema.
    if (item.is_array()) {
        if (item.size() != 3) {
            throw std::invalid_argument("invalid length " + std::to_string(item.size()) +
                                        ", expected struct ToolDef with 3 elements");
        }
        return {text_field(item[0], "name"), text_field(item[1], "description"), item[2]};
    }
    if (!item.is_object()) throw std::invalid_argument("expected struct ToolDef, an object or a list of 3 elements");
    // Checked before the reads below, so that an absent key is reported by its name.
    for (const char* field : {"name", "description", "inputSchema"}) {
        if (!item.contains(field)) throw std::invalid_argument(std::string("missing field `") + field + "`");
    }
    // The schema is taken as any JSON value; tools_list_result brings it into the form clients
    // accept.
    return {text_field(item["name"], "name"), text_field(item["description"], "description"), item["inputSchema"]};
}

// Windows are destroyed: the window leaves the host list, and calls waiting
// for its answer fail now.
ReleaseStep release_step() {
    return {ReleaseOrder::McpHost, "mcp host", [](AppHandle& app, const WindowRef& ref) {
                // Without an McpState there is no host to forget, and the step does nothing.
                if (auto state = app.states().try_get<McpState>()) {
                    state->inner->forget_host(ref);
                }
            }};
}

void register_commands(CommandRegistry& registry) {
    registry.add({"mcp_register_tools", CommandMode::Inline, "tools:list"},
                 [](CommandContext& ctx) -> std::variant<Json, Bytes> {
                     const Json tools_arg = ctx.args().required<Json>("tools");
                     std::vector<ToolDef> tools;
                     try {
                         tools = read_tool_defs(tools_arg);
                     } catch (const std::invalid_argument& e) {
                         ctx.args().fail_invalid("tools", e.what());
                     }
                     // Taken before the move below, which leaves tools unusable for the log line.
                     const size_t count = tools.size();
                     ctx.state<McpState>()->inner->register_tools(std::move(tools), ctx.caller());
                     commands_log()->info("MCP: registered {} tool(s), host window {}", count, ctx.window());
                     return Json();
                 });

    registry.add({"mcp_tool_result", CommandMode::Inline, "id:any ok:boolean result:string? error:string?"},
                 [](CommandContext& ctx) -> std::variant<Json, Bytes> {
                     const auto& args = ctx.args();
                     // Neither text is required, whatever ok says; tool_call_result has a fallback
                     // for each.
                     ToolOutcome outcome{args.required<bool>("ok"), args.optional<std::string>("result"),
                                         args.optional<std::string>("error")};
                     ctx.state<McpState>()->inner->resolve(args.required<std::string>("id"), std::move(outcome));
                     return Json();
                 });
}

}  // namespace

void install_mcp_commands(CommandRegistry& commands, ReleaseSteps& release) {
    release.add(release_step());
    register_commands(commands);
}

std::vector<ToolDef> read_tool_defs(const Json& tools) {
    if (!tools.is_array()) throw std::invalid_argument("expected a list of ToolDef");
    std::vector<ToolDef> out;
    out.reserve(tools.size());
    // Reading stops at the first faulty item, counted from 0, and nothing read so far is returned.
    for (size_t i = 0; i < tools.size(); ++i) {
        try {
            out.push_back(read_tool_def(tools[i]));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("item " + std::to_string(i) + ": " + e.what());
        }
    }
    return out;
}

}  // namespace zuno
