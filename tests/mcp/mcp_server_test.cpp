/*
 * Runs a real McpServer on a loopback port and talks HTTP to it, while a ScriptedApp plays the
 * windows that host the tools. A tools/call goes from the HTTP client through the server to the
 * host window as an mcp:call event; the window's mcp_tool_result command completes the pending
 * entry in the shared inner state, and with it the HTTP answer. Fixture tests that need other
 * limits call start again, which replaces the server and ends its sessions. Where threads are
 * involved, tests wait for an event or poll until a deadline.
 */
#include "mcp/http_client.h"
#include "mcp/log_capture.h"
#include "mcp/scripted_app.h"
#include "mcp/server.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <future>
#include <regex>
#include <thread>

namespace zuno::mcp_testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Holds the app and a running server. Members are destroyed in reverse order, so server_ goes
// before the app_ it was built with; keep app_ declared first.
class McpServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free one, so test processes running side by side do not
    // collide, and the number is known only after start(). A test with its own options calls this
    // a second time after SetUp; port_ then refers to the new server, and session ids from the old
    // one are worthless.
    void start(McpServerOptions options = {}) {
        options.port = 0;
        // The new server is constructed before the assignment destroys the old one, so for a
        // moment both share the same inner state. It is started only after the old one is gone.
        server_ = std::make_unique<McpServer>(app_, app_.mcp()->inner, options);
        server_->start();
        port_ = server_->port();
        ASSERT_NE(port_, 0);
    }
    void SetUp() override { start(); }

    HttpReply post(const Json& body, const std::optional<std::string>& session = std::nullopt,
                   std::map<std::string, std::string> headers = {}) {
        HttpRequestSpec spec;
        spec.body = body.dump();
        spec.headers = std::move(headers);
        // Set after the headers are taken over, so the session argument wins over an
        // Mcp-Session-Id passed among them.
        if (session) spec.headers["Mcp-Session-Id"] = *session;
        return http_request(port_, spec);
    }

    // Does the whole handshake: initialize, then the initialized notification under the new id.
    // That notification is also the session's first use, which keeps it from being the first to
    // give way when the session table is full.
    std::string initialize(const std::string& version = "2025-11-25") {
        auto reply = post(request("initialize", Json{{"protocolVersion", version},
                                                     {"capabilities", Json::object()},
                                                     {"clientInfo", {{"name", "test"}, {"version", "1"}}}}));
        // The ASSERT macros need a function returning void, so failures are only recorded here and
        // an empty id is returned when the header is missing.
        EXPECT_EQ(reply.status, 200) << reply.body;
        auto id = reply.header("mcp-session-id");
        EXPECT_TRUE(id);
        post(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, id);
        return id.value_or("");
    }

    static Json request(const std::string& method, Json params = Json::object(), Json id = 1) {
        return Json{{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", method}, {"params", std::move(params)}};
    }

    // Sends one tools/call and returns its JSON-RPC answer, blocking until the answer is there.
    // Without event_stream the Accept header names application/json alone, which makes the server
    // reply with a plain body; otherwise it replies with an event stream. The request id is 7 and
    // not the default 1, so a test can see that the answer carries the id it was sent.
    Json call(const std::string& session, const std::string& tool, std::optional<Json> args = std::nullopt,
              bool event_stream = true) {
        Json params{{"name", tool}};
        if (args) params["arguments"] = *args;
        std::map<std::string, std::string> headers;
        if (!event_stream) headers["Accept"] = "application/json";
        auto reply = post(request("tools/call", params, 7), session, headers);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.is_event_stream(), event_stream);
        return reply.message();
    }

    // Adds the window only when it is missing. A second call for a live window therefore acts like
    // a page reload, and a call after destroy_window opens the label anew. A failed ASSERT in here
    // leaves only this helper, not the calling test.
    void register_tools(const std::string& label, Json tools = Json::array({ScriptedApp::tool("echo")})) {
        if (!app_.window_exists(label)) app_.add_window(label);
        auto outcome = app_.register_tools(label, std::move(tools));
        ASSERT_FALSE(outcome.error) << *outcome.error;
    }

    // Only for answers with a result; an error answer has no such path.
    static std::string text_of(const Json& answer) { return answer["result"]["content"][0]["text"]; }

    ScriptedApp app_;
    std::unique_ptr<McpServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(McpServerTest, InitializeOpensASession) {
    auto reply = post(request("initialize", Json{{"protocolVersion", "2025-11-25"},
                                                 {"capabilities", Json::object()},
                                                 {"clientInfo", {{"name", "t"}, {"version", "1"}}}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    const auto id = reply.header("mcp-session-id");
    ASSERT_TRUE(id);
    // The form of a random (version 4) UUID in lower case: the third group starts with 4, the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(
        std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    const Json answer = reply.message();
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["result"]["protocolVersion"], "2025-11-25");
    EXPECT_EQ(answer["result"]["capabilities"], Json::parse(R"({"tools":{}})"));
    EXPECT_EQ(answer["result"]["instructions"], mcp::kInstructions);
    EXPECT_EQ(server_->session_count(), 1u);
    // A second initialize opens another session.
    EXPECT_NE(initialize(), *id);
    EXPECT_EQ(server_->session_count(), 2u);
}

TEST_F(McpServerTest, AnOlderVersionThatTheServerSpeaksIsKept) {
    for (const std::string version : {"2025-06-18", "2025-03-26"}) {
        auto reply = post(request("initialize", Json{{"protocolVersion", version}, {"capabilities", Json::object()}}));
        EXPECT_EQ(reply.message()["result"]["protocolVersion"], version);
    }
    auto reply = post(request("initialize", Json{{"protocolVersion", "2024-11-05"}}));
    EXPECT_EQ(reply.message()["result"]["protocolVersion"], "2025-11-25");
}

TEST_F(McpServerTest, ForeignHostOrOriginIsRefusedOnEveryMethod) {
    register_tools("main");
    const std::string session = initialize();
    struct Case {
        std::string method;
        std::map<std::string, std::string> headers;
    };
    // The body is a complete call to a hosted tool under a valid session. If the header check let
    // it through, an mcp:call event would show it, so the 403 alone does not have to carry the
    // proof.
    const std::string call_body = request("tools/call", Json{{"name", "echo"}}).dump();
    const Case cases[] = {
        {"POST", {{"Host", "evil.example:" + std::to_string(port_)}}},
        {"POST", {{"Origin", "http://evil.example"}}},
        {"POST", {{"Origin", "null"}}},
        {"POST", {{"Host", "127.0.0.1:1"}}},
        {"GET", {{"Origin", "https://attacker.test"}}},
        {"DELETE", {{"Host", "rebind.attacker.test:" + std::to_string(port_)}}},
    };
    for (auto c : cases) {
        HttpRequestSpec spec;
        spec.method = c.method;
        spec.headers = c.headers;
        spec.headers["Mcp-Session-Id"] = session;
        // Only POST carries a message; GET and DELETE have to be refused on their headers alone.
        if (c.method == "POST") spec.body = call_body;
        const auto reply = http_request(port_, spec);
        EXPECT_EQ(reply.status, 403) << c.method;
        EXPECT_THAT(reply.body, HasSubstr("Forbidden"));
    }
    // Nothing reached the window, and the session survived.
    EXPECT_TRUE(app_.emitted("mcp:call").empty());
    EXPECT_EQ(post(request("ping"), session).status, 200);
    // Loopback origins of local pages are fine.
    EXPECT_EQ(post(request("ping"), session, {{"Origin", "http://localhost:5173"}}).status, 200);
    EXPECT_EQ(post(request("ping"), session, {{"Host", "localhost:" + std::to_string(port_)}}).status, 200);
}

TEST_F(McpServerTest, SessionRules) {
    // Without a session id, only initialize is served.
    auto reply = post(request("tools/list"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_THAT(reply.body, HasSubstr("Mcp-Session-Id"));
    // A missing id is 400, but an unknown one is 404, which in MCP tells a client that its session
    // has ended and that it has to initialize again.
    reply = post(request("tools/list"), "no-such-session");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.message()["error"]["code"], mcp::rpc::kSessionNotFound);

    const std::string session = initialize();
    // initialize inside a session is refused.
    reply = post(request("initialize", Json{{"protocolVersion", "2025-11-25"}}), session);
    EXPECT_EQ(reply.status, 400);

    // The request has a valid session and a fitting Accept header, so the method is the only
    // reason left for the refusal: the server offers no stream of its own.
    HttpRequestSpec get;
    get.method = "GET";
    get.headers["Mcp-Session-Id"] = session;
    get.headers["Accept"] = "text/event-stream";
    reply = http_request(port_, get);
    EXPECT_EQ(reply.status, 405);
    EXPECT_EQ(reply.header("allow"), "POST, DELETE");

    // One request in three stages: 400 without a session id, 200 when it closes the session, and
    // 404 once the session is gone. The ping afterwards shows that POST sees the closed session in
    // the same way.
    HttpRequestSpec del;
    del.method = "DELETE";
    reply = http_request(port_, del);
    EXPECT_EQ(reply.status, 400);
    del.headers["Mcp-Session-Id"] = session;
    EXPECT_EQ(http_request(port_, del).status, 200);
    EXPECT_EQ(http_request(port_, del).status, 404);
    EXPECT_EQ(post(request("ping"), session).status, 404);
}

// Neither notifications nor responses have a JSON-RPC answer, so HTTP confirms them with 202 and
// an empty body. No request 3 is running here: a cancellation that finds nothing is accepted all
// the same, since the call may have ended while it was on its way.
TEST_F(McpServerTest, MessagesWithoutAnAnswerGet202) {
    const std::string session = initialize();
    auto reply =
        post(Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 3}}}}, session);
    EXPECT_EQ(reply.status, 202);
    EXPECT_TRUE(reply.body.empty());
    reply = post(Json{{"jsonrpc", "2.0"}, {"id", 5}, {"result", Json::object()}}, session);
    EXPECT_EQ(reply.status, 202);
}

TEST_F(McpServerTest, DeeplyNestedMessagesAreRefusedAndTheServerLivesOn) {
    // With a window hosting the tools, the arguments would be copied and sent on.
    register_tools("main");
    const std::string session = initialize();
    // Builds 100,000 opening brackets and as many closing ones, so the text is well formed and
    // only its depth is at fault. Recursive reading, copying or freeing of such a value could use
    // up the stack, which is why the message has to be refused at 256 levels, before a value of
    // that depth exists.
    std::string args;
    for (int i = 0; i < 100'000; ++i) args += '[';
    args += std::string(100'000, ']');
    HttpRequestSpec spec;
    spec.headers["Mcp-Session-Id"] = session;
    spec.body =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"x":)" + args + "}}}";
    auto reply = http_request(port_, spec);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.message()["error"]["code"], mcp::rpc::kParseError);
    EXPECT_THAT(reply.message()["error"]["message"].get<std::string>(), HasSubstr("deeper than 256 levels"));
    // Within the limit the message is read as usual.
    EXPECT_EQ(post(request("ping", Json::object(), "p1"), session).message()["result"], Json::object());
}

TEST_F(McpServerTest, PingUnknownMethodsAndBadBodies) {
    const std::string session = initialize();
    EXPECT_EQ(post(request("ping", Json::object(), "p1"), session).message(),
              Json::parse(R"({"jsonrpc":"2.0","id":"p1","result":{}})"));
    auto answer = post(request("resources/list"), session).message();
    EXPECT_EQ(answer["error"]["code"], mcp::rpc::kMethodNotFound);

    HttpRequestSpec spec;
    spec.headers["Mcp-Session-Id"] = session;
    spec.body = "{not json";
    auto reply = http_request(port_, spec);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.message()["error"]["code"], mcp::rpc::kParseError);

    // Both texts parse as JSON but form no message: the first has neither method nor result, the
    // second a number as its method. That gives kInvalidRequest, where broken JSON above gave
    // kParseError.
    for (const char* invalid : {R"({"jsonrpc":"2.0","id":1})", R"({"jsonrpc":"2.0","id":1,"method":7})"}) {
        spec.body = invalid;
        reply = http_request(port_, spec);
        EXPECT_EQ(reply.status, 400) << invalid;
        EXPECT_EQ(reply.message()["error"]["code"], mcp::rpc::kInvalidRequest) << invalid;
    }
    // Without a session, too.
    HttpRequestSpec no_session;
    no_session.body = R"({"jsonrpc":"2.0","id":1,"method":["initialize"]})";
    EXPECT_EQ(http_request(port_, no_session).status, 400);

    // From here on spec is changed step by step. Each step repairs the header that the one before
    // had spoiled, so a status can be put down to a single cause; keep that order when adding a
    // step.
    spec.body = request("ping").dump();
    spec.headers["Content-Type"] = "text/plain";
    EXPECT_EQ(http_request(port_, spec).status, 415);
    spec.headers["Content-Type"] = "application/json";
    spec.headers["Accept"] = "text/html";
    EXPECT_EQ(http_request(port_, spec).status, 406);
    spec.headers["Accept"] = "application/json, text/event-stream";
    spec.headers["MCP-Protocol-Version"] = "1999-01-01";
    EXPECT_EQ(http_request(port_, spec).status, 400);
    // The session was opened with 2025-11-25, yet this header passes: it has to name a version the
    // server speaks, not the one that was negotiated.
    spec.headers["MCP-Protocol-Version"] = "2025-06-18";
    EXPECT_EQ(http_request(port_, spec).status, 200);
}

TEST_F(McpServerTest, BatchesOnlyWhereTheVersionHasThem) {
    register_tools("main");
    // Four messages but three answers, because the notification leaves no entry. The answers are
    // expected in request order, although the tool call has to wait for a window.
    const Json batch = Json::array({request("ping", Json::object(), 1), request("tools/list", Json::object(), 2),
                                    Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
                                    request("tools/call", Json{{"name", "echo"}}, 3)});
    const std::string old_session = initialize("2025-03-26");
    auto reply = post(batch, old_session);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answers = reply.message();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0]["id"], 1);
    EXPECT_EQ(answers[1]["result"]["tools"][0]["name"], "echo");
    EXPECT_EQ(answers[2]["result"]["isError"], false);
    // With nothing but notifications there is nothing to answer, so the reply is 202 and not an
    // empty array.
    EXPECT_EQ(
        post(Json::array({Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}}), old_session).status,
        202);

    const std::string new_session = initialize("2025-11-25");
    EXPECT_EQ(post(batch, new_session).status, 400);
}

TEST_F(McpServerTest, ToolListInRegistrationOrder) {
    const std::string session = initialize();
    EXPECT_EQ(post(request("tools/list"), session).message()["result"], Json::parse(R"({"tools":[]})"));
    // The names are out of alphabetical order on purpose, so sorting the list would show. The
    // middle tool's string schema is stored as given and replaced only when the list is sent.
    register_tools("main", Json::array({ScriptedApp::tool("zeta"), ScriptedApp::tool("alpha", "a string schema"),
                                        ScriptedApp::tool("mid")}));
    const Json tools = post(request("tools/list", Json{{"cursor", "ignored"}}), session).message()["result"]["tools"];
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0]["name"], "zeta");
    EXPECT_EQ(tools[1]["name"], "alpha");
    EXPECT_EQ(tools[1]["inputSchema"], (Json{{"type", "object"}}));
    EXPECT_EQ(tools[2]["name"], "mid");
    // Just name, description and inputSchema.
    EXPECT_EQ(tools[0].size(), 3u);

    // A broken lock in the state has to come back as a JSON-RPC internal error with the lock's own
    // text, instead of ending the connection or the server.
    app_.mcp()->inner->poison_tools_for_testing();
    const Json answer = post(request("tools/list"), session).message();
    EXPECT_EQ(answer["error"]["code"], -32603);
    EXPECT_EQ(answer["error"]["message"], "tools lock poisoned");
}

// Without a host the request itself fails, so this is a JSON-RPC error and not a tool result with
// isError. The failed calls must leave no entry behind, or the pending table would grow with each
// try.
TEST_F(McpServerTest, CallWithoutAHostWindow) {
    const std::string session = initialize();
    for (bool stream : {true, false}) {
        const Json answer = call(session, "echo", std::nullopt, stream);
        EXPECT_EQ(answer["error"]["code"], -32603);
        EXPECT_EQ(answer["error"]["message"], "no window is hosting the MCP tools (open a device session first)");
        EXPECT_FALSE(answer["error"].contains("data"));
    }
    EXPECT_EQ(app_.mcp()->inner->pending_count(), 0u);
}

TEST_F(McpServerTest, CallResultsTable) {
    register_tools("main");
    const std::string session = initialize();
    struct Case {
        std::string tool;
        std::string text;
        bool is_error;
    };
    const Case cases[] = {
        {"nothing", "null", false},
        {"fail", "the tool failed on purpose", true},
        {"fail_silent", "tool failed", true},
        // Not registered: forwarded anyway, the window's answer decides.
        {"not_registered", "unknown tool: not_registered", true},
    };
    // How the answer is transported must not change its content, so each row runs once as an event
    // stream and once as plain JSON.
    for (bool stream : {true, false}) {
        for (const auto& c : cases) {
            const Json answer = call(session, c.tool, std::nullopt, stream);
            EXPECT_EQ(text_of(answer), c.text) << c.tool;
            EXPECT_EQ(answer["result"]["isError"], c.is_error) << c.tool;
            EXPECT_EQ(answer["id"], 7);
        }
    }
}

TEST_F(McpServerTest, AnswerTextThatIsNotUtf8IsStillDelivered) {
    register_tools("main");
    // A silent window gives no answer of its own, which leaves it to the test to supply one with
    // these bytes.
    app_.set_silent("main", true);
    const std::string session = initialize();
    for (bool stream : {true, false}) {
        // Taken before the call starts: waiting for before + 1 events then finds this round's
        // call, where a fixed count would be met at once in the second round by the first round's
        // event.
        const size_t before = app_.emitted("mcp:call").size();
        // The call blocks until it is answered, so it runs on its own thread while this one plays
        // the window.
        auto pending = std::async(std::launch::async, [&] { return call(session, "echo", std::nullopt, stream); });
        ASSERT_TRUE(app_.wait_for("mcp:call", before + 1, std::chrono::seconds(10)));
        const std::string id = app_.emitted("mcp:call").back().payload["id"];
        ASSERT_FALSE(app_.invoke("main", "mcp_tool_result",
                                 Json{{"id", id}, {"ok", true}, {"result", std::string("caf\xC3 \xFF")}})
                         .error);
        const Json answer = pending.get();
        // C3 announces a two-byte character that the space breaks off, and FF does not occur in
        // UTF-8 at all. Each becomes one U+FFFD, EF BF BD in bytes, and the text around them is
        // kept.
        EXPECT_EQ(answer["result"]["content"][0]["text"], "caf\xEF\xBF\xBD \xEF\xBF\xBD");
    }
}

TEST_F(McpServerTest, CallEventCarriesIdToolAndArgs) {
    register_tools("main");
    const std::string session = initialize();
    const Json answer = call(session, "echo");
    // Omitted arguments reach the window as an empty object, just as the event below shows them.
    EXPECT_EQ(Json::parse(text_of(answer)), Json::parse(R"({"window":"main","tool":"echo","args":{}})"));
    call(session, "echo", Json{{"channel", 3}, {"gain", -1.5}});
    const auto events = app_.emitted("mcp:call");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].target, "main");
    EXPECT_EQ(events[0].payload, Json::parse(R"({"id":"call-0","tool":"echo","args":{}})"));
    // Sent as text, with the keys in their declared order.
    EXPECT_EQ(events[0].text, R"({"id":"call-0","tool":"echo","args":{}})");
    EXPECT_EQ(events[1].text, R"({"id":"call-1","tool":"echo","args":{"channel":3,"gain":-1.5}})");
}

// A window answers by call id alone, so ids have to be unique over the whole state and not per
// session. Here i % 3 gives each session four calls, and all twelve carry the JSON-RPC id 7, which
// therefore could not serve as the key.
TEST_F(McpServerTest, CallIdsAreUniqueAcrossSessions) {
    register_tools("main");
    std::vector<std::string> sessions{initialize(), initialize(), initialize()};
    std::vector<std::future<Json>> calls;
    for (int i = 0; i < 12; ++i) {
        calls.push_back(std::async(std::launch::async, [this, s = sessions[i % 3]] {
            return call(s, "slow", Json{{"ms", 20}});
        }));
    }
    for (auto& f : calls) EXPECT_EQ(f.get()["result"]["isError"], false);
    std::set<std::string> ids;
    for (const auto& e : app_.emitted("mcp:call")) ids.insert(e.payload["id"].get<std::string>());
    // A set drops duplicates, so twelve entries mean twelve different ids. They are call-0 to
    // call-11, in whatever order the threads arrived.
    EXPECT_EQ(ids.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(ids.count("call-" + std::to_string(i))) << i;
}

TEST_F(McpServerTest, WaitingCallsHoldNoThread) {
    // The runtime has four threads and the answers come from the same
    // runtime: if waiting calls blocked threads, these could never finish.
    register_tools("main");
    const std::string session = initialize();
    std::vector<std::future<Json>> calls;
    for (int i = 0; i < 24; ++i) {
        // Even numbers ask for an event stream and odd ones for plain JSON, so both kinds of
        // waiting are mixed. The window sends n back, which lets the loop below match each answer
        // to its own call.
        calls.push_back(std::async(std::launch::async, [this, &session, i] {
            return call(session, "slow", Json{{"ms", 150}, {"n", i}}, i % 2 == 0);
        }));
    }
    for (int i = 0; i < 24; ++i) {
        const Json answer = calls[i].get();
        EXPECT_EQ(Json::parse(text_of(answer))["args"]["n"], i);
    }
}

TEST_F(McpServerTest, HostSwitchingBetweenWindows) {
    register_tools("a");
    register_tools("b");
    const std::string session = initialize();
    // The echo tool returns the name of the window that ran it, which shows where the call really
    // went.
    auto window_of = [&] { return Json::parse(text_of(call(session, "echo")))["window"].get<std::string>(); };
    EXPECT_EQ(window_of(), "b");
    app_.destroy_window("b");
    EXPECT_EQ(window_of(), "a");
    // Registering the current host again changes nothing; with b opened anew below, the newest
    // registration takes over once more.
    register_tools("a");
    EXPECT_EQ(window_of(), "a");
    register_tools("b");  // opened again
    EXPECT_EQ(window_of(), "b");
    // Every call went to exactly one window.
    for (const auto& e : app_.emitted("mcp:call")) EXPECT_TRUE(e.target == "a" || e.target == "b");
}

// remove_window takes the window away but leaves its entry in the host list, as happens between a
// window's end and its release. The server has to pass over a host whose window no longer exists:
// first b, so that a gets the call, then a as well, which leaves no host.
TEST_F(McpServerTest, AWindowGoneWithoutItsReleaseIsNoHost) {
    register_tools("a");
    register_tools("b");
    const std::string session = initialize();
    app_.remove_window("b");  // destroyed; its release has not run yet
    EXPECT_EQ(Json::parse(text_of(call(session, "echo")))["window"], "a");
    app_.remove_window("a");
    EXPECT_EQ(call(session, "echo")["error"]["message"],
              "no window is hosting the MCP tools (open a device session first)");
}

TEST_F(McpServerTest, CallWaitingOnADestroyedWindowFailsAtOnce) {
    register_tools("a");
    register_tools("b");
    const std::string session = initialize();
    for (bool stream : {true, false}) {
        const size_t before = app_.emitted("mcp:call").size();
        // The tool named never gets no answer, so only the destruction of b or the time-out can
        // end this call. Waiting for the event first makes sure that the call is already pending
        // on b when the window goes.
        auto pending = std::async(std::launch::async, [&] { return call(session, "never", std::nullopt, stream); });
        ASSERT_TRUE(app_.wait_for("mcp:call", before + 1, std::chrono::seconds(10)));
        app_.destroy_window("b");
        const Json answer = pending.get();
        EXPECT_EQ(answer["error"]["code"], -32603);
        EXPECT_EQ(answer["error"]["message"], ZunoMcpServer::kHostClosed);
        EXPECT_EQ(app_.mcp()->inner->pending_count(), 0u);
        // Opens b again so that it is host for the next round and for the call after the loop.
        register_tools("b");
    }
    // Calls sent to another window are not touched.
    auto to_b = std::async(std::launch::async, [&] { return call(session, "slow", Json{{"ms", 200}}); });
    // Two events came from the loop, so the third belongs to this call. It is then known to be
    // with b before a is destroyed.
    ASSERT_TRUE(app_.wait_for("mcp:call", 3, std::chrono::seconds(10)));
    app_.destroy_window("a");
    EXPECT_EQ(Json::parse(text_of(to_b.get()))["window"], "b");
}

TEST_F(McpServerTest, NewSessionsNeverPushOutActiveOnes) {
    McpServerOptions options;
    // Both handshakes below end with a notification, so both sessions count as used a moment ago.
    // That rules out eviction and leaves refusal as the only way to treat a third client.
    options.max_sessions = 2;
    start(options);
    const std::string first = initialize();
    const std::string second = initialize();
    // Both sessions are in use: a third client is refused, not given the place of one.
    auto refused = post(request("initialize", Json{{"protocolVersion", "2025-11-25"}}));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("retry-after"), "10");
    EXPECT_THAT(refused.message()["error"]["message"].get<std::string>(), HasSubstr("Too many MCP sessions"));
    for (const auto& session : {first, second}) {
        EXPECT_EQ(post(request("ping"), session).message()["result"], Json::object()) << session;
    }
    EXPECT_EQ(server_->session_count(), 2u);
}

TEST(McpSessionsEviction, OnlyASessionIdleForTheLimitGivesWay) {
    // The session table reads its clock through the lambda, which refers to now. Adding to now
    // moves the time, so the one-minute limit is tested without sleeping.
    auto now = std::chrono::steady_clock::time_point{};
    McpSessions sessions(3, std::chrono::minutes(1), [&] { return now; });
    const auto a = sessions.open({});
    const auto b = sessions.open({});
    const auto c = sessions.open({});
    ASSERT_TRUE(a && b && c);
    for (const auto& id : {a, b, c}) ASSERT_TRUE(sessions.use(*id));
    // At 30 s only a is used again. At 59 s, b and c have been idle for 59 s, still below the 60 s
    // limit, so there is no place to give. At 61 s both are over the limit while a is at 31 s, and
    // b goes because it ranks before c.
    now += std::chrono::seconds(30);
    ASSERT_TRUE(sessions.use(*a));
    now += std::chrono::seconds(29);
    EXPECT_FALSE(sessions.open({})) << "b and c were used 59 s ago";
    now += std::chrono::seconds(2);
    const auto d = sessions.open({});
    ASSERT_TRUE(d);
    // b was the idlest (opened before c, neither used since).
    EXPECT_FALSE(sessions.use(*b));
    EXPECT_TRUE(sessions.use(*a));
    EXPECT_TRUE(sessions.use(*c));
    EXPECT_TRUE(sessions.use(*d));
    EXPECT_FALSE(sessions.open({})) << "a, c and d were just used";
    EXPECT_EQ(sessions.size(), 3u);
}

TEST(McpSessionsEviction, ASessionNeverUsedAfterItsInitializeGivesWayFirst) {
    auto now = std::chrono::steady_clock::time_point{};
    McpSessions sessions(3, std::chrono::minutes(1), [&] { return now; });
    const auto used = sessions.open({});
    ASSERT_TRUE(used && sessions.use(*used));
    // A flood of initialize calls that never go on keeps cycling through the other places.
    std::vector<std::string> flood;
    // The used session keeps its place, which leaves two for 400 new ones. From the third on, each
    // has to push out the oldest never-used session, although the clock stands still and nobody is
    // over the idle limit. In the end flood[398] and flood[399] remain.
    for (int i = 0; i < 400; ++i) {
        const auto id = sessions.open({});
        ASSERT_TRUE(id) << i;
        flood.push_back(*id);
    }
    EXPECT_EQ(sessions.size(), 3u);
    EXPECT_TRUE(sessions.use(*used));
    EXPECT_FALSE(sessions.use(flood[0]));
    // The newest never-used ones are still there; once used, a session is safe for the idle limit.
    EXPECT_TRUE(sessions.use(flood[398]) && sessions.use(flood[399]));
    // All three sessions have been used by now, and no time has passed, so none may give way.
    EXPECT_FALSE(sessions.open({}));
    // Closing a never-used session frees its place as well.
    const auto fresh_after = [&] {
        // The step is longer than the one-minute limit, so all three used sessions are over it and
        // one makes room. Closing the new session then leaves two of three places taken.
        now += std::chrono::minutes(2);
        return sessions.open({});
    }();
    ASSERT_TRUE(fresh_after);
    EXPECT_TRUE(sessions.close(*fresh_after));
    EXPECT_EQ(sessions.size(), 2u);
    EXPECT_EQ(McpSessions::kDefaultIdleLimit, std::chrono::minutes(2));
}

namespace asio = boost::asio;

// A raw connection to the server for what the HTTP client cannot do: hold a
// connection open, send a request and not wait for its answer.
struct RawConnection {
    // The socket is built from io, so io has to be declared first and destroyed last.
    asio::io_context io;
    asio::ip::tcp::socket socket{io};

    explicit RawConnection(std::uint16_t port) {
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
        timeval limit{5, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    // Writes a complete request and returns without reading, which leaves the call open on the
    // server. Content-Length has to be the body's size in bytes: with a larger number the server
    // would wait for more, with a smaller one it would see a cut message. Without event_stream the
    // Accept header asks for plain JSON only.
    void send(std::uint16_t port, const std::string& body, const std::string& session, bool event_stream = true) {
        const std::string raw = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nAccept: application/json" +
                                (event_stream ? ", text/event-stream" : "") + "\r\nMcp-Session-Id: " + session +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        asio::write(socket, asio::buffer(raw));
    }
    // Everything until the server closes (or the 5 s receive limit).
    std::pair<std::string, boost::system::error_code> read_all() {
        std::string text;
        char chunk[512];
        // The last error is handed back with the text, because eof means an orderly close by the
        // server, which the tests tell from other ends such as a reset.
        boost::system::error_code ec;
        for (;;) {
            const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
            if (ec) return {text, ec};
            text.append(chunk, n);
        }
    }
};

// Repeats the check every 5 ms until it holds or the limit has passed. The check comes before the
// clock, so a condition that holds already succeeds even when the limit is very short.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit = 5s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(McpServerTest, HalfOpenConnectionsGiveWayToNewOnesAndCloseSoon) {
    McpServerOptions options;
    options.max_connections = 4;
    options.idle_timeout = std::chrono::milliseconds(1500);
    start(options);
    // Half-open connections: connected, never a byte sent.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port_));
        // Waiting until the server has counted each connection fixes their order of age. Without
        // it, idle[0] would not be certain to be the one waiting longest.
        ASSERT_TRUE(eventually([&] { return server_->connection_count() == idle.size(); }));
    }
    // A client that means it takes the place of the one waiting longest.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(initialize().empty());
    auto [text, end] = idle[0]->read_all();
    EXPECT_EQ(end, asio::error::eof) << end.message();
    // One second is less than the idle time-out of 1.5 s set above, so the early end points to
    // idle[0] being closed to make room and not to its own time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // The others are closed after the short head time-out, not held for minutes.
    for (std::size_t i = 1; i < idle.size(); ++i) {
        auto [rest, rest_end] = idle[i]->read_all();
        EXPECT_EQ(rest_end, asio::error::eof) << rest_end.message();
    }
    EXPECT_TRUE(eventually([&] { return server_->connection_count() == 0; }));
}

TEST_F(McpServerTest, AtTheCapWhatEndsASessionOrACallIsStillServed) {
    McpServerOptions options;
    options.max_connections = 2;
    start(options);
    register_tools("main");
    // Each set-up request's connection is let go before the next one comes: at a cap of two,
    // one still closing would refuse it.
    const std::string session = initialize();
    ASSERT_TRUE(eventually([&] { return server_->connection_count() == 0; }));
    const std::string other = initialize();
    ASSERT_TRUE(eventually([&] { return server_->connection_count() == 0; }));
    // Two calls the window never answers hold both connections.
    std::vector<std::unique_ptr<RawConnection>> busy;
    // Request 1 takes an event stream and request 2 plain JSON, so the cancellations further down
    // meet both answer modes.
    for (int id : {1, 2}) {
        busy.push_back(std::make_unique<RawConnection>(port_));
        busy.back()->send(port_, request("tools/call", Json{{"name", "never"}}, id).dump(), session, id == 1);
    }
    // Only when the window has both events are both connections known to be busy, and the cap of
    // two reached, before the next request is sent.
    ASSERT_TRUE(app_.wait_for("mcp:call", 2, std::chrono::seconds(10)));
    // A new request is told when to come back.
    auto refused = post(request("initialize", Json{{"protocolVersion", "2025-11-25"}}));
    EXPECT_EQ(refused.status, 503);
    // One second here and ten for a full session table: the header shows which of the two limits
    // was met.
    EXPECT_EQ(refused.header("retry-after"), "1");
    // Ending a session is never refused for capacity.
    HttpRequestSpec end;
    end.method = "DELETE";
    end.headers["Mcp-Session-Id"] = other;
    EXPECT_EQ(http_request(port_, end).status, 200);
    EXPECT_EQ(server_->session_count(), 1u);
    // Nor is cancelling a call: it ends at once, in either answer mode.
    const Json cancelled{
        {"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 1}, {"reason", "user"}}}};
    // Both calls have to end within two seconds of this point, so that neither end can be mistaken
    // for the call's time-out of several minutes.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(post(cancelled, session).status, 202);
    auto [stream_text, stream_end] = busy[0]->read_all();
    EXPECT_THAT(stream_text, ::testing::Not(HasSubstr("event: message"))) << "a cancelled call gets no answer";
    // Only request 1 is gone; request 2 has to go on waiting until it is cancelled itself.
    EXPECT_EQ(app_.mcp()->inner->pending_count(), 1u);
    // requestId is the client's own JSON-RPC id. The window does not know it: its mcp:cancel event
    // carries the call-N id that came with mcp:call, and the server has to translate between the
    // two.
    Json second = cancelled;
    second["params"]["requestId"] = 2;
    EXPECT_EQ(post(second, session).status, 202);
    auto [json_text, json_end] = busy[1]->read_all();
    EXPECT_EQ(json_end, asio::error::eof) << json_end.message();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(app_.mcp()->inner->pending_count(), 0u);
    // The window running each call is told to stop it.
    ASSERT_TRUE(app_.wait_for("mcp:cancel", 2, std::chrono::seconds(5)));
    // Collected in a set, so the order in which the two events arrive does not matter, and a
    // repeated id would leave the set too small.
    std::set<std::string> stopped;
    for (const auto& e : app_.emitted("mcp:cancel")) {
        EXPECT_EQ(e.target, "main");
        stopped.insert(e.payload.at("id").get<std::string>());
    }
    EXPECT_EQ(stopped, (std::set<std::string>{"call-0", "call-1"}));
    // A late result for a cancelled call is refused, and the freed connections serve again.
    for (const std::string id : {"call-0", "call-1"}) {
        const auto late = app_.invoke("main", "mcp_tool_result", Json{{"id", id}, {"ok", true}});
        ASSERT_TRUE(late.error) << id;
        EXPECT_EQ(*late.error, "no pending MCP call with id '" + id + "'");
    }
    EXPECT_TRUE(eventually([&] { return server_->connection_count() == 0; }));
    EXPECT_EQ(Json::parse(text_of(call(session, "echo")))["window"], "main");
}

// A plain JSON answer has no room for keep-alive comments, so the server cannot find out by a
// failed write that the client has left. It has to watch the connection for a close while the call
// waits; otherwise entry and connection would stay until the time-out.
TEST_F(McpServerTest, AnAbandonedJsonCallEndsWhenItsClientCloses) {
    register_tools("main");
    const std::string session = initialize();
    RawConnection client(port_);
    client.send(port_, request("tools/call", Json{{"name", "never"}}).dump(), session, /*event_stream=*/false);
    ASSERT_TRUE(app_.wait_for("mcp:call", 1, std::chrono::seconds(10)));
    EXPECT_EQ(app_.mcp()->inner->pending_count(), 1u);
    client.socket.close();
    // At once, not after the call's three-minute limit.
    EXPECT_TRUE(eventually([&] { return app_.mcp()->inner->pending_count() == 0; }, 2s));
    EXPECT_TRUE(eventually([&] { return server_->connection_count() == 0; }, 2s));
    // The window that runs it is told to stop.
    ASSERT_TRUE(app_.wait_for("mcp:cancel", 1, std::chrono::seconds(5)));
    EXPECT_EQ(app_.emitted("mcp:cancel").front().payload, (Json{{"id", "call-0"}}));
}

// The same fixture with short limits. This SetUp replaces the one of the base class, so only one
// server is started. The keep-alive of 50 ms fits several times into the call limit of 300 ms, so
// both can be watched within one test.
class McpServerTimeoutTest : public McpServerTest {
protected:
    void SetUp() override {
        McpServerOptions options;
        options.call_timeout = std::chrono::milliseconds(300);
        options.keep_alive = std::chrono::milliseconds(50);
        start(options);
    }
};

TEST_F(McpServerTimeoutTest, UnansweredCallTimesOutAndALateAnswerIsRefused) {
    register_tools("main");
    const std::string session = initialize();
    for (bool stream : {true, false}) {
        const Json answer = call(session, "never", std::nullopt, stream);
        EXPECT_EQ(answer["error"]["code"], -32603);
        EXPECT_EQ(answer["error"]["message"], "tool call timed out");
    }
    EXPECT_EQ(app_.mcp()->inner->pending_count(), 0u);
    // call-0 belongs to the first round, the streamed call. The time-out removed its entry, so the
    // late answer meets an unknown id like any other.
    const auto late = app_.invoke("main", "mcp_tool_result", Json{{"id", "call-0"}, {"ok", true}});
    ASSERT_TRUE(late.error);
    EXPECT_EQ(*late.error, "no pending MCP call with id 'call-0'");
}

TEST_F(McpServerTimeoutTest, EventStreamShowsItIsAliveWhileTheWindowWorks) {
    register_tools("main");
    const std::string session = initialize();
    HttpRequestSpec spec;
    spec.headers["Mcp-Session-Id"] = session;
    // 200 ms lies between the two limits: long enough for several keep-alives at 50 ms, short
    // enough to be answered before the 300 ms time-out.
    spec.body = request("tools/call", Json{{"name", "slow"}, {"arguments", {{"ms", 200}}}}).dump();
    const auto reply = http_request(port_, spec);
    ASSERT_TRUE(reply.is_event_stream());
    // In an event stream a line that starts with a colon is a comment, which readers skip, so
    // message() still finds the one real answer behind it.
    EXPECT_THAT(reply.body, HasSubstr(": keep-alive\n\n"));
    EXPECT_EQ(reply.message()["result"]["isError"], false);
}

TEST_F(McpServerTimeoutTest, AbandonedStreamDropsItsPendingCall) {
    register_tools("main");
    app_.set_silent("main", true);
    const std::string session = initialize();
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port_});
    const std::string body = request("tools/call", Json{{"name", "never"}}).dump();
    const std::string raw = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                            "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                            "Mcp-Session-Id: " +
                            session + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    asio::write(socket, asio::buffer(raw));
    asio::streambuf head;
    // The response head comes only when the server has opened the stream, so the client leaves in
    // the middle of a running answer and not before it.
    asio::read_until(socket, head, "\r\n\r\n");
    ASSERT_TRUE(app_.wait_for("mcp:call", 1, std::chrono::seconds(10)));
    // Has to be read within the call's limit of 300 ms, which removes the entry as well.
    EXPECT_EQ(app_.mcp()->inner->pending_count(), 1u);
    socket.close();
    // The next keep-alive finds the client gone; poll until the entry is dropped.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app_.mcp()->inner->pending_count() != 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(app_.mcp()->inner->pending_count(), 0u);
}

TEST_F(McpServerTest, OversizedBodyIsRefused) {
    McpServerOptions options;
    // Has to leave room for the handshake, whose messages are well below 1024 bytes, while the
    // 4096-byte blob alone goes over it. Opening the session after start matters too, as sessions
    // belong to the server that opened them.
    options.body_limit = 1024;
    start(options);
    const std::string session = initialize();
    auto reply =
        post(request("tools/call", Json{{"name", "echo"}, {"arguments", {{"blob", std::string(4096, 'x')}}}}), session);
    EXPECT_EQ(reply.status, 413);
}

// The request lacks a session id as well, which on the right path would be 400. The 404 shows that
// the path is checked first.
TEST_F(McpServerTest, OtherPathsAreNotServed) {
    HttpRequestSpec spec;
    spec.target = "/";
    spec.body = request("ping").dump();
    EXPECT_EQ(http_request(port_, spec).status, 404);
}

TEST(McpServerBindTest, ASecondServerCannotTakeThePortAndSaysSo) {
    ScriptedApp app;
    McpServerOptions options;
    options.port = 0;
    McpServer first(app, app.mcp()->inner, options);
    first.start();
    // The port the system gave to the first server, which still listens on it, so the clash is
    // certain and no fixed port number is needed.
    options.port = first.port();
    McpServer second(app, app.mcp()->inner, options);
    try {
        second.start();
        FAIL() << "the second server took a port that was in use";
    } catch (const McpBindError& e) {
        EXPECT_EQ(std::string(e.what()), "MCP server bind failed: Address already in use");
    }

    // Started as the application does it, the failure is logged and nothing else happens.
    LogCapture log("app_lib::mcp_server");
    // The failure does not reach the caller; the log line is the only sign of it and may come
    // later from another thread, hence the polling. The capture begins after first.start(), so the
    // first server's listening line is not among those compared.
    start_mcp_server(app, app.mcp(), options);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.lines().empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(
                                 "error MCP server failed to start: MCP server bind failed: Address already in use"));
}

TEST(McpServerBindTest, ListeningIsLogged) {
    ScriptedApp app;
    LogCapture log("app_lib::mcp_server");
    McpServerOptions options;
    options.port = 0;
    McpServer server(app, app.mcp()->inner, options);
    server.start();
    // The line has to show the port the system chose, not the 0 from the options.
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("info MCP server listening at http://127.0.0.1:" +
                                                    std::to_string(server.port()) + "/mcp"));
    EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp");
    // With the product's own port the address is the one assistants are given.
    EXPECT_EQ(McpServerOptions{}.port, 7337);
    // The environment setting moves it only when it names a port.
    EXPECT_EQ(mcp_port_setting(nullptr), 7337);
    EXPECT_EQ(mcp_port_setting(""), 7337);
    EXPECT_EQ(mcp_port_setting("41234"), 41234);
    // 0 and 65536 lie just outside the valid range, although 0 is accepted in the options as "pick
    // a free one". The long number does not fit an ordinary integer, and 12ab, -1 and the leading
    // space show that the whole text has to be digits.
    for (const char* bad : {"0", "65536", "99999999999999999999", "12ab", "-1", " 80"}) {
        EXPECT_EQ(mcp_port_setting(bad), 7337) << bad;
    }
    // kDefaultUrl is a constant of its own, so this ties it to the default address and port of the
    // options; changing one without the other fails here.
    EXPECT_EQ("http://" + McpServerOptions{}.address + ":7337/mcp", mcp::kDefaultUrl);
}

}  // namespace
}  // namespace zuno::mcp_testing
