// The agent bridge with a stand-in agent program (tools/fake_agent): exact
// command lines, line relay, a chatty child, cancel, availability with a time
// limit, and a window closed mid-turn.

#include "ai/agent_bridge.h"
#include "ai/agent_state.h"
#include "ai/child_process.h"
#include "ai/install.h"
#include "support/command_call.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace zuno {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeApp;

const std::string kFakeAgent = std::string(ZUNO_SOURCE_DIR) + "/tools/fake_agent/fake_agent.sh";
constexpr const char* kMcpUrl = "http://127.0.0.1:7337/mcp";

// Sets environment variables for one test and restores them after.
class ScopedEnv {
public:
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<std::string> recorded_args(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    std::string item;
    while (std::getline(in, item, '\0')) out.push_back(item);
    return out;
}

std::string read_file(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ai::AiSendArgs send_args(const std::string& json) { return ai::read_send_args(Json::parse(json)); }

// An application with the assistant commands and one window "main".
struct Bridge {
    FakeApp app;
    CommandRegistry commands;
    std::shared_ptr<ReleaseSteps> release = std::make_shared<ReleaseSteps>();
    std::shared_ptr<AiAgentState> state;

    explicit Bridge(AiTimings timings = {}) {
        install_ai(commands, *release);
        state = std::make_shared<AiAgentState>(kMcpUrl, ai::OriginPolicy({}, std::nullopt), timings);
        app.states().manage(state);
        app.add_window("main");
    }

    std::future<testing::CommandAnswer> send(const std::string& command, Json args, std::uint64_t channel = 1,
                                             const std::string& window = "main") {
        CommandCall call;
        call.name = command;
        call.args = Json{{"args", std::move(args)}, {"onEvent", "__CHANNEL__:" + std::to_string(channel)}};
        call.caller = app.window_ref(window).value_or(WindowRef{window, 0});
        return std::async(std::launch::async, [this, call] {
            return testing::dispatch_and_wait(commands, app, call, std::chrono::seconds(60));
        });
    }

    std::vector<Json> messages(const std::string& window = "main") const {
        std::vector<Json> out;
        for (auto& [id, m] : app.channel_messages(window)) out.push_back(m);
        return out;
    }

    // Waits until the channel carries a message of this kind.
    bool wait_kind(const std::string& kind, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& m : messages()) {
                if (m.value("kind", "") == kind) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

bool process_gone(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (::kill(pid, 0) != 0) return true;
        // A zombie waiting for its reaper has ended too.
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(AiAgentArgs, ReadsObjectsAndListsAndNamesTheMissingField) {
    auto a = send_args(R"({"requestId":"r","prompt":"p","model":"m","extra":1})");
    EXPECT_EQ(a.request_id, "r");
    EXPECT_EQ(a.model, "m");
    auto b = send_args(R"(["r","p",null,"T1",null,null,["a"],null,"m"])");
    EXPECT_EQ(b.resume_session_id, "T1");
    EXPECT_EQ(*b.allowed_tools, std::vector<std::string>{"a"});
    const std::pair<const char*, const char*> failures[] = {
        {R"({"requestId":"r"})", "missing field `prompt`"},
        {R"("text")", "invalid type: string \"text\", expected struct AiSendArgs"},
        {R"({"requestId":"r","prompt":5})", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& [json, message] : failures) {
        try {
            send_args(json);
            ADD_FAILURE() << json;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(AiAgentArgs, ClaudeCommandLinePutsTheMessageAfterTheEndOfOptions) {
    ScopedEnv env;
    env.set("ZUNO_CLAUDE_BIN", "/opt/claude");
    env.set("ANTHROPIC_API_KEY", "secret");
    env.set("TMPDIR", "/var/tmp");
    auto c = ai::claude_command(send_args(R"({"requestId":"r","prompt":"-rf hi","systemPrompt":"",
        "resumeSessionId":"S","model":"opus","allowedTools":["a","b"]})"),
                                kMcpUrl);
    EXPECT_EQ(c.program, "/opt/claude");
    EXPECT_THAT(c.args,
                ElementsAre("-p", "--output-format", "stream-json", "--verbose", "--mcp-config",
                            R"({"mcpServers":{"zuno":{"type":"http","url":"http://127.0.0.1:7337/mcp"}}})",
                            "--strict-mcp-config", "--permission-mode", "bypassPermissions", "--model", "opus",
                            "--append-system-prompt", "", "--resume", "S", "--allowedTools", "a,b", "--", "-rf hi"));
    EXPECT_EQ(c.cwd, "/var/tmp");
    for (const auto& e : *c.env) EXPECT_NE(e.rfind("ANTHROPIC_API_KEY=", 0), 0u) << e;

    auto bare = ai::claude_command(send_args(R"({"requestId":"r","prompt":"hi","allowedTools":[],
        "mcpServerName":"x","mcpUrl":"http://127.0.0.1:9/mcp","permissionMode":"plan"})"),
                                   kMcpUrl);
    EXPECT_THAT(bare.args, ElementsAre("-p", "--output-format", "stream-json", "--verbose", "--mcp-config",
                                       R"({"mcpServers":{"x":{"type":"http","url":"http://127.0.0.1:9/mcp"}}})",
                                       "--strict-mcp-config", "--permission-mode", "plan", "--", "hi"));
}

TEST(AiAgentArgs, CodexCommandLines) {
    ScopedEnv env;
    env.set("ZUNO_CODEX_BIN", "");
    env.set("OPENAI_API_KEY", "secret");
    auto resumed = ai::codex_command(send_args(R"({"requestId":"r","prompt":"hi","resumeSessionId":"T1","model":"m",
            "systemPrompt":"never again"})"),
                                     kMcpUrl);
    EXPECT_EQ(resumed.program, "");  // set, so used as it stands
    EXPECT_THAT(resumed.args,
                ElementsAre("exec", "resume", "--json", "--ignore-user-config", "--skip-git-repo-check", "-c",
                            "approval_policy=\"never\"", "-c", "mcp_servers.zuno.url=\"http://127.0.0.1:7337/mcp\"",
                            "--model", "m", "--", "T1", "hi"));
    for (const auto& e : *resumed.env) EXPECT_NE(e.rfind("OPENAI_API_KEY=", 0), 0u) << e;
    auto fresh = ai::codex_command(send_args(R"({"requestId":"r","prompt":"hi","systemPrompt":"SYS"})"), kMcpUrl);
    EXPECT_EQ(fresh.args.back(), "SYS\n\n---\n\nhi");
    EXPECT_EQ(fresh.args[fresh.args.size() - 2], "--");
    auto empty_system = ai::codex_command(send_args(R"({"requestId":"r","prompt":"hi","systemPrompt":""})"), kMcpUrl);
    EXPECT_EQ(empty_system.args.back(), "hi");
}

TEST(AiAgentArgs, ProgramNamesComeFromTheEnvironmentOnEveryCall) {
    ScopedEnv env;
    ::unsetenv("ZUNO_CLAUDE_BIN");
    EXPECT_EQ(ai::claude_bin(), "claude");
    env.set("ZUNO_CLAUDE_BIN", "/x/claude");
    EXPECT_EQ(ai::claude_bin(), "/x/claude");
    env.set("ZUNO_CODEX_BIN", "\xff\xfe");  // not valid UTF-8: not used
    EXPECT_EQ(ai::codex_bin(), "codex");
}

TEST(AiLineSplitter, SplitsWholeLinesAcrossPieces) {
    ai::LineSplitter s;
    std::vector<std::string> lines;
    auto take = [&](std::string_view l) { lines.emplace_back(l); };
    s.feed("ab", take);
    s.feed("c\r", take);
    s.feed("\n\nde", take);
    s.feed("f\n", take);
    s.feed("tail", take);
    s.finish(take);
    EXPECT_THAT(lines, ElementsAre("abc", "", "def", "tail"));
}

TEST(AiAgentTurn, RelaysLinesWithExactArgvAndEndsWithTheExitCode) {
    testing::TempDir dir;
    ScopedEnv env;
    const std::string record = (dir.path() / "args").string();
    env.set("ZUNO_CLAUDE_BIN", kFakeAgent);
    env.set("FAKE_AGENT_RECORD", record);
    env.set("FAKE_AGENT_MODE", "lines");
    env.set("ANTHROPIC_AUTH_TOKEN", "secret-token");
    env.set("TMPDIR", dir.path().string());
    Bridge bridge;
    auto answer = bridge.send("ai_claude_send", Json{{"requestId", "t1"}, {"prompt", "-p 'quoted' $(x)"}}).get();
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(answer.value, nullptr);

    const auto args = recorded_args(record);
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "--");
    EXPECT_EQ(args.back(), "-p 'quoted' $(x)");
    EXPECT_EQ(read_file(record + ".cwd"), std::filesystem::canonical(dir.path()).string() + "\n");
    EXPECT_EQ(read_file(record + ".env").find("ANTHROPIC_AUTH_TOKEN"), std::string::npos);

    const auto messages = bridge.messages();
    std::vector<Json> out, err;
    for (const auto& m : messages) (m["kind"] == "stderr" ? err : out).push_back(m);
    EXPECT_THAT(out, ElementsAre(Json::parse(R"({"kind":"event","line":{"type":"system","subtype":"init",
                                     "session_id":"S1"}})"),
                                 Json::parse(R"({"kind":"event","line":{"type":"result"}})"),
                                 Json::parse(R"({"kind":"done","ok":false,"code":3})")))
        << Json(messages).dump();
    // "hello" is a standard-output line that is not JSON; standard error keeps its empty line.
    EXPECT_THAT(err, ElementsAre(Json::parse(R"({"kind":"stderr","text":"hello"})"),
                                 Json::parse(R"({"kind":"stderr","text":"warn: slow"})"),
                                 Json::parse(R"({"kind":"stderr","text":""})")));
    EXPECT_EQ(bridge.state->running_turns(), 0u);
}

TEST(AiAgentTurn, ChannelMessagesKeepKindAsTheirFirstKey) {
    std::vector<std::string> texts;
    ai::EventSink sink = [&](const OrderedJson& m) { texts.push_back(m.dump()); };
    sink(ai::done_message(true, 0));
    sink(ai::chunk_message("x"));
    EXPECT_THAT(texts, ElementsAre(R"({"kind":"done","ok":true,"code":0})", R"({"kind":"chunk","text":"x"})"));
}

TEST(AiAgentTurn, DrainsTenMegabytesOfStandardErrorWithoutBlocking) {
    ScopedEnv env;
    env.set("ZUNO_CODEX_BIN", kFakeAgent);
    env.set("FAKE_AGENT_MODE", "chatty");
    Bridge bridge;
    auto answer = bridge.send("ai_codex_send", Json{{"requestId", "c1"}, {"prompt", "hi"}}).get();
    ASSERT_FALSE(answer.error) << *answer.error;
    std::size_t err_bytes = 0;
    Json done;
    for (const auto& m : bridge.messages()) {
        if (m["kind"] == "stderr") err_bytes += m["text"].get<std::string>().size();
        if (m["kind"] == "done") done = m;
    }
    EXPECT_EQ(err_bytes, 10u * 1024 * 1024);
    EXPECT_EQ(done, Json::parse(R"({"kind":"done","ok":true,"code":0})"));
}

TEST(AiAgentTurn, KilledBySignalEndsWithoutCode) {
    ScopedEnv env;
    env.set("ZUNO_CLAUDE_BIN", kFakeAgent);
    env.set("FAKE_AGENT_MODE", "signal");
    Bridge bridge;
    auto answer = bridge.send("ai_claude_send", Json{{"requestId", "s1"}, {"prompt", "hi"}}).get();
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(bridge.messages().back(), Json::parse(R"({"kind":"done","ok":false,"code":null})"));
}

TEST(AiAgentTurn, MissingProgramFailsTheCommandWithoutMessages) {
    ScopedEnv env;
    env.set("ZUNO_CLAUDE_BIN", "/nonexistent/claude");
    Bridge bridge;
    auto answer = bridge.send("ai_claude_send", Json{{"requestId", "m1"}, {"prompt", "hi"}}).get();
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(*answer.error, "failed to spawn '/nonexistent/claude': No such file or directory");
    EXPECT_TRUE(bridge.messages().empty());
    auto bad = bridge.send("ai_claude_send", Json{{"requestId", "m2"}}).get();
    ASSERT_TRUE(bad.error);
    EXPECT_THAT(*bad.error, ::testing::EndsWith("missing field `prompt`"));
}

TEST(AiAgentTurn, CancelKillsTheProcessGroupAndEndsTheTurn) {
    testing::TempDir dir;
    ScopedEnv env;
    const std::string record = (dir.path() / "args").string();
    env.set("ZUNO_CLAUDE_BIN", kFakeAgent);
    env.set("FAKE_AGENT_RECORD", record);
    env.set("FAKE_AGENT_MODE", "group");
    Bridge bridge;
    auto pending = bridge.send("ai_claude_send", Json{{"requestId", "g1"}, {"prompt", "hi"}});
    ASSERT_TRUE(bridge.wait_kind("event"));
    const pid_t grandchild = std::stoi(read_file(record + ".grandchild"));
    // An unknown id changes nothing; the other tool's cancel reaches the turn too.
    EXPECT_FALSE(testing::call_command(bridge.commands, bridge.app, "ai_claude_cancel", {{"requestId", "zz"}}).error);
    EXPECT_EQ(bridge.state->running_turns(), 1u);
    EXPECT_FALSE(testing::call_command(bridge.commands, bridge.app, "ai_codex_cancel", {{"requestId", "g1"}}).error);
    auto answer = pending.get();
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(bridge.messages().back(), Json::parse(R"({"kind":"done","ok":false,"code":null})"));
    EXPECT_TRUE(process_gone(grandchild));
    EXPECT_EQ(bridge.state->running_turns(), 0u);
}

TEST(AiAgentTurn, ClosingTheWindowEndsItsTurn) {
    ScopedEnv env;
    env.set("ZUNO_CLAUDE_BIN", kFakeAgent);
    env.set("FAKE_AGENT_MODE", "hang");
    Bridge bridge;
    bridge.app.add_window("other");
    auto mine = bridge.send("ai_claude_send", Json{{"requestId", "w1"}, {"prompt", "hi"}});
    auto theirs = bridge.send("ai_claude_send", Json{{"requestId", "w2"}, {"prompt", "hi"}}, 2, "other");
    ASSERT_TRUE(bridge.wait_kind("event"));
    while (bridge.state->running_turns() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const WindowRef closed = *bridge.app.window_ref("main");
    bridge.app.remove_window("main");
    for (const auto& step : bridge.release->ordered()) step.run(bridge.app, closed);
    EXPECT_FALSE(mine.get().error);
    EXPECT_EQ(bridge.state->running_turns(), 1u);  // the other window's turn runs on
    ai::cancel_request(*bridge.state, "w2");
    EXPECT_FALSE(theirs.get().error);
}

TEST(AiAgentAvailability, VersionCheckWithTimeLimit) {
    ScopedEnv env;
    env.set("ZUNO_CLAUDE_BIN", kFakeAgent);
    env.set("ZUNO_CODEX_BIN", "/nonexistent/codex");
    Bridge bridge(AiTimings{std::chrono::milliseconds(300), {}});
    const std::pair<const char*, bool> cases[] = {{"ok", true}, {"fail", false}, {"hang", false}};
    for (const auto& [mode, expected] : cases) {
        env.set("FAKE_AGENT_VERSION", mode);
        const auto start = std::chrono::steady_clock::now();
        auto answer = testing::call_command(bridge.commands, bridge.app, "ai_claude_available");
        ASSERT_FALSE(answer.error);
        EXPECT_EQ(answer.value, expected) << mode;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << mode;
    }
    EXPECT_EQ(testing::call_command(bridge.commands, bridge.app, "ai_codex_available").value, false);
}

}  // namespace
}  // namespace zuno
