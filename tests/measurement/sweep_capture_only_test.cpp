// Capture-only measurement against a scripted head unit playing the
// program into the capture.

#include "mcp/log_capture.h"
#include "measurement/sweep/sweep_engine.h"
#include "measurement/sweep_fakes.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

namespace zuno::sweep_engine {
namespace {

using testing::FakeHeadUnit;
using testing::FakePorts;
using testing::FakeWorld;

// The sweep lasts 576,000 / 48,000 = 12 s. The 30 s asked for is less than the 36 s minimum wait
// that this length gives.
CaptureOnlyRequest params() {
    CaptureOnlyRequest p;
    p.start_freq = 20;
    p.end_freq = 20000;
    p.sweep_length_samples = 576000;
    p.sweep_sample_rate = 48000;
    p.capture_seconds = 30;
    return p;
}

// Matches a substring of any captured line, so a caller can leave out the parts of a message it
// does not care about.
bool logged(const mcp_testing::LogCapture& log, const std::string& text) {
    for (const auto& l : log.lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// GoogleTest builds a new fixture for each test, so the cancel flag starts false and the log holds
// no lines from an earlier test.
class SweepCaptureOnly : public ::testing::Test {
protected:
    zuno::testing::FakeApp app;
    std::atomic<bool> cancel{false};
    mcp_testing::LogCapture log{"app_lib::sweep_engine"};
};

// The unit starts at 30,000 and the cycle adds a delay of 100, so the marker must be reported at
// 30,100. Marker and sweep shift together, so the delay drops out of the cut and the peak stays at
// 16,384.
TEST_F(SweepCaptureOnly, CutsTheSweepOneSecondAfterTheMarker) {
    FakeHeadUnit unit;
    unit.start = 30000;
    unit.cycles = {{100, 0.7}};  // the speaker's delay moves marker and sweep alike
    FakeWorld world;
    world.source = unit.source();
    FakePorts ports(world);
    const auto r = run_capture_only(app, ports, cancel, "cap-1", params());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(logged(log, "[Capture] OEM sync marker detected at sample 30100, confidence=1.000, band=0"));
    const auto& res = r.value();
    EXPECT_EQ(res.sample_rate, 48000u);
    // A real spectrum of N points has N / 2 + 1 bins, so 16,385 bins correspond to a 32,768-sample
    // window, whose middle is sample 16,384.
    EXPECT_EQ(res.bin_count, 16385u);
    EXPECT_EQ(peak_index(res.impulse_response), 16384u);
    // The cut starts exactly at the sweep, so the deconvolved response is a
    // band-limited impulse centred on one sample.
    EXPECT_GT(std::fabs(res.impulse_response[16384]), 3.0 * std::fabs(res.impulse_response[16385]));
    EXPECT_GT(std::fabs(res.impulse_response[16384]), 3.0 * std::fabs(res.impulse_response[16383]));
    EXPECT_TRUE(res.thd);
    EXPECT_FALSE(res.loopback_impulse);
    EXPECT_FALSE(res.coherence);
    EXPECT_TRUE(res.channels.empty());
    EXPECT_FALSE(world.capture_running);
    std::vector<std::string> stages;
    for (const auto& e : app.emitted("sweep-progress")) {
        const auto s = e.payload["payload"]["stage"].get<std::string>();
        // Progress can repeat a stage, so only changes are kept; a stage that came back later
        // would still show up as a second entry.
        if (stages.empty() || stages.back() != s) stages.push_back(s);
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"preparing", "waiting-for-sync", "sync-detected", "capturing",
                                                "deconvolving", "analyzing", "done"}));
}

// At 48 kHz sample 14,400 is 0.3 s into the capture. The position must still be reported from the
// start of the capture although a later pass accepts the marker.
TEST_F(SweepCaptureOnly, AMarkerFirstSeenAtTheBufferEndIsTakenOnALaterPass) {
    FakeHeadUnit unit;
    unit.start = 14400;  // the first detector run sees it 0.3 s before the buffer's end
    FakeWorld world;
    world.source = unit.source();
    FakePorts ports(world);
    const auto r = run_capture_only(app, ports, cancel, "cap-1", params());
    ASSERT_TRUE(r) << r.error();
    // The trailing comma ends the number, so a longer one such as 144001 cannot match.
    EXPECT_TRUE(logged(log, "detected at sample 14400,"));
}

// The 12 s sweep gives a minimum of 2 × 12 + 12 = 36 s, which overrides the 5 s requested here.
TEST_F(SweepCaptureOnly, WaitsAtLeastTwiceTheSweepPlusTwelveSeconds) {
    FakeWorld world;  // nothing plays
    FakePorts ports(world);
    auto p = params();
    p.capture_seconds = 5;
    const auto r = run_capture_only(app, ports, cancel, "cap-1", p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "No OEM sweep sync marker detected — play the multi-cycle ZUNO sweep WAV through the head unit");
    // The fake clock adds up the sleeps it was asked for, so the wait is measured without spending
    // that time. The upper bound leaves room for a last polling step past the deadline.
    const double waited = std::chrono::duration<double>(ports.fake_clock().slept()).count();
    EXPECT_GE(waited, 36.2);  // 0.2 s settle + 36 s
    EXPECT_LT(waited, 36.5);
    EXPECT_FALSE(world.capture_running);
}

// Channel 2 carries the marker and is listed first; channel 3 plays the sweep 30 samples later.
// One cut position serves both, so that delay must survive as the distance between the two peaks.
TEST_F(SweepCaptureOnly, DetectsOnTheFirstListedChannelAndAnalysesTheirMean) {
    FakeHeadUnit with_marker, without_marker;
    with_marker.start = without_marker.start = 20000;
    with_marker.channels = {2};
    without_marker.channels = {3};
    without_marker.cycles = {{30, 0.8, true}};
    FakeWorld world;
    world.channels = 4;
    // The two units are summed per channel and captured by reference, so they have to outlive the
    // run that reads this source.
    world.source = [&](std::size_t ch, std::uint64_t i) {
        return with_marker.value(ch, i) + without_marker.value(ch, i);
    };
    FakePorts ports(world);
    auto p = params();
    p.mics = MicSelection{{2, 3}, std::nullopt};
    const auto r = run_capture_only(app, ports, cancel, "cap-1", p);
    ASSERT_TRUE(r) << r.error();
    const auto& res = r.value();
    ASSERT_EQ(res.channels.size(), 2u);
    // Channel windows share the mean's window start.
    EXPECT_EQ(peak_index(res.channels[0].impulse_response), 16384u);
    EXPECT_EQ(peak_index(res.channels[1].impulse_response), 16384u + 30);
    // The main response comes from the mean of two channels, so each channel's peak appears in it
    // at half height: channel 2 at 16,384 and channel 3 at 16,384 + 30 = 16,414. The 2 % tolerance
    // allows for what the other channel adds at that sample.
    EXPECT_NEAR(res.impulse_response[16384], res.channels[0].impulse_response[16384] / 2.0,
                0.02 * std::fabs(res.channels[0].impulse_response[16384]));
    EXPECT_NEAR(res.impulse_response[16414], res.channels[1].impulse_response[16414] / 2.0,
                0.02 * std::fabs(res.channels[1].impulse_response[16414]));
    EXPECT_TRUE(res.channels[1].thd);
}

// The length must be scaled by 48,000 / 44,100 before the cut and the deconvolution. With 529,200
// used as it stands, the reference would not match the recorded sweep and the response would not
// gather on one sample.
TEST_F(SweepCaptureOnly, ASweepMadeAt44100IsRescaledToTheCaptureRate) {
    FakeHeadUnit unit;  // the same 12 s program, heard at 48 kHz
    unit.start = 30000;
    FakeWorld world;
    world.source = unit.source();
    FakePorts ports(world);
    auto p = params();
    p.sweep_length_samples = 529200;  // 12 s at 44.1 kHz → 576,000 at 48 kHz
    p.sweep_sample_rate = 44100;
    const auto r = run_capture_only(app, ports, cancel, "cap-1", p);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GT(std::fabs(r.value().impulse_response[16384]), 3.0 * std::fabs(r.value().impulse_response[16385]));
}

TEST_F(SweepCaptureOnly, ASweepThatStopsArrivingAfterTheMarkerFailsInTime) {
    FakeHeadUnit unit;
    unit.start = 30000;
    FakeWorld world;
    world.source = unit.source();
    // The marker is still found, but of the 576,000-sample sweep at most about a second arrives.
    // The wait for the rest needs its own end, and its error differs from the one for a missing
    // marker.
    world.stall_after = 30000 + 96000;  // the device stops two seconds after the marker
    FakePorts ports(world);
    const auto r = run_capture_only(app, ports, cancel, "cap-1", params());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "OEM sync marker detected, but the following sweep did not complete");
    EXPECT_FALSE(world.capture_running);
}

TEST_F(SweepCaptureOnly, CancelStopsTheCapture) {
    FakeWorld world;
    FakePorts ports(world);
    int sleeps = 0;
    ports.fake_clock().on_sleep = [&] {
        // Nothing plays, so the run is still looking for a marker when the twentieth sleep sets
        // the flag. Setting it from the sleep hook makes the moment repeatable without a second
        // thread.
        if (++sleeps == 20) cancel = true;
    };
    const auto r = run_capture_only(app, ports, cancel, "cap-1", params());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Capture cancelled");
    EXPECT_FALSE(world.capture_running);
    // Stopping must be the last call recorded, so nothing touches the device after a cancelled run
    // has ended it.
    EXPECT_EQ(world.calls.back(), "capture.stop");
}

// Both failures must come back as the run's error with their text unchanged. The second case has
// its own world and ports, so the start error of the first cannot hide it.
TEST_F(SweepCaptureOnly, CaptureFailures) {
    FakeWorld world;
    world.capture_start_error = "Audio thread not running";
    FakePorts ports(world);
    EXPECT_EQ(run_capture_only(app, ports, cancel, "cap-1", params()).error(), "Audio thread not running");
    FakeWorld poisoned;
    poisoned.poison_capture = true;
    FakePorts ports2(poisoned);
    EXPECT_EQ(run_capture_only(app, ports2, cancel, "cap-1", params()).error(),
              "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace zuno::sweep_engine
