/*
 * Checks the MCP protocol functions that work on plain values, mostly through tables of input and
 * expected answer, so no server or window is needed. Together they cover a request's way through
 * the server: screening the HTTP head, classifying the JSON-RPC message, negotiating the version,
 * reading the tool-call parameters and building the result objects. A new case is usually one more
 * row, and the text streamed into an expectation names the row that failed.
 */
#include "mcp/protocol.h"

#include <gtest/gtest.h>

namespace zuno::mcp {
namespace {

TEST(McpProtocolTest, InitializeAnswer) {
    const Json info = initialize_result("2025-11-25");
    EXPECT_EQ(info["protocolVersion"], "2025-11-25");
    EXPECT_EQ(info["capabilities"], Json::parse(R"({"tools":{}})"));
    // The size counts bytes, not characters: the dash is E2 80 94 in UTF-8 and adds three to the
    // 205. A change of wording has to update both expectations.
    const std::string instructions = info["instructions"];
    EXPECT_EQ(instructions.size(), 205u);
    EXPECT_EQ(instructions,
              "Control the connected ZUNO QZ DSP amplifier: read and set EQ, crossover, routing, levels, mute and "
              "presets, and read diagnostics. Most tools require a live device connection \xE2\x80\x94 call "
              "zuno_get_status first.");
    EXPECT_TRUE(info["serverInfo"]["name"].is_string());
    EXPECT_TRUE(info["serverInfo"]["version"].is_string());
}

// A version the server speaks is answered unchanged. Anything else gets 2025-11-25, whether it is
// older, newer, missing or not a string, so negotiation itself does not fail and the client
// decides whether to go on.
TEST(McpProtocolTest, VersionNegotiation) {
    struct Case {
        Json requested;
        std::string answered;
    };
    const Case cases[] = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2025-11-25"},  // the old HTTP+SSE transport's version
        {"2099-01-01", "2025-11-25"}, {Json(), "2025-11-25"},       {42, "2025-11-25"},
    };
    for (const auto& c : cases) EXPECT_EQ(negotiate_protocol_version(c.requested), c.answered) << c.requested;
    // Of the three versions served, only 2025-03-26 has JSON-RPC batches; the protocol dropped
    // them again in 2025-06-18.
    EXPECT_TRUE(version_allows_batches("2025-03-26"));
    EXPECT_FALSE(version_allows_batches("2025-06-18"));
    EXPECT_FALSE(version_allows_batches("2025-11-25"));
}

// With a method, the presence of an id separates a request from a notification. Without one,
// exactly one of result and error makes a response.
TEST(McpProtocolTest, MessageClassification) {
    struct Case {
        const char* text;
        MessageKind kind;
        const char* method;
    };
    // An id of null counts as present, so the message is not a notification, but it is no usable
    // id either; MCP takes strings and integers, which also rules out 1.5. Having both result and
    // error is ambiguous and therefore invalid. An array is invalid too, since the function looks
    // at a single message.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", MessageKind::Request, "ping"},
        {R"({"jsonrpc":"2.0","id":"a","method":"tools/list","params":{}})", MessageKind::Request, "tools/list"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", MessageKind::Notification,
         "notifications/initialized"},
        {R"({"jsonrpc":"2.0","id":3,"result":{}})", MessageKind::Response, ""},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"x"}})", MessageKind::Response, ""},
        {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", MessageKind::Invalid, ""},
        {R"({"id":1,"method":"ping"})", MessageKind::Invalid, ""},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", MessageKind::Invalid, ""},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", MessageKind::Invalid, ""},
        {R"({"jsonrpc":"2.0","id":1,"method":7})", MessageKind::Invalid, ""},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":"x"})", MessageKind::Invalid, ""},
        {R"({"jsonrpc":"2.0","id":3,"result":{},"error":{}})", MessageKind::Invalid, ""},
        {R"([1,2])", MessageKind::Invalid, ""},
        {R"("text")", MessageKind::Invalid, ""},
    };
    for (const auto& c : cases) {
        const auto m = classify_message(Json::parse(c.text));
        EXPECT_EQ(m.kind, c.kind) << c.text;
        // An invalid message has to explain itself in problem, but its wording is left open; the
        // method is compared only where the message was accepted.
        if (c.kind != MessageKind::Invalid) {
            EXPECT_EQ(m.method, c.method) << c.text;
        } else {
            EXPECT_FALSE(m.problem.empty()) << c.text;
        }
    }
}

// MCP clients expect an object as inputSchema. A string or an array is therefore replaced by
// {"type":"object"}, an object without a type gets one added beside its other keys, and an object
// that names a type is kept as it is, even when that type is "array".
TEST(McpProtocolTest, ToolListKeepsOrderAndReplacesNonObjectSchemas) {
    const Json schema{{"type", "object"}, {"properties", {{"x", {{"type", "number"}}}}}};
    const Json list = tools_list_result({{"b_tool", "B", schema},
                                         {"a_tool", "A", "a string"},
                                         {"c", "C", Json::array()},
                                         {"d", "D", Json{{"properties", Json::object()}}},
                                         {"e", "E", Json{{"type", "array"}}}});
    ASSERT_EQ(list["tools"].size(), 5u);
    EXPECT_EQ(list["tools"][0], (Json{{"name", "b_tool"}, {"description", "B"}, {"inputSchema", schema}}));
    EXPECT_EQ(list["tools"][1]["name"], "a_tool");
    const Json empty_object_schema{{"type", "object"}};
    EXPECT_EQ(list["tools"][1]["inputSchema"], empty_object_schema);
    EXPECT_EQ(list["tools"][2]["inputSchema"], empty_object_schema);
    EXPECT_EQ(list["tools"][3]["inputSchema"], (Json{{"type", "object"}, {"properties", Json::object()}}));
    EXPECT_EQ(list["tools"][4]["inputSchema"], (Json{{"type", "array"}}));
    // The whole list goes out in one answer, so there is no cursor to a further page.
    EXPECT_FALSE(list.contains("nextCursor"));
    // With no tools the value still has to be an array, not null or a missing key.
    EXPECT_EQ(tools_list_result({}), Json::parse(R"({"tools":[]})"));
}

// A failed tool still gives a result, marked by isError, not a JSON-RPC error. A success without a
// result reads "null" while an empty result stays empty, the error text is ignored when ok is
// true, and a failure without a text reads "tool failed".
TEST(McpProtocolTest, ToolResultTable) {
    struct Case {
        ToolOutcome outcome;
        const char* text;
        bool is_error;
    };
    const Case cases[] = {
        {{true, "{\"a\":1}", std::nullopt}, "{\"a\":1}", false},
        {{true, std::nullopt, std::nullopt}, "null", false},
        {{true, "", "ignored"}, "", false},
        {{false, std::nullopt, "device said no"}, "device said no", true},
        {{false, std::nullopt, std::nullopt}, "tool failed", true},
    };
    for (const auto& c : cases) {
        const Json r = tool_call_result(c.outcome);
        EXPECT_EQ(
            r, (Json{{"content", Json::array({Json{{"type", "text"}, {"text", c.text}}})}, {"isError", c.is_error}}));
    }
}

// Absent and null arguments both become an empty object, so the code behind this can count on an
// object.
TEST(McpProtocolTest, ToolCallParams) {
    EXPECT_EQ(parse_tool_call(Json::parse(R"({"name":"zuno_get_status"})")).arguments, Json::object());
    EXPECT_EQ(parse_tool_call(Json::parse(R"({"name":"x","arguments":null})")).arguments, Json::object());
    EXPECT_EQ(parse_tool_call(Json::parse(R"({"name":"x","arguments":{"a":[1]}})")).arguments,
              Json::parse(R"({"a":[1]})"));
    // In order: no name, a name that is no string, arguments that are an array, and parameters
    // that are no object.
    for (const char* bad : {R"({})", R"({"name":3})", R"({"name":"x","arguments":[1]})", R"([])"}) {
        try {
            parse_tool_call(Json::parse(bad));
            FAIL() << bad;
        } catch (const RpcError& e) {
            EXPECT_EQ(e.code(), rpc::kInvalidParams) << bad;
        }
    }
}

// A web page whose domain resolves to the loopback address still sends its own name in Host, so
// the name has to match a loopback name as a whole, ignoring case; a matching start such as
// 127.0.0.1.nip.io is not enough. The port may be left out, but a given one must be the server's:
// with 7337, both 7338 and an empty port are refused.
TEST(McpProtocolTest, HostHeaderTable) {
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1:7337", true},
        {"localhost:7337", true},
        {"[::1]:7337", true},
        {"LocalHost:7337", true},
        {"127.0.0.1", true},
        {"localhost", true},
        {"127.0.0.1:7338", false},
        {"localhost:80", false},
        {"evil.example:7337", false},
        {"evil.example", false},
        {"127.0.0.1.nip.io:7337", false},
        {"localhost.evil.example:7337", false},
        {"127.0.0.2:7337", false},
        {"0.0.0.0:7337", false},
        {"[::1", false},
        {"", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:abc", false},
        {"[::1]x", false},
        {"user@127.0.0.1:7337", false},
    };
    for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host, 7337), c.allowed) << c.host;
}

// Programs other than browsers usually send no Origin, so an absent header passes while an empty
// one does not. A given origin needs http or https and a loopback host, on any valid port, since a
// local page may come from another server; 99999 is above 65535. Browsers send the text null for
// origins they do not disclose.
TEST(McpProtocolTest, OriginHeaderTable) {
    struct Case {
        std::optional<std::string> origin;
        bool allowed;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {"http://localhost", true},
        {"http://localhost:5173", true},
        {"http://127.0.0.1:7337", true},
        {"https://[::1]:8443", true},
        {"HTTP://LOCALHOST:3000", true},
        {"http://evil.example", false},
        {"https://localhost.evil.example", false},
        {"http://127.0.0.1.nip.io", false},
        {"null", false},
        {"file://", false},
        {"zuno://localhost", false},
        {"http://localhost:99999", false},
        {"http://user@localhost", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_allowed(c.origin), c.allowed) << c.origin.value_or("(absent)");
}

// A missing header accepts everything. A wildcard matches whole or by main type, q=0 excludes the
// type it stands with, and q=0.5 only lowers its preference.
TEST(McpProtocolTest, AcceptHeader) {
    EXPECT_TRUE(accepts_media(std::nullopt, "text/event-stream"));
    EXPECT_TRUE(accepts_media("application/json, text/event-stream", "text/event-stream"));
    EXPECT_TRUE(accepts_media("application/json, text/event-stream", "application/json"));
    EXPECT_TRUE(accepts_media("*/*", "application/json"));
    EXPECT_TRUE(accepts_media("text/*", "text/event-stream"));
    EXPECT_FALSE(accepts_media("application/json", "text/event-stream"));
    EXPECT_FALSE(accepts_media("text/event-stream;q=0, application/json", "text/event-stream"));
    EXPECT_TRUE(accepts_media("text/event-stream;q=0.5", "text/event-stream"));
    // Letter case and parameters such as charset play no part in the comparison.
    EXPECT_TRUE(is_json_content_type("application/json"));
    EXPECT_TRUE(is_json_content_type("Application/JSON; charset=utf-8"));
    EXPECT_FALSE(is_json_content_type("text/plain"));
}

// When a request has several faults, Host and Origin decide: GET /other with a foreign host is
// 403, although its path and method would be refused as well. The lambda fills in a good path,
// content type and Accept, so a row spells out only what it is about.
TEST(McpProtocolTest, ScreeningOrder) {
    auto head = [](std::string method, std::optional<std::string> host, std::optional<std::string> origin,
                   std::string target = "/mcp", std::optional<std::string> type = "application/json") {
        RequestHead h;
        h.method = std::move(method);
        h.host = std::move(host);
        h.origin = std::move(origin);
        h.target = std::move(target);
        h.content_type = std::move(type);
        h.accept = "application/json, text/event-stream";
        return h;
    };
    struct Case {
        RequestHead head;
        int status;  // 0: passes
    };
    // The query string is not part of the path, so /mcp?x=1 passes while /mcp/x is unknown. A
    // missing Host is treated like a foreign one.
    const Case cases[] = {
        {head("POST", "127.0.0.1:7337", std::nullopt), 0},
        {head("DELETE", "127.0.0.1:7337", std::nullopt), 0},
        {head("POST", "127.0.0.1:7337", std::nullopt, "/mcp?x=1"), 0},
        // Host and Origin come first, on every method and path.
        {head("POST", "evil.example:7337", std::nullopt), 403},
        {head("GET", "evil.example:7337", std::nullopt, "/other"), 403},
        {head("POST", std::nullopt, std::nullopt), 403},
        {head("POST", "127.0.0.1:7337", "http://evil.example"), 403},
        {head("DELETE", "127.0.0.1:7337", "null"), 403},
        {head("POST", "127.0.0.1:7337", std::nullopt, "/"), 404},
        {head("POST", "127.0.0.1:7337", std::nullopt, "/mcp/x"), 404},
        {head("GET", "127.0.0.1:7337", std::nullopt), 405},
        {head("PUT", "127.0.0.1:7337", std::nullopt), 405},
        {head("POST", "127.0.0.1:7337", std::nullopt, "/mcp", "text/plain"), 415},
        {head("POST", "127.0.0.1:7337", std::nullopt, "/mcp", std::nullopt), 415},
    };
    for (const auto& c : cases) {
        const auto refusal = screen_request(c.head, 7337);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.head.method << " " << c.head.host.value_or("-") << " "
                                                           << c.head.origin.value_or("-") << " " << c.head.target;
    }
    // The helper fixes accept to both media types, so this case changes it afterwards.
    auto not_acceptable = head("POST", "127.0.0.1:7337", std::nullopt);
    not_acceptable.accept = "text/html";
    EXPECT_EQ(screen_request(not_acceptable, 7337)->status, 406);
    // HTTP requires a 405 to name the permitted methods in Allow.
    EXPECT_EQ(screen_request(head("GET", "127.0.0.1:7337", std::nullopt), 7337)->allow, "POST, DELETE");
}

// MCP limits session ids to visible ASCII, 0x21 to 0x7E. The space (0x20), the tab and the bytes
// C3 A9 lie outside it.
TEST(McpProtocolTest, SessionIdCharacters) {
    EXPECT_TRUE(is_valid_session_id("3f2c0a9e-1b7d-4c55-9a0e-2f6e7d8c9b10"));
    EXPECT_FALSE(is_valid_session_id(""));
    EXPECT_FALSE(is_valid_session_id("has space"));
    EXPECT_FALSE(is_valid_session_id("tab\there"));
    EXPECT_FALSE(is_valid_session_id("caf\xC3\xA9"));
}

}  // namespace
}  // namespace zuno::mcp
