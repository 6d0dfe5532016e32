#pragma once

#include "shell/command_registry.h"
#include "support/fake_app.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace zuno::testing {

// What a command answered: a failure text, a JSON value or raw bytes.
struct CommandAnswer {
    std::optional<std::string> error;
    Json value;
    Bytes bytes;
    std::string text;  // the answer as sent, for records written in declared key order
    bool is_bytes = false;
};

// Dispatches a call the way the shell does and waits for its answer; an
// unknown name answers the shell's not-found text.
inline CommandAnswer dispatch_and_wait(const CommandRegistry& registry, AppHandle& app, const CommandCall& call,
                                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto done = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = done->get_future();
    const bool found = registry.dispatch(call, app, [done](CommandOutcome outcome) {
        CommandAnswer a;
        a.error = outcome.error;
        if (auto* bytes = std::get_if<Bytes>(&outcome.value)) {
            a.bytes = std::move(*bytes);
            a.is_bytes = true;
        } else if (auto* text = std::get_if<SerializedJson>(&outcome.value)) {
            a.text = text->text;
            a.value = Json::parse(text->text);
        } else {
            a.value = std::move(std::get<Json>(outcome.value));
        }
        done->set_value(std::move(a));
    });
    if (!found) return CommandAnswer{CommandRegistry::not_found_message(call.name), nullptr, {}, {}, false};
    if (answer.wait_for(limit) != std::future_status::ready) {
        return CommandAnswer{"test: no answer in time", nullptr, {}, {}, false};
    }
    return answer.get();
}

// Calls a registered command from window `label` and waits for its answer.
inline CommandAnswer call_command(const CommandRegistry& registry, FakeApp& app, const std::string& name,
                                  Json args = Json::object(), const std::string& label = "main") {
    CommandCall call;
    call.name = name;
    call.args = std::move(args);
    call.caller = app.window_ref(label).value_or(WindowRef{label, 0});
    return dispatch_and_wait(registry, app, call);
}

}  // namespace zuno::testing
