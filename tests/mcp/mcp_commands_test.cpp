/*
 * Invokes the commands mcp_register_tools and mcp_tool_result through a ScriptedApp, as a window
 * would, and checks both the command's outcome and the state behind app.mcp()->inner. Registration
 * replaces the tool list and makes the calling window host; a tool result is matched by id to a
 * pending call and completes it. An outcome holds an error text or a value, so the tests check the
 * error before they read the value.
 */
#include "mcp/commands.h"
#include "mcp/log_capture.h"
#include "mcp/scripted_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zuno::mcp_testing {
namespace {

using ::testing::ElementsAre;

// The array form is read by position as name, description, schema. The schema's type is not
// checked at this stage: the plain string is stored as it came, and the unknown key family causes
// no error.
TEST(McpCommandsTest, RegistrationAcceptsObjectsAndTriplesAndMakesTheCallerHost) {
    ScriptedApp app;
    LogCapture log("app_lib::mcp_commands");
    app.add_window("tool-rta");
    const Json tools = Json::parse(R"([
        {"name": "zuno_get_status", "description": "Status", "inputSchema": {"type": "object"}, "family": "extra keys are ignored"},
        ["zuno_list_channels", "Channels", "not an object"]
    ])");
    const auto outcome = app.register_tools("tool-rta", tools);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(std::get<Json>(outcome.value), Json());
    const auto registered = app.mcp()->inner->tools();
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered[0].name, "zuno_get_status");
    EXPECT_EQ(registered[1].description, "Channels");
    EXPECT_EQ(registered[1].input_schema, "not an object");
    EXPECT_EQ(app.mcp()->inner->current_host()->label, "tool-rta");
    // A WindowRef holds more than the label, so this pins the window instance too.
    EXPECT_EQ(app.mcp()->inner->current_host(), app.window_ref("tool-rta"));
    EXPECT_THAT(log.lines(), ElementsAre("info MCP: registered 2 tool(s), host window tool-rta"));
}

TEST(McpCommandsTest, RegistrationFailures) {
    ScriptedApp app;
    struct Case {
        Json args;
        std::string error;
    };
    // Items are numbered from zero: in the third case item 0 is complete and the error has to name
    // item 1. An array needs three elements, and a value of the wrong type is reported with the
    // field and the type found.
    const Case cases[] = {
        {Json::object(), "command mcp_register_tools is missing the required key tools"},
        {Json{{"tools", Json::parse(R"([{"name":"a","description":"b"}])")}},
         "invalid argument tools for command mcp_register_tools: item 0: missing field `inputSchema`"},
        {Json{{"tools",
               Json::parse(
                   R"([{"name":"a","inputSchema":{},"description":"d"},{"description":"b","inputSchema":{}}])")}},
         "invalid argument tools for command mcp_register_tools: item 1: missing field `name`"},
        {Json{{"tools", Json::parse(R"([["a","b"]])")}},
         "invalid argument tools for command mcp_register_tools: item 0: invalid length 2, expected struct ToolDef "
         "with 3 elements"},
        {Json{{"tools", Json::parse(R"([{"name":1,"description":"b","inputSchema":{}}])")}},
         "invalid argument tools for command mcp_register_tools: item 0: field `name`: expected a string, found an "
         "integer"},
    };
    for (const auto& c : cases) {
        const auto outcome = app.invoke("main", "mcp_register_tools", c.args);
        ASSERT_TRUE(outcome.error) << c.args;
        EXPECT_EQ(*outcome.error, c.error);
    }
    const auto not_a_list = app.invoke("main", "mcp_register_tools", Json{{"tools", 3}});
    ASSERT_TRUE(not_a_list.error);
    EXPECT_THAT(*not_a_list.error, ::testing::StartsWith("invalid argument tools for command mcp_register_tools: "));
    // Nothing was registered by the failed calls.
    EXPECT_FALSE(app.mcp()->inner->current_host());
}

// An empty list is a valid registration: the echo tool from main is gone afterwards, and b is host
// although it offers nothing.
TEST(McpCommandsTest, EmptyRegistrationEmptiesTheListAndStillMakesHost) {
    ScriptedApp app;
    app.add_window("b");
    ASSERT_FALSE(app.register_tools("main", Json::array({ScriptedApp::tool("echo")})).error);
    ASSERT_FALSE(app.register_tools("b", Json::array()).error);
    EXPECT_TRUE(app.mcp()->inner->tools().empty());
    EXPECT_EQ(app.mcp()->inner->current_host()->label, "b");
}

// The pending call is planted straight in the state, so no server takes part. Its window has to be
// a registered host first, or add_pending would refuse the call.
TEST(McpCommandsTest, ToolResultCompletesThePendingCall) {
    ScriptedApp app;
    auto inner = app.mcp()->inner;
    inner->register_host(*app.window_ref("main"));
    std::optional<ToolReply> got;
    ASSERT_TRUE(inner->add_pending("call-0", *app.window_ref("main"), ToolReplySender([&](ToolReply r) { got = r; })));
    const auto outcome =
        app.invoke("main", "mcp_tool_result", Json{{"id", "call-0"}, {"ok", false}, {"error", "nope"}});
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(std::get<Json>(outcome.value), Json());
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->outcome.ok);
    EXPECT_EQ(got->outcome.error, "nope");
    EXPECT_FALSE(got->outcome.result);

    // The first answer took the entry out, so the same id is unknown now.
    const auto again = app.invoke("main", "mcp_tool_result", Json{{"id", "call-0"}, {"ok", true}});
    ASSERT_TRUE(again.error);
    EXPECT_EQ(*again.error, "no pending MCP call with id 'call-0'");
    // Arguments are checked before the lookup: call-9 is not pending either, yet the missing key
    // is what gets reported.
    const auto missing_ok = app.invoke("main", "mcp_tool_result", Json{{"id", "call-9"}});
    ASSERT_TRUE(missing_ok.error);
    EXPECT_EQ(*missing_ok.error, "command mcp_tool_result is missing the required key ok");
}

// The newest remaining registration is host: after a and b register, destroying b hands the role
// back to a, and destroying a leaves none.
TEST(McpCommandsTest, DestroyedWindowLeavesTheHostList) {
    ScriptedApp app;
    app.add_window("a");
    app.add_window("b");
    ASSERT_FALSE(app.register_tools("a", Json::array()).error);
    ASSERT_FALSE(app.register_tools("b", Json::array()).error);
    app.destroy_window("b");
    EXPECT_EQ(app.mcp()->inner->current_host()->label, "a");
    app.destroy_window("a");
    EXPECT_FALSE(app.mcp()->inner->current_host());
}

}  // namespace
}  // namespace zuno::mcp_testing
