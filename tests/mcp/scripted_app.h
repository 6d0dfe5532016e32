#pragma once

// An application without a display whose windows answer "mcp:call" from a
// script, through the real mcp_tool_result command. Used by the server tests
// and by the test host that the MCP SDK client talks to.

#include "mcp/state.h"
#include "shell/command_registry.h"
#include "shell/window_release.h"
#include "support/composition.h"
#include "support/fake_app.h"

#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace zuno::mcp_testing {

using zuno::testing::FakeApp;

// How a scripted window answers calls:
//   echo          ok, result = {"window", "tool", "args"} as JSON text
//   nothing       ok without a result
//   fail          not ok, error "the tool failed on purpose"
//   fail_silent   not ok without an error
//   slow          echo after args.ms milliseconds
//   never         no answer at all
//   any other     not ok, error "unknown tool: " + name (as a window does)
// A silent window never answers; a relayed window hands its calls to a real page.
class ScriptedApp : public FakeApp {
public:
    ScriptedApp() : registry_(testing::all_commands()) { states().manage(state_); }
    // The runtime's tasks use this object's members: stop them first.
    ~ScriptedApp() override { runtime().stop(); }

    std::shared_ptr<McpState> mcp() const { return state_; }

    // The server sends "mcp:call" as text in its declared key order; a window
    // sees that text (a relayed one as it was sent) and answers from it.
    bool emit_to_serialized(const std::string& label, const std::string& event, std::string payload_json) override {
        std::string text = payload_json;
        if (!FakeApp::emit_to_serialized(label, event, std::move(payload_json))) return false;
        if (event == "mcp:call") receive_call(label, std::move(text));
        return true;
    }

    bool emit_to(const std::string& label, const std::string& event, const Json& payload) override {
        if (!FakeApp::emit_to(label, event, payload)) return false;
        if (event == "mcp:call") receive_call(label, payload.dump());
        return true;
    }

    // A window that receives calls but never runs its script.
    void set_silent(const std::string& label, bool silent) {
        std::lock_guard lock(mutex_);
        if (silent)
            silent_.insert(label);
        else
            silent_.erase(label);
    }

    // A window whose calls go to `relay` as the payload text (a real page
    // answers them) instead of the script.
    void set_relayed(const std::string& label, std::function<void(const std::string&, const std::string&)> relay) {
        std::lock_guard lock(mutex_);
        relayed_.insert(label);
        relay_ = std::move(relay);
    }

    // Calls a command as the window `label` and waits for its outcome.
    CommandOutcome invoke(const std::string& label, const std::string& command, Json args) {
        CommandCall call;
        call.name = command;
        call.args = std::move(args);
        call.caller = window_ref(label).value_or(WindowRef{label, 0});
        auto promise = std::make_shared<std::promise<CommandOutcome>>();
        auto future = promise->get_future();
        if (!registry_.dispatch(call, *this, [promise](CommandOutcome o) { promise->set_value(std::move(o)); })) {
            return CommandOutcome::fail(CommandRegistry::not_found_message(command));
        }
        return future.get();
    }

    CommandOutcome register_tools(const std::string& label, Json tools) {
        return invoke(label, "mcp_register_tools", Json{{"tools", std::move(tools)}});
    }

    // Destroys a window as the shell does: it disappears, then its release
    // steps run in their order.
    void destroy_window(const std::string& label) {
        auto ref = window_ref(label);
        remove_window(label);
        if (!ref) return;
        for (const auto& step : testing::all_release_steps()) step.run(*this, *ref);
    }

    static Json tool(const std::string& name, Json schema = Json{{"type", "object"}, {"properties", Json::object()}}) {
        return Json{{"name", name}, {"description", "scripted tool " + name}, {"inputSchema", std::move(schema)}};
    }

private:
    void receive_call(const std::string& label, std::string text) {
        std::lock_guard lock(mutex_);
        if (relayed_.count(label) && relay_) {
            relay_(label, text);
        } else if (!silent_.count(label)) {
            runtime().post_task([this, label, call = Json::parse(text)] { answer(label, call); });
        }
    }

    void answer(const std::string& label, const Json& call) {
        const std::string id = call.value("id", "");
        const std::string tool = call.value("tool", "");
        const Json args = call.value("args", Json::object());
        const Json echo{{"window", label}, {"tool", tool}, {"args", args}};
        if (tool == "echo") {
            reply(label, Json{{"id", id}, {"ok", true}, {"result", echo.dump()}});
        } else if (tool == "nothing") {
            reply(label, Json{{"id", id}, {"ok", true}});
        } else if (tool == "fail") {
            reply(label, Json{{"id", id}, {"ok", false}, {"error", "the tool failed on purpose"}});
        } else if (tool == "fail_silent") {
            reply(label, Json{{"id", id}, {"ok", false}});
        } else if (tool == "slow") {
            auto timer = std::make_shared<boost::asio::steady_timer>(runtime().io());
            timer->expires_after(std::chrono::milliseconds(args.value("ms", 100)));
            timer->async_wait([this, timer, label, id, echo](const boost::system::error_code&) {
                reply(label, Json{{"id", id}, {"ok", true}, {"result", echo.dump()}});
            });
        } else if (tool == "never") {
            // No answer.
        } else {
            reply(label, Json{{"id", id}, {"ok", false}, {"error", "unknown tool: " + tool}});
        }
    }

    void reply(const std::string& label, Json args) {
        CommandCall call;
        call.name = "mcp_tool_result";
        call.args = std::move(args);
        call.caller = window_ref(label).value_or(WindowRef{label, 0});
        registry_.dispatch(call, *this, [](CommandOutcome) {});
    }

    std::shared_ptr<McpState> state_ = std::make_shared<McpState>();
    CommandRegistry registry_;
    std::mutex mutex_;
    std::set<std::string> silent_;
    std::set<std::string> relayed_;
    std::function<void(const std::string&, const std::string&)> relay_;
};

}  // namespace zuno::mcp_testing
