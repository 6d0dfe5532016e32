/*
 * Exercises McpInner on its own, without a server or windows: the ordered host list, the tool
 * list, the call ids and the table of pending calls. The last entry of the host list is the
 * current host. A pending call owns a ToolReplySender that delivers one ToolReply, whose kind
 * tells whether the call was answered (Outcome), its window went away (HostClosed) or its slot was
 * dropped (Closed). A window has to be registered as host before a call can be recorded for it.
 */
#include "mcp/state.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

// Keeps what its senders deliver. The callback captures this, so a Recorder has to live as long as
// a sender made from it can still fire.
struct Recorder {
    std::vector<ToolReply> replies;
    ToolReplySender sender() {
        return ToolReplySender([this](ToolReply r) { replies.push_back(std::move(r)); });
    }
};

// The number tells apart window instances that carry the same label.
const WindowRef kA{"main", 1};
const WindowRef kB{"tool-rta", 2};

TEST(McpInnerTest, NewestRegistrationIsHostAndDestroyedWindowHandsBack) {
    McpInner inner;
    EXPECT_FALSE(inner.current_host());
    inner.register_host(kA);
    inner.register_host(kB);
    EXPECT_EQ(inner.current_host(), kB);
    inner.forget_host(kB);
    EXPECT_EQ(inner.current_host(), kA);
    // A reload registers again: still the only entry, still the host.
    inner.register_host(kA);
    EXPECT_EQ(inner.hosts(), std::vector<WindowRef>{kA});
    inner.forget_host(kA);
    EXPECT_FALSE(inner.current_host());
}

// A window is listed once; registering again moves it behind the others and so makes it current:
// {A, B} followed by A gives {B, A}.
TEST(McpInnerTest, ReRegistrationMovesToTheEnd) {
    McpInner inner;
    inner.register_host(kA);
    inner.register_host(kB);
    inner.register_host(kA);
    EXPECT_EQ(inner.hosts(), (std::vector<WindowRef>{kB, kA}));
}

// Registering replaces an older entry with the same label, while forgetting compares the whole
// reference. {tool-rta, 5} then matches no entry and {tool-rta, 9} stays host; a match by label
// alone would unseat the new window.
TEST(McpInnerTest, LateReleaseOfAnOldInstanceKeepsTheNewWindowWithThatLabel) {
    McpInner inner;
    const WindowRef old_rta{"tool-rta", 5};
    const WindowRef new_rta{"tool-rta", 9};
    inner.register_host(old_rta);
    // The label comes back as a new window and registers before the old
    // window's release has run.
    inner.register_host(new_rta);
    EXPECT_EQ(inner.hosts(), std::vector<WindowRef>{new_rta});
    inner.forget_host(old_rta);
    EXPECT_EQ(inner.current_host(), new_rta);
}

// Lists are swapped, not merged: after two tools from A and one from B, only c is left.
TEST(McpInnerTest, RegisterToolsReplacesTheListAndMakesTheCallerHost) {
    McpInner inner;
    inner.register_tools({{"a", "first", Json::object()}, {"b", "second", "not a schema"}}, kA);
    inner.register_tools({{"c", "third", Json::object()}}, kB);
    ASSERT_EQ(inner.tools().size(), 1u);
    EXPECT_EQ(inner.tools()[0].name, "c");
    EXPECT_EQ(inner.current_host(), kB);
    inner.register_tools({}, kA);
    EXPECT_TRUE(inner.tools().empty());
    EXPECT_EQ(inner.current_host(), kA);
}

// Tests that spell out ids such as call-0 rely on this starting point.
TEST(McpInnerTest, CallIdsCountFromZero) {
    McpInner inner;
    EXPECT_EQ(inner.next_call_id(), "call-0");
    EXPECT_EQ(inner.next_call_id(), "call-1");
    EXPECT_EQ(inner.next_call_id(), "call-2");
}

// Resolving takes the entry out of the table, so a repeated answer fails with the same error as an
// id that was never issued, and the sender does not fire again.
TEST(McpInnerTest, AnAnswerReachesItsCallOnce) {
    McpInner inner;
    inner.register_host(kA);
    Recorder rec;
    ASSERT_TRUE(inner.add_pending("call-0", kA, rec.sender()));
    inner.resolve("call-0", ToolOutcome{true, "{\"x\":1}", std::nullopt});
    ASSERT_EQ(rec.replies.size(), 1u);
    EXPECT_EQ(rec.replies[0].kind, ToolReply::Kind::Outcome);
    EXPECT_EQ(rec.replies[0].outcome.result, "{\"x\":1}");
    EXPECT_EQ(inner.pending_count(), 0u);
    // A second answer for the same id, and an answer for an id never issued.
    for (const std::string id : {"call-0", "call-77"}) {
        try {
            inner.resolve(id, ToolOutcome{true, std::nullopt, std::nullopt});
            FAIL() << "an unknown id was accepted";
        } catch (const CommandError& e) {
            EXPECT_EQ(std::string(e.what()), "no pending MCP call with id '" + id + "'");
        }
    }
    EXPECT_EQ(rec.replies.size(), 1u);
}

TEST(McpInnerTest, ForgettingAHostFailsOnlyTheCallsSentToIt) {
    Recorder to_a, to_b;  // outlives the state, which closes what is left
    McpInner inner;
    inner.register_host(kA);
    inner.register_host(kB);
    ASSERT_TRUE(inner.add_pending("call-0", kA, to_a.sender()));
    ASSERT_TRUE(inner.add_pending("call-1", kB, to_b.sender()));
    inner.forget_host(kB);
    ASSERT_EQ(to_b.replies.size(), 1u);
    EXPECT_EQ(to_b.replies[0].kind, ToolReply::Kind::HostClosed);
    EXPECT_TRUE(to_a.replies.empty());
    EXPECT_EQ(inner.pending_count(), 1u);
}

// No host is registered, so add_pending returns false, stores nothing and answers through the
// sender itself. That covers a window which goes away between being picked as host and the call
// being recorded.
TEST(McpInnerTest, ACallRecordedForAWindowAlreadyGoneFailsAtOnce) {
    McpInner inner;
    Recorder rec;
    EXPECT_FALSE(inner.add_pending("call-0", kA, rec.sender()));
    ASSERT_EQ(rec.replies.size(), 1u);
    EXPECT_EQ(rec.replies[0].kind, ToolReply::Kind::HostClosed);
    EXPECT_EQ(inner.pending_count(), 0u);
}

// Dropping an entry unanswered still tells the waiting side, with Closed. Unlike resolve, discard
// accepts an id that is no longer there.
TEST(McpInnerTest, DiscardingADroppedReplySlotClosesIt) {
    McpInner inner;
    inner.register_host(kA);
    Recorder rec;
    ASSERT_TRUE(inner.add_pending("call-0", kA, rec.sender()));
    inner.discard("call-0");
    ASSERT_EQ(rec.replies.size(), 1u);
    EXPECT_EQ(rec.replies[0].kind, ToolReply::Kind::Closed);
    inner.discard("call-0");  // nothing left: no effect
    EXPECT_EQ(rec.replies.size(), 1u);
}

// The tools and pending tables report a broken lock as a CommandError, each with its own text. The
// host list fails quietly instead: it shows no host and ignores changes. Each block takes a new
// McpInner so that one broken lock cannot affect the next check.
TEST(McpInnerTest, BrokenLocksReportTheirOwnTexts) {
    {
        McpInner inner;
        inner.poison_tools_for_testing();
        try {
            inner.register_tools({}, kA);
            FAIL();
        } catch (const CommandError& e) {
            EXPECT_STREQ(e.what(), "tools lock poisoned");
        }
        try {
            (void)inner.tools();
            FAIL();
        } catch (const CommandError& e) {
            EXPECT_STREQ(e.what(), "tools lock poisoned");
        }
    }
    {
        McpInner inner;
        inner.register_host(kA);
        inner.poison_pending_for_testing();
        Recorder rec;
        try {
            inner.add_pending("call-0", kA, rec.sender());
            FAIL();
        } catch (const CommandError& e) {
            EXPECT_STREQ(e.what(), "pending lock poisoned");
        }
        try {
            inner.resolve("call-0", {});
            FAIL();
        } catch (const CommandError& e) {
            EXPECT_STREQ(e.what(), "pending lock poisoned");
        }
    }
    {
        McpInner inner;
        inner.register_host(kA);
        inner.poison_hosts_for_testing();
        EXPECT_FALSE(inner.current_host());
        inner.register_host(kB);  // does nothing
        inner.forget_host(kA);    // does nothing
        EXPECT_FALSE(inner.current_host());
    }
}

}  // namespace
}  // namespace zuno
