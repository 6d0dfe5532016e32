/*
 * Checks how several windows share one audio capture and one spectrum switch. Commands run through
 * the registry on behalf of a chosen window, and the effect is read from the fake host, the state
 * or its manager. A successful start makes the calling window an owner, and the stream plays while
 * an owner or a measurement hold is left. Interest in the spectrum is kept apart from ownership.
 * Stream changes are checked right after the call, but the manager's spectrum switch is polled.
 */
#include "audio/state.h"
#include "audio_test_support.h"
#include "shell/window_release.h"
#include "support/composition.h"
#include "support/fake_audio_host.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

using audio_test::call;
using audio_test::eventually;
using namespace std::chrono_literals;

constexpr const char* kMic = "ZUNO USB Audio Analog Stereo";
constexpr const char* kOtherMic = "Built-in Audio Analog Stereo";

// The app is declared first, so it is built before the host and the state and destroyed after
// these members.
struct StateRig {
    testing::FakeApp app;
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    std::shared_ptr<AudioState> state;
    CommandRegistry registry = testing::all_commands();
    WindowRef main{"main", 1};
    WindowRef rta;
    WindowRef session;

    StateRig() {
        host->add_input(kMic);
        host->add_input(kOtherMic);
        CaptureTimings t;
        t.level_period = 2ms;
        // The manager is handed over to the state, so from here on tests reach it only through
        // state->manager().with().
        state = std::make_shared<AudioState>(AudioManager(app, host, t));
        // Commands receive the app and the caller, not this rig, so the state has to be registered
        // with the app for them to act on the same object the tests inspect.
        app.states().manage(state);
        // Replaces the placeholder with the app's own reference, since owners are told apart by
        // instance as well as by label.
        main = *app.window_ref("main");
        rta = app.add_window("tool-rta");
        session = app.add_window("session-1");
    }
    audio_test::CallResult run(const std::string& name, const WindowRef& w, Json args = Json::object()) {
        return call(registry, app, name, std::move(args), w);
    }
    // Looks at both inputs, so false means that no stream is left on either device.
    bool playing() const { return host->is_playing(kMic) || host->is_playing(kOtherMic); }
    // Reads the switch as the manager has it now, whereas state->fft_wanted() tells what the
    // windows ask for; the two can differ for a while.
    bool fft_on() {
        return state->manager().with([](AudioManager& m) { return m.fft_enabled(); });
    }
};

TEST(AudioState, StreamRunsUntilTheLastOwnerStops) {
    StateRig rig;
    ASSERT_FALSE(rig.run("start_audio_capture", rig.rta, {{"deviceName", nullptr}}).error);
    // A start on a different device would be refused, so success here also shows that the null
    // name above was resolved to kMic.
    ASSERT_FALSE(rig.run("start_audio_capture", rig.session, {{"deviceName", kMic}}).error);
    EXPECT_EQ(rig.run("is_audio_active", rig.main).value, true);
    // A window that never started capture does not stop it for the others.
    ASSERT_FALSE(rig.run("stop_audio_capture", rig.main).error);
    EXPECT_TRUE(rig.playing());
    ASSERT_FALSE(rig.run("stop_audio_capture", rig.rta).error);
    EXPECT_TRUE(rig.playing());
    ASSERT_FALSE(rig.run("stop_audio_capture", rig.session).error);
    EXPECT_FALSE(rig.playing());
    EXPECT_EQ(rig.run("is_audio_active", rig.main).value, false);
}

TEST(AudioState, StartOnAnotherDeviceWhileRunningIsRefusedAndNotOwned) {
    StateRig rig;
    ASSERT_FALSE(rig.run("start_audio_capture", rig.rta, {{"deviceName", kMic}}).error);
    auto other = rig.run("start_audio_capture", rig.session, {{"deviceName", kOtherMic}});
    ASSERT_TRUE(other.error);
    // The message names the device that is running, not the one that was asked for.
    EXPECT_NE(other.error->find("already running on \"ZUNO USB Audio Analog Stereo\""), std::string::npos);
    // The refused window is no owner: the first window's stop ends the stream.
    ASSERT_FALSE(rig.run("stop_audio_capture", rig.rta).error);
    EXPECT_FALSE(rig.playing());
}

TEST(AudioState, ReleaseOfTheLastOwnerStopsTheStream) {
    StateRig rig;
    ASSERT_FALSE(rig.run("start_audio_capture", rig.rta, {{"deviceName", kMic}}).error);
    rig.state->release_owner(rig.session);  // not an owner: nothing changes
    EXPECT_TRUE(rig.playing());
    rig.state->release_owner(rig.rta);
    EXPECT_FALSE(rig.playing());
}

TEST(AudioState, ReleaseOfAnotherWindowKeepsTheSpectrumFlowing) {
    StateRig rig;
    // The interest is recorded before any stream exists and by a window that never starts one; the
    // session window owns the capture.
    ASSERT_FALSE(rig.run("set_audio_fft_enabled", rig.rta, {{"enabled", true}}).error);
    EXPECT_TRUE(eventually([&] { return rig.fft_on(); }));
    ASSERT_FALSE(rig.run("start_audio_capture", rig.session, {{"deviceName", kMic}}).error);
    // Something else switches the spectrum off behind the windows' back …
    rig.state->manager().with([](AudioManager& m) { m.set_fft_enabled(false); });
    // Waiting for off first matters: otherwise the check after the release could pass on the old
    // value.
    ASSERT_TRUE(eventually([&] { return !rig.fft_on(); }));
    // … and a release resends what the windows want.
    rig.state->release_owner(rig.main);
    EXPECT_TRUE(eventually([&] { return rig.fft_on(); }));
    EXPECT_TRUE(rig.playing());
    // The interested window goes: the switch goes off.
    rig.state->release_owner(rig.rta);
    EXPECT_TRUE(eventually([&] { return !rig.fft_on(); }));
}

TEST(AudioState, SpectrumInterestSurvivesTheWindowsOwnStop) {
    StateRig rig;
    ASSERT_FALSE(rig.run("start_audio_capture", rig.rta, {{"deviceName", kMic}}).error);
    ASSERT_FALSE(rig.run("set_audio_fft_enabled", rig.rta, {{"enabled", true}}).error);
    ASSERT_FALSE(rig.run("stop_audio_capture", rig.rta).error);
    // Stopping gives up the window's ownership of the capture only; its spectrum interest lasts
    // until it is withdrawn or the window is released.
    EXPECT_TRUE(rig.state->fft_wanted());
    EXPECT_TRUE(eventually([&] { return rig.fft_on(); }));
    ASSERT_FALSE(rig.run("set_audio_fft_enabled", rig.rta, {{"enabled", false}}).error);
    EXPECT_FALSE(rig.state->fft_wanted());
}

TEST(AudioState, ClosedWindowsResourcesAreKeyedByInstance) {
    StateRig rig;
    ASSERT_FALSE(rig.run("start_audio_capture", rig.rta, {{"deviceName", kMic}}).error);
    // A new window with the same label is another owner.
    WindowRef reopened{"tool-rta", rig.rta.instance + 100};
    ASSERT_FALSE(rig.run("start_audio_capture", reopened, {{"deviceName", kMic}}).error);
    rig.state->release_owner(rig.rta);  // the old window's late release
    // If owners were matched by label alone, the old window's release would have ended the
    // reopened window's capture here.
    EXPECT_TRUE(rig.playing());
    rig.state->release_owner(reopened);
    EXPECT_FALSE(rig.playing());
}

TEST(AudioState, RunningMeasurementKeepsItsCaptureUntilItEnds) {
    StateRig rig;
    ASSERT_FALSE(rig.run("start_audio_capture", rig.rta, {{"deviceName", kMic}}).error);
    ASSERT_FALSE(rig.run("set_audio_fft_enabled", rig.rta, {{"enabled", true}}).error);
    {
        // The hold lasts as long as this variable, so the closing brace of the block is what ends
        // the measurement.
        auto hold = rig.state->hold_for_measurement();
        EXPECT_TRUE(rig.state->measurement_running());
        // What a measurement does: start (already running), spectrum off, record.
        rig.state->manager().with([](AudioManager& m) {
            // A failed ASSERT_TRUE leaves only this lambda, not the test.
            ASSERT_TRUE(m.start(kMic));
            m.set_fft_enabled(false);
        });
        ASSERT_TRUE(eventually([&] { return !rig.fft_on(); }));
        // The window stops and even closes: the measurement keeps recording.
        ASSERT_FALSE(rig.run("stop_audio_capture", rig.rta).error);
        // Now neither an owner nor an interested window is left, so the hold alone keeps the
        // stream playing.
        rig.state->release_owner(rig.rta);
        EXPECT_TRUE(rig.playing());
        EXPECT_EQ(rig.run("is_audio_active", rig.main).value, true);
    }
    // Measurement over: nobody holds the capture any more, so it stops.
    EXPECT_FALSE(rig.state->measurement_running());
    // The window gave up its ownership during the hold, so ending the hold must itself stop the
    // stream.
    EXPECT_FALSE(rig.playing());
}

TEST(AudioState, SpectrumFollowsTheWindowsAgainAfterAMeasurement) {
    StateRig rig;
    ASSERT_FALSE(rig.run("start_audio_capture", rig.session, {{"deviceName", kMic}}).error);
    ASSERT_FALSE(rig.run("set_audio_fft_enabled", rig.rta, {{"enabled", true}}).error);
    {
        auto hold = rig.state->hold_for_measurement();
        rig.state->manager().with([](AudioManager& m) { m.set_fft_enabled(false); });
        // Seeing the switch off inside the block proves that the later on comes from the end of
        // the hold.
        ASSERT_TRUE(eventually([&] { return !rig.fft_on(); }));
    }
    EXPECT_TRUE(eventually([&] { return rig.fft_on(); }));
    EXPECT_TRUE(rig.playing());  // still owned by the session window
}

TEST(AudioState, CommandsAnswerAsSpecified) {
    StateRig rig;
    EXPECT_EQ(rig.run("get_audio_sample_rate", rig.main).value, 48000);
    auto list = rig.run("list_audio_devices", rig.main);
    ASSERT_FALSE(list.error);
    EXPECT_EQ(list.value, (Json::array({{{"name", kMic}, {"id", kMic}, {"channels", 2}},
                                        {{"name", kOtherMic}, {"id", kOtherMic}, {"channels", 2}}})));
    // The record keeps its declared key order on the wire.
    EXPECT_EQ(list.text.rfind(std::string("[{\"name\":\"") + kMic + "\",\"id\":", 0), 0u) << list.text;
    auto missing = rig.run("start_audio_capture", rig.main, {{"deviceName", "Nothing"}});
    EXPECT_EQ(missing.error, "Audio device not found: Nothing");
    // A start that fails must not leave its caller behind as an owner.
    EXPECT_FALSE(rig.state->has_owners());
    rig.host->fail_enumeration("Connection refused");
    EXPECT_EQ(rig.run("list_audio_devices", rig.main).error, "Failed to enumerate audio devices: Connection refused");
    auto no_flag = rig.run("set_audio_fft_enabled", rig.main, Json::object());
    ASSERT_TRUE(no_flag.error);
}

TEST(AudioState, PoisonedManagerLockFailsTheCommandsButNotTheRelease) {
    StateRig rig;
    try {
        // An exception that escapes the callback poisons the lock for later users and still
        // reaches the caller, hence the catch.
        rig.state->manager().with([](AudioManager&) -> int { throw std::runtime_error("failed inside"); });
    } catch (const std::exception&) {}
    for (const char* name : {"start_audio_capture", "stop_audio_capture", "is_audio_active", "get_audio_sample_rate"}) {
        EXPECT_EQ(rig.run(name, rig.main).error, "poisoned lock: another task failed inside") << name;
    }
    EXPECT_EQ(rig.run("set_audio_fft_enabled", rig.main, {{"enabled", true}}).error,
              "poisoned lock: another task failed inside");
    rig.state->release_owner(rig.rta);  // skipped silently
}

TEST(AudioState, WindowReleaseStepComesAfterLinksHidAndMcpAndStopsCapture) {
    StateRig rig;
    const auto steps = testing::all_release_steps();
    auto it =
        std::find_if(steps.begin(), steps.end(), [](const ReleaseStep& s) { return s.order == ReleaseOrder::Audio; });
    ASSERT_NE(it, steps.end());
    // Every step listed ahead of the audio step must have a strictly lower order value; later
    // steps are not checked.
    for (auto before = steps.begin(); before != it; ++before) {
        EXPECT_LT(static_cast<int>(before->order), static_cast<int>(ReleaseOrder::Audio)) << before->name;
    }
    ASSERT_FALSE(rig.run("start_audio_capture", rig.rta, {{"deviceName", kMic}}).error);
    // Runs the step directly in place of closing the window, whose capture has no other owner.
    it->run(rig.app, rig.rta);
    EXPECT_FALSE(rig.playing());
}

}  // namespace
}  // namespace zuno
