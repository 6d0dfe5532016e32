// The setup step against a display-less application handle: the branch taken
// when the connection state cannot be built, and the fixed log levels.
#include "app/startup.h"
#include "audio/state.h"
#include "mcp/state.h"
#include "shell/logging.h"
#include "signal/state.h"
#include "support/command_call.h"
#include "support/composition.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace zuno {
namespace {

// Collects what one module's logger writes, at the level its target is given.
class LogCapture {
public:
    // Adds a sink to the logger registered under the target's name, so the code under test writes
    // into it without knowing. The logger's level is left alone, which makes the captured text
    // show what really passes its filter.
    explicit LogCapture(const std::string& target) : logger_(logging::get(target)) {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        // Each line becomes the level name, a space and the message, such as "info Audio state
        // initialized"; the searches in the tests rely on this form.
        sink_->set_pattern("%l %v");
        logger_->sinks().push_back(sink_);
    }
    // The logger outlives this object, and the sink refers to out_, so the sink must be taken off
    // again before the stream is destroyed.
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    // Returns everything logged since construction, not just what is new since the last call.
    std::string text() {
        logger_->flush();
        return out_.str();
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST(Startup, WithoutAConnectionStateTheRestStillComesUp) {
    LogCapture log("app_lib::setup");
    testing::FakeApp app;
    const Composition parts = compose();
    SetupHooks hooks;
    // Stands in for the step that builds the connection state and makes it throw, so the test
    // needs no Bluetooth adapter. run_setup must log the error and carry on.
    hooks.connection_state = [](AppHandle&, LinkPlugins) -> std::shared_ptr<ConnectionState> {
        throw std::runtime_error("no access to the Bluetooth adapter");
    };
    McpServerOptions mcp;
    mcp.port = 0;  // never the user's instance's port
    hooks.mcp_server = mcp;
    run_setup(app, parts, hooks);

    const std::string text = log.text();
    EXPECT_NE(text.find("error Failed to initialize connection state: no access to the Bluetooth adapter"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Connection state initialized successfully"), std::string::npos) << text;
    // Every later step ran, in order.
    size_t at = 0;
    for (const char* line : {"Audio state initialized", "Signal state initialized", "Time alignment state initialized",
                             "MCP bridge initialized", "AI agent state initialized"}) {
        // Each search starts at the previous match, so a message logged too early is not found and
        // counts as missing. The check is fatal because a failed search leaves no position to go
        // on from.
        const size_t next = text.find(std::string("info ") + line, at);
        ASSERT_NE(next, std::string::npos) << line << " missing or out of order:\n" << text;
        at = next;
    }
    EXPECT_FALSE(app.states().try_get<ConnectionState>());
    EXPECT_TRUE(app.states().try_get<AudioState>());
    EXPECT_TRUE(app.states().try_get<SignalState>());
    EXPECT_TRUE(app.states().try_get<McpState>());

    // Link commands answer with the missing-state error; audio commands work.
    auto listed = testing::call_command(parts.commands, app, "list_devices", Json::object(), "main");
    // Fatal, because the next line reads the error text, which exists only if the command failed.
    ASSERT_TRUE(listed.error.has_value());
    EXPECT_NE(listed.error->find("ConnectionState"), std::string::npos) << *listed.error;
    auto active = testing::call_command(parts.commands, app, "is_audio_active", Json::object(), "main");
    EXPECT_FALSE(active.error.has_value()) << *active.error;
}

TEST(Startup, LogLevelsAreFixedPerTarget) {
    struct Case {
        std::string target;
        spdlog::level::level_enum level;
    };
    const Case cases[] = {
        {"app_lib::sweep_engine", spdlog::level::debug},    {logging::kWindowingTarget, spdlog::level::warn},
        {logging::kIoEventTarget, spdlog::level::warn},     {"app_lib::setup", spdlog::level::info},
        {"app_lib::window_lifecycle", spdlog::level::info},
    };
    // Each target is checked twice: the level looked up for it, and what its real logger lets
    // through when probed.
    for (const auto& c : cases) {
        EXPECT_EQ(logging::level_for(c.target), c.level) << c.target;
        // What the module's logger lets through.
        LogCapture log(c.target);
        auto logger = logging::get(c.target);
        logger->debug("probe debug");
        logger->info("probe info");
        logger->warn("probe warn");
        const std::string text = log.text();
        // A logger passes messages at or above its level. At warn neither the debug nor the info
        // probe may appear; at info only the debug probe is dropped.
        EXPECT_EQ(text.find("probe debug") != std::string::npos, c.level <= spdlog::level::debug) << c.target;
        EXPECT_EQ(text.find("probe info") != std::string::npos, c.level <= spdlog::level::info) << c.target;
        // No level in the table is above warn, so this probe must get through for every target.
        EXPECT_NE(text.find("probe warn"), std::string::npos) << c.target;
    }
}

}  // namespace
}  // namespace zuno
