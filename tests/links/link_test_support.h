#pragma once

// Helpers of the link and file tests: calling an installed command as a page
// would, and capturing a module's log lines.

#include "base/command_error.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "support/command_call.h"
#include "support/composition.h"
#include "support/fake_app.h"

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zuno::testing {

using CallOutcome = CommandAnswer;

// Runs an installed command for `caller` and waits for its answer.
inline CallOutcome invoke_command(FakeApp& app, const std::string& name, Json args, const WindowRef& caller,
                                  std::optional<RawBody> raw = std::nullopt,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    static const CommandRegistry registry = testing::all_commands();
    CommandCall call;
    call.name = name;
    call.args = std::move(args);
    call.raw = std::move(raw);
    call.caller = caller;
    return dispatch_and_wait(registry, app, call, limit);
}

// The CommandError text fn throws, or "(no error)".
inline std::string command_error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const CommandError& e) {
        return e.what();
    }
    return "(no error)";
}

// Waits until pred() holds or the time is up; the last value of pred().
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// Collects the lines one module logs while it lives (at debug level and up).
class LogCapture {
public:
    explicit LogCapture(const std::string& target)
        : logger_(logging::get(target)),
          sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)),
          level_(logger_->level()) {
        sink_->set_pattern("%v");
        logger_->sinks().push_back(sink_);
        logger_->set_level(spdlog::level::debug);
    }
    // A link's reader thread may still be logging while the capture goes away, and
    // the logger's sink list is not safe to change under it: the sink stays in the
    // list (it shares ownership) and only stops taking lines.
    ~LogCapture() {
        sink_->set_level(spdlog::level::off);
        logger_->set_level(level_);
    }
    std::vector<std::string> lines() const { return sink_->last_formatted(); }
    std::size_t count_containing(const std::string& text) const {
        auto all = lines();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum level_;
};

}  // namespace zuno::testing
