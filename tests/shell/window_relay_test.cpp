#include "shell/window_relay.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

TEST(WindowRelay, StampsTheRealSenderOverWhatThePageClaims) {
    const Json forged = {{"client", "session-a"}, {"sender", "session-a"}, {"bytes", {1, 2}}};
    const Json relayed = stamp_relay_sender(forged, "tool-rta");
    EXPECT_EQ(relayed["sender"], "tool-rta");
    EXPECT_EQ(relayed["client"], "session-a");
    EXPECT_EQ(relayed["bytes"], Json({1, 2}));
    EXPECT_EQ(stamp_relay_sender(Json::object(), "main"), Json({{"sender", "main"}}));
}

TEST(WindowRelay, LeavesPayloadsThatAreNoObjectsAlone) {
    for (const Json& payload : {Json(nullptr), Json(3), Json("text"), Json::array({1})}) {
        EXPECT_EQ(stamp_relay_sender(payload, "main"), payload);
    }
}

}  // namespace
}  // namespace zuno
