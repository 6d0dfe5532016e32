/*
 * Checks how a page's relay request becomes a target, an event name and payload text.
 * `read_relay_body` takes the raw body and the calling window's label, writes that label into an
 * object payload as its sender, and hands other payloads on as text. Malformed bodies and event
 * names reserved for the application throw instead.
 */
#include "shell/window_relay.h"

#include "shell/json.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

TEST(WindowRelay, StampsTheRealSenderOverWhatThePageClaims) {
    const auto relayed = read_relay_body(
        R"({"target":"session-a","event":"qz-link","payload":{"client":"session-a","sender":"session-a","bytes":[1,2]}})",
        "tool-rta");
    EXPECT_EQ(relayed.target, "session-a");
    EXPECT_EQ(relayed.event, "qz-link");
    const Json payload = Json::parse(relayed.payload_json);
    EXPECT_EQ(payload["sender"], "tool-rta");
    EXPECT_EQ(payload["client"], "session-a");
    EXPECT_EQ(payload["bytes"], Json({1, 2}));
    // A page that names no sender still gets one: the empty object gains exactly that key.
    EXPECT_EQ(read_relay_body(R"({"event":"e","payload":{}})", "main").payload_json, R"({"sender":"main"})");
}

TEST(WindowRelay, PassesOtherPayloadsOnAsWritten) {
    struct Case {
        std::string body;
        std::string payload;
    };
    // Text is compared, not parsed values: 3.50 must not turn into 3.5, and a sender nested in an
    // array stays as the page wrote it.
    const Case cases[] = {
        {R"({"event":"e"})", "null"},
        {R"({"event":"e","payload":null})", "null"},
        {R"({"event":"e","payload": 3.50 })", "3.50"},
        {R"({"event":"e","payload":"te\"xt"})", R"("te\"xt")"},
        {R"({"event":"e","payload":[1, {"sender":"x"}]})", R"([1, {"sender":"x"}])"},
        {"  ", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_relay_body(c.body, "main").payload_json, c.payload) << c.body;
}

TEST(WindowRelay, RefusesBodiesItCannotForwardSafely) {
    // Payload text is forwarded verbatim, so `1);alert(1)` has to fail as JSON. A repeated event
    // key is refused as well.
    const std::string bad[] = {
        R"({"event":"e","payload":{"a":1})",  R"({"event":"e","payload":1);alert(1)})", R"({"event":5})",
        R"({"event":"e","target":["main"]})", R"({"event":"e","event":"f"})",           R"([])",
    };
    for (const auto& body : bad) EXPECT_ANY_THROW(read_relay_body(body, "main")) << body;
}

TEST(WindowRelay, RefusesTheApplicationsOwnEvents) {
    const std::string host[] = {"connection:disconnected", "connection:data", "connection:anything", "mcp:call",
                                "sweep-progress",          "sweep-result",    "audio-rms",           "log://log",
                                "window:close-requested"};
    for (const auto& event : host) {
        EXPECT_TRUE(is_host_event(event)) << event;
        try {
            read_relay_body(R"({"target":"session-a","event":")" + event + R"(","payload":{}})", "main");
            ADD_FAILURE() << event << " was relayed";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "event " + event + " is sent by the application only");
        }
    }
    // `connections` lacks the colon of `connection:`, and `audio` is just the start of
    // `audio-rms`.
    for (const std::string page : {"link-bridge:write", "test-order", "connections", "audio", ""})
        EXPECT_FALSE(is_host_event(page)) << page;
}

}  // namespace
}  // namespace zuno
