// A host for end-to-end tests of the MCP endpoint: the real McpServer and MCP
// commands on an application without a display, whose windows are scripted
// (see scripted_app.h). A test drives it through JSON lines on standard input
// and reads JSON lines on standard output; log lines go to standard output
// too and start with "[".
//
//   mcp_test_host [--port N] [--call-timeout-ms N]
//
// First output line: {"event":"listening","port":N,"url":"..."} or
// {"event":"bind-failed","message":"MCP server bind failed: ..."} (exit 2).
// Requests, one per line, each answered by one {"reply":...} line:
//   {"op":"open","window":"A"}                      a window appears
//   {"op":"register","window":"A","tools":[...]}    the window registers tools
//   {"op":"destroy","window":"A"}                   the window is destroyed
//   {"op":"silent","window":"A","on":true}          the window stops answering
//   {"op":"relay","window":"A"}                     calls to A are printed as
//       {"event":"mcp:call","window":"A","payload":{...}} for a real page to answer
//       (the payload exactly as the server sent it)
//   {"op":"invoke","window":"A","command":"...","args":{...}}
//                                                   runs a command as window A;
//                                                   the reply carries its value or error
//   {"op":"calls"}                                  the mcp:call events so far
//   {"op":"pending"}                                calls waiting for a window
//   {"op":"quit"}

#include "mcp/scripted_app.h"
#include "mcp/server.h"
#include "shell/logging.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace {

std::mutex output_mutex;

// One JSON line; relayed events come from runtime threads.
void say_text(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::cout << line << std::endl;
}

void say(const zuno::Json& line) { say_text(line.dump()); }

zuno::Json outcome_json(const zuno::CommandOutcome& outcome) {
    if (outcome.error) return zuno::Json{{"ok", false}, {"error", *outcome.error}};
    return zuno::Json{{"ok", true}};
}

}  // namespace

int main(int argc, char** argv) {
    using zuno::Json;
    zuno::McpServerOptions options;
    options.port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (flag == "--port") options.port = static_cast<std::uint16_t>(value);
        if (flag == "--call-timeout-ms") options.call_timeout = std::chrono::milliseconds(value);
    }

    zuno::mcp_testing::ScriptedApp app;
    zuno::McpServer server(app, app.mcp()->inner, options);
    try {
        server.start();
    } catch (const zuno::McpBindError& e) {
        zuno::logging::get("app_lib::mcp_server")->error("MCP server failed to start: {}", e.what());
        say(Json{{"event", "bind-failed"}, {"message", e.what()}});
        return 2;
    }
    say(Json{{"event", "listening"}, {"port", server.port()}, {"url", server.url()}});

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        const Json request = Json::parse(line, nullptr, false);
        if (!request.is_object()) {
            say(Json{{"reply", {{"ok", false}, {"error", "not a JSON object"}}}});
            continue;
        }
        const std::string op = request.value("op", "");
        const std::string window = request.value("window", "");
        Json reply{{"ok", true}};
        if (op == "open") {
            app.add_window(window);
        } else if (op == "register") {
            if (!app.window_exists(window)) app.add_window(window);
            reply = outcome_json(app.register_tools(window, request.value("tools", Json::array())));
        } else if (op == "destroy") {
            app.destroy_window(window);
        } else if (op == "silent") {
            app.set_silent(window, request.value("on", true));
        } else if (op == "relay") {
            if (!app.window_exists(window)) app.add_window(window);
            // The payload goes out as the server wrote it, so its key order reaches the page.
            app.set_relayed(window, [](const std::string& label, const std::string& payload) {
                say_text(R"({"event":"mcp:call","window":)" + Json(label).dump() + R"(,"payload":)" + payload + "}");
            });
        } else if (op == "invoke") {
            const auto outcome =
                app.invoke(window, request.value("command", ""), request.value("args", Json::object()));
            reply = outcome.error ? Json{{"ok", true}, {"error", *outcome.error}}
                                  : Json{{"ok", true}, {"value", std::get<Json>(outcome.value)}};
        } else if (op == "calls") {
            Json calls = Json::array();
            for (const auto& e : app.emitted("mcp:call"))
                calls.push_back(Json{{"window", e.target}, {"call", e.payload}});
            reply["calls"] = std::move(calls);
        } else if (op == "pending") {
            reply["pending"] = app.mcp()->inner->pending_count();
        } else if (op == "quit") {
            say(Json{{"reply", reply}});
            break;
        } else {
            reply = Json{{"ok", false}, {"error", "unknown op: " + op}};
        }
        say(Json{{"reply", reply}});
    }
    server.stop();
    return 0;
}
