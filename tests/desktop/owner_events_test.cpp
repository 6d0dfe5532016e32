/*
 * Checks that emit_to_owner sends an event only to the window it names, with that window's label
 * in the payload, and that a bad event name or a closed window drops the event without an error.
 */
#include "desktop/owner_events.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

TEST(ShellOwnerEvents, StampsTheOwnerAndAddressesOnlyItsWindow) {
    testing::FakeApp app;
    app.add_window("session-a");
    app.add_window("session-b");
    // The payload already has an owner, "x"; the stamp must replace it.
    emit_to_owner(app, "session-a", "connection:data", Json{{"data", {1, 2}}, {"owner", "x"}, {"type", "serial"}});
    auto sent = app.emitted("connection:data");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "session-a");
    EXPECT_EQ(sent[0].payload["owner"], "session-a");
    EXPECT_EQ(sent[0].payload["data"], Json({1, 2}));
}

TEST(ShellOwnerEvents, InvalidNamesAndGoneWindowsAreDroppedQuietly) {
    testing::FakeApp app;
    app.add_window("session-a");
    emit_to_owner(app, "session-a", "connection data", Json::object());
    emit_to_owner(app, "session-gone", "connection:error", Json{{"error", "x"}});
    // Text has no field for an owner, so it is sent unchanged.
    emit_to_owner(app, "session-a", "connection:connected", Json("not an object"));
    auto sent = app.emitted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "connection:connected");
    EXPECT_EQ(sent[0].payload, Json("not an object"));
    EXPECT_TRUE(is_valid_event_name("link-bridge:hello"));
    EXPECT_TRUE(is_valid_event_name("log://log"));
    EXPECT_FALSE(is_valid_event_name("a b"));
    EXPECT_FALSE(is_valid_event_name(""));
}

}  // namespace
}  // namespace zuno
