/*
 * Covers the main window's two layouts, its hiding while other windows are open, and the release
 * of what a window held. The fake windows record the calls made on them and can be told to land on
 * a wrong size, so layout tests compare sizes and call order. Lifecycle tests call the close and
 * destroy handlers by hand, removing a window before reporting it destroyed. Release tests store a
 * ReleaseSteps list in the app's states, and release_window runs it in the order given by
 * ReleaseOrder.
 */
#include "desktop/critical_operations.h"
#include "desktop/window_commands.h"
#include "desktop/window_lifecycle.h"
#include "mcp/state.h"
#include "shell/window_release.h"
#include "support/composition.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace zuno {
namespace {

// Replaces the pauses of the layout code with nothing; the other timing values keep their
// defaults.
LayoutTiming no_wait() {
    LayoutTiming t;
    t.sleep = [](std::chrono::milliseconds) {};
    return t;
}

TEST(WindowLayout, ModesAndTheFixedSizes) {
    testing::FakeApp app;
    auto main = app.fake_window("main");
    // The result is an optional error text, so false means success.
    EXPECT_FALSE(set_main_window_layout(app, "app", no_wait()));
    EXPECT_EQ(main->size().width, 1300);
    EXPECT_EQ(main->size().height, 800);
    EXPECT_EQ(main->min_size()->width, 1300);
    EXPECT_EQ(main->min_size()->height, 700);
    // Only exactly "app" is the app layout.
    for (const char* mode : {"APP", "launcher", "", "app "}) {
        EXPECT_FALSE(set_main_window_layout(app, mode, no_wait()));
        EXPECT_EQ(main->size().width, 700) << mode;
        EXPECT_EQ(main->size().height, 600) << mode;
        EXPECT_EQ(main->min_size()->width, 500) << mode;
    }
}

TEST(WindowLayout, LeavesFullScreenAndMaximisedFirstAndNudgesTheSize) {
    testing::FakeApp app;
    auto main = app.fake_window("main");
    main->fullscreen = true;
    main->maximized = true;
    EXPECT_FALSE(set_main_window_layout(app, "app", no_wait()));
    // The minimum goes first, because 1299 lies below the final minimum of 1300. The size is set,
    // made one pixel narrower and set again; the minimum returns only after that.
    const std::vector<std::string> expected{"leave-fullscreen", "unmaximize",    "resizable",
                                            "min none",         "size 1300x800", "size 1299x800",
                                            "size 1300x800",    "min 1300x700",  "center"};
    EXPECT_EQ(main->calls(), expected);
}

TEST(WindowLayout, RetriesOnceThenForcesPhysicalPixels) {
    testing::FakeApp app;
    auto main = app.fake_window("main");
    main->scale = 2.0;
    main->land_off(1, 9);  // the first check finds 9 px too wide
    EXPECT_FALSE(set_main_window_layout(app, "app", no_wait()));
    auto calls = main->calls();
    // Each pass centres the window once, so two entries mean the first try and one retry. The
    // second pass fits, so the size in physical pixels (1300 and 800 times 2) is never forced.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "center"), 2);  // applied twice
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "physical 2600x1600"), 0);

    testing::FakeApp stubborn;
    auto w = stubborn.fake_window("main");
    w->scale = 1.5;
    // Both passes land 20 off, which uses up the retry. The last call then sets physical pixels:
    // 700 and 600 times the scale of 1.5 give 1050 and 900.
    w->land_off(2, 20);
    EXPECT_FALSE(set_main_window_layout(stubborn, "launcher", no_wait()));
    calls = w->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "physical 1050x900");
}

TEST(WindowLayout, MissingMainFails) {
    testing::FakeApp app;
    app.remove_window("main");
    EXPECT_EQ(set_main_window_layout(app, "app", no_wait()), "main window not found");
}

TEST(WindowLifecycle, MainHidesWhileOthersAreOpenAndReturnsWithTheLast) {
    testing::FakeApp app;
    auto main = app.fake_window("main");
    EXPECT_FALSE(on_close_requested(app, "main"));  // alone: the application closes
    app.add_window("session-a");
    auto b = app.add_window("session-b");
    EXPECT_FALSE(on_close_requested(app, "session-a"));
    // True means that the close is held back and the window hidden instead.
    EXPECT_TRUE(on_close_requested(app, "main"));
    EXPECT_FALSE(main->visible);

    // The window is removed before the handler runs, so the handler finds only the windows that
    // are left.
    app.remove_window("session-b");
    on_window_destroyed(app, b);
    EXPECT_FALSE(main->visible);  // session-a is still open

    auto a = *app.window_ref("session-a");
    app.remove_window("session-a");
    on_window_destroyed(app, a);
    EXPECT_TRUE(main->visible);
}

TEST(WindowLifecycle, ReopenShowsAHiddenLauncher) {
    testing::FakeApp app;
    auto main = app.fake_window("main");
    main->visible = false;
    on_reopen(app);
    EXPECT_TRUE(main->visible);
}

TEST(WindowLifecycle, ReleaseRunsTheStepsInOrderForTheWindowInstance) {
    std::mutex m;
    std::vector<std::string> seen;
    // Makes a step that notes its name and window. name and fail are captured by value because
    // they end with this call, while the step runs later.
    auto record = [&](const char* name, bool fail) {
        return [&, name, fail](AppHandle&, const WindowRef& w) {
            std::lock_guard lock(m);
            seen.push_back(std::string(name) + ":" + w.label + "#" + std::to_string(w.instance));
            if (fail) throw std::runtime_error("a failing step does not stop the rest");
        };
    };
    auto steps = std::make_shared<ReleaseSteps>();
    // Added as audio, links, mcp but expected as links, mcp, audio: ReleaseOrder decides, not the
    // order of adding. The links step throws, and the two after it must still run.
    steps->add({ReleaseOrder::Audio, "test-audio", record("audio", false)});
    steps->add({ReleaseOrder::Links, "test-links", record("links", true)});
    steps->add({ReleaseOrder::McpHost, "test-mcp", record("mcp", false)});
    testing::FakeApp app;
    app.states().manage(steps);
    release_window(app, WindowRef{"tool-rta", 42});
    std::lock_guard lock(m);
    EXPECT_EQ(seen, (std::vector<std::string>{"links:tool-rta#42", "mcp:tool-rta#42", "audio:tool-rta#42"}));
}

TEST(WindowLifecycle, TheApplicationsOwnReleaseStepsRunInTheFixedOrder) {
    // The steps the areas install, each watched as it runs and then run for real.
    std::mutex m;
    std::vector<std::string> seen;
    auto watched = std::make_shared<ReleaseSteps>();
    for (auto step : testing::all_release_steps()) {
        auto real = step.run;
        // The name and the real function are copied into the wrapper, because step is moved into
        // the list at the end of the loop body.
        step.run = [&, name = step.name, real](AppHandle& app, const WindowRef& w) {
            {
                // The lock covers only the note and is released before the real step runs.
                std::lock_guard lock(m);
                seen.push_back(name);
            }
            real(app, w);
        };
        watched->add(std::move(step));
    }
    testing::FakeApp app;
    app.states().manage(watched);
    auto mcp = std::make_shared<McpState>();
    app.states().manage(mcp);
    auto critical = std::make_shared<CriticalOperations>();
    app.states().manage(critical);

    const WindowRef tool{"tool-rta", 7};
    // Gives the real steps something to release, so the checks at the end show that they did their
    // work.
    mcp->inner->register_host(tool);
    critical->begin(tool);
    release_window(app, tool);

    std::lock_guard lock(m);
    // Device links, HID handle, MCP host entry, the assistant's turns and
    // streams, audio interest, the window's stand-alone signal; then what the
    // desktop module holds for the window.
    ASSERT_GE(seen.size(), 6u);
    // Only the first six have a fixed order; the desktop module's own steps may follow in either
    // order.
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 6),
              (std::vector<std::string>{"device links", "quella-hid", "mcp host", "assistant turns and streams",
                                        "audio interest", "stand-alone signal"}));
    for (size_t i = 6; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i] == "critical operations" || seen[i] == "pending-saves") << seen[i];
    // The real steps did their work.
    EXPECT_TRUE(mcp->inner->hosts().empty());
    EXPECT_FALSE(critical->active());
}

}  // namespace
}  // namespace zuno
