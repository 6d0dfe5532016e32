#include "desktop/critical_operations.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

TEST(ShellCriticalOperations, CountedAcrossWindowsAndReleasedWithTheirWindow) {
    CriticalOperations ops;  // a private instance, not the application's
    const WindowRef flash{"tool-update", 3};
    const WindowRef other{"session-x", 4};
    EXPECT_FALSE(ops.active());
    ops.begin(flash);
    ops.begin(flash);
    ops.end(other);  // another window's stray end changes nothing
    EXPECT_TRUE(ops.active());
    ops.end(flash);
    EXPECT_TRUE(ops.active());
    ops.end(flash);
    ops.end(flash);  // extra ends are ignored
    EXPECT_FALSE(ops.active());
    ops.begin(flash);
    ops.release(WindowRef{"tool-update", 99});  // a new window with the same label
    EXPECT_TRUE(ops.active());
    ops.release(flash);
    EXPECT_FALSE(ops.active());
}

TEST(ShellCriticalOperations, BlockTheCloseOfTheirOwnWindowOnly) {
    CriticalOperations ops;
    const WindowRef flash{"tool-update", 3};
    const WindowRef other{"session-x", 4};
    ops.begin(flash);
    EXPECT_TRUE(ops.active_in(flash));
    EXPECT_FALSE(ops.active_in(other));
    EXPECT_FALSE(ops.active_in(WindowRef{"tool-update", 5}));
    ops.end(flash);
    EXPECT_FALSE(ops.active_in(flash));
}

}  // namespace
}  // namespace zuno
