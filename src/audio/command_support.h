#pragma once

// What the audio, signal and sweep commands share: plain bodies, the "None"
// of optional values in log lines, and work handed to a blocking worker.

#include "shell/command_registry.h"
#include "shell/runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zuno {

// A command body answering with the Json that `Body` returns.
template <Json (*Body)(CommandContext&)>
SyncBody json_body() {
    return [](CommandContext& ctx) -> std::variant<Json, Bytes> { return Body(ctx); };
}

// An optional text as the log lines print it: the value, or "None".
inline std::string value_or_none(const std::optional<std::string>& value) { return value ? *value : "None"; }

// Runs `work` on a blocking worker and answers with what it returns. A
// CommandError it throws is the answer's failure text; any other failure of
// the work or of handing it over answers `task_failed` and the reason.
inline void answer_from_blocking_worker(AppHandle& app, Reply reply, std::string task_failed,
                                        std::function<Json()> work) {
    try {
        app.runtime().post_blocking([reply, task_failed, work = std::move(work)] {
            try {
                reply.ok(work());
            } catch (const CommandError& e) {
                reply.fail(e.what());
            } catch (const std::exception& e) {
                reply.fail(task_failed + e.what());
            }
        });
    } catch (const std::exception& e) {
        reply.fail(task_failed + e.what());
    }
}

}  // namespace zuno
