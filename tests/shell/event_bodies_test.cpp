/*
 * Checks the store that keeps event texts until the window they are meant for fetches them. put
 * returns an id, take gives the text to that window once and then forgets it, and release drops
 * what a window has not fetched. The last test covers the size rule and the reading of ids from
 * request paths.
 */
#include "shell/event_bodies.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

TEST(EventBodies, ABodyIsHandedOutOnceAndOnlyToItsWindow) {
    EventBodies bodies;
    const WindowRef main{"main", 1}, tool{"tool-rta", 2}, main_again{"main", 3};
    auto text = std::make_shared<const std::string>(std::string(100000, 'x'));
    const auto id = bodies.put(main, text);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(bodies.take(tool, id), nullptr);        // another window
    EXPECT_EQ(bodies.take(main_again, id), nullptr);  // a new window with the same label
    EXPECT_EQ(bodies.take(main, id + 1), nullptr);
    // Compares shared pointers, so the very same string must come back and not a copy of it.
    EXPECT_EQ(bodies.take(main, id), text);  // still there for its own window
    EXPECT_EQ(bodies.take(main, id), nullptr);
    EXPECT_EQ(bodies.pending(), 0u);
}

TEST(EventBodies, ReleasingAWindowDropsOnlyItsBodies) {
    EventBodies bodies;
    const WindowRef a{"session-a", 1}, b{"session-b", 2};
    auto text = std::make_shared<const std::string>("{}");
    // b's body is stored between the two of a, so release has to go by window and not by a run of
    // ids.
    const auto a1 = bodies.put(a, text), b1 = bodies.put(b, text), a2 = bodies.put(a, text);
    EXPECT_NE(a1, a2);
    bodies.release(a);
    EXPECT_EQ(bodies.take(a, a1), nullptr);
    EXPECT_EQ(bodies.take(a, a2), nullptr);
    EXPECT_EQ(bodies.take(b, b1), text);
}

TEST(EventBodies, SizeRuleAndPaths) {
    EXPECT_FALSE(EventBodies::by_reference(EventBodies::kByReferenceBytes - 1));
    EXPECT_TRUE(EventBodies::by_reference(EventBodies::kByReferenceBytes));
    struct Case {
        const char* path;
        std::optional<std::uint64_t> id;
    };
    // The second path holds the largest 64-bit value. One more must give no id instead of wrapping
    // around to 0.
    const Case cases[] = {
        {"/ipc-event/1", 1},
        {"/ipc-event/18446744073709551615", 18446744073709551615ull},
        {"/ipc-event/18446744073709551616", std::nullopt},
        {"/ipc-event/0", std::nullopt},
        {"/ipc-event/", std::nullopt},
        {"/ipc-event/+1", std::nullopt},
        {"/ipc-event/1/", std::nullopt},
        {"/ipc-event/1a", std::nullopt},
        {"/ipc/1", std::nullopt},
        {"/index.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(EventBodies::id_of_path(c.path), c.id) << c.path;
}

}  // namespace
}  // namespace zuno
