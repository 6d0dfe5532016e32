// Time-of-flight analysis and both measurement paths on scripted devices:
// a pure delay of D samples must come back as D·1000/sr within one sample,
// with the right polarity, at any output rate.

#include "mcp/log_capture.h"
#include "measurement/alignment/time_alignment_commands.h"
#include "measurement/analysis/time_alignment.h"
#include "measurement/sweep_fakes.h"
#include "signal/sample_generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zuno::time_alignment {
namespace {

using sweep_engine::testing::delay_system;
using sweep_engine::testing::FakePorts;
using sweep_engine::testing::FakeWorld;

// Logarithmic sweep in closed form. With k = ln(f2/f1), the derivative of the phase gives the
// frequency f1·e^(k·time/t), which starts at f1 and reaches f2 after n samples. From 100 Hz to 10
// kHz it passes 1 kHz halfway. The two frequencies must differ, since k is a divisor.
std::vector<double> reference(std::size_t n, double f1, double f2, double sr, double amplitude = 1.0) {
    std::vector<double> x(n);
    const double t = n / sr, k = std::log(f2 / f1);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(2 * std::numbers::pi * f1 * t / k * (std::exp(i / sr * k / t) - 1.0));
    return x;
}

TEST(TimeAlignAnalysis, DeconvolveOfAUnitImpulseReturnsTheFilter) {
    const std::vector<double> filter{0.5, -0.25, 2.0};
    const auto out = deconvolve(std::vector<double>{1.0}, filter);
    // One sample against three gives 1 + 3 - 1 = 3 samples of convolution; the fourth is padding
    // and must be zero.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(out[0], 0.5, 1e-15);
    EXPECT_NEAR(out[1], -0.25, 1e-15);
    EXPECT_NEAR(out[2], 2.0, 1e-15);
    EXPECT_NEAR(out[3], 0.0, 1e-15);
    try {
        deconvolve(std::vector<double>{}, filter);
        // Reached only if nothing was thrown. An exception of another type would pass the handler
        // and fail the test too.
        FAIL();
    } catch (const TimeAlignError& e) {
        EXPECT_STREQ(e.what(), "deconvolve: empty input");
    }
}

TEST(TimeAlignAnalysis, PeakToNoiseRatio) {
    // Zero noise gives infinity even when the peak is zero as well, so 0/0 never surfaces as NaN.
    EXPECT_EQ(ir_peak_snr(std::vector<double>(100, 0.0), 50, 5), INFINITY);
    EXPECT_EQ(ir_peak_snr(std::vector<double>{1, 2, 3}, 1, 5), 0.0);  // the guard covers everything
    EXPECT_EQ(ir_peak_snr(std::vector<double>{1, 2, 3}, 3, 0), 0.0);  // outside
    // Peak 10 over noise samples ±1 outside the guard: RMS 1 → 10.
    std::vector<double> r{1, -1, 1, 5, 10, 5, -1, 1, -1};
    // The guard of 1 around index 4 leaves out 5, 10, 5. The six samples left are all ±1. Had the
    // two fives counted as noise, the RMS would be √(56/8) ≈ 2.6 and the ratio about 3.8.
    EXPECT_DOUBLE_EQ(ir_peak_snr(r, 4, 1), 10.0);
}

TEST(TimeAlignAnalysis, FirstArrival) {
    // Everything before the peak above 30 %: the window start itself.
    auto a = find_first_arrival(std::vector<double>{0.5, 0.6, -1.0, 0.1}, 0, 4, 0.3);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->first, 0u);
    EXPECT_EQ(a->second, 0.5);
    // A small early arrival above 30 % of a later, larger peak.
    a = find_first_arrival(std::vector<double>{0, 0, 0.1, 0, -0.4, -0.9, -1.0, 0.2}, 1, 7, 0.3);
    ASSERT_TRUE(a);
    // Offsets count from the window's start, not from the start of the data: index 4 - 1 = 3. The
    // 0.1 at index 2 stays below 0.3 of the peak.
    EXPECT_EQ(a->first, 3u);  // index 4, the first of the run ≥ 0.3 before the peak
    // The value keeps its sign although the threshold works on magnitudes; a caller can read the
    // polarity from it.
    EXPECT_EQ(a->second, -0.4);
    // A peak this small counts as no signal. The two cases below are a window that starts at the
    // end of the data and one of zero length.
    EXPECT_FALSE(find_first_arrival(std::vector<double>{1e-10, 0}, 0, 2, 0.3));
    EXPECT_FALSE(find_first_arrival(std::vector<double>{1, 2}, 2, 5, 0.3));
    EXPECT_FALSE(find_first_arrival(std::vector<double>{1, 2}, 0, 0, 0.3));
}

TEST(TimeAlignAnalysis, DetectsADelayedCopyOfTheSweep) {
    const ExpectedSweep sweep{100, 10000, 24000};
    const auto ref = reference(sweep.length, 100, 10000, 48000);
    for (double sign : {1.0, -1.0}) {
        // The 5,000 samples of silence in front must not appear in the result: the sweep is
        // located first, and the time is measured from where it was found.
        std::vector<double> capture(5000, 0.0);
        for (double v : ref) capture.push_back(0.3 * sign * v);
        capture.resize(capture.size() + 12000, 0.0);
        const auto r = analyze_capture_for_sweep(capture, 48000, sweep, 0.9);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->tof_ms, 0.0, 1000.0 / 48000.0);
        EXPECT_EQ(r->polarity, sign > 0 ? "NORM" : "INV");
        // The score is normalised and taken by magnitude, so a copy at level 0.3, inverted or not,
        // still reaches 1.
        EXPECT_NEAR(r->correlation_peak, 1.0, 1e-6);
        // The origin is the sweep length minus one, 24,000 - 1: deconvolving with an inverse
        // filter of that length puts an undelayed response there.
        EXPECT_NE(r->debug.find("headUnit: corr_pk=1.000 ir_origin=23999 found_off=0"), std::string::npos) << r->debug;
        EXPECT_NE(r->debug.find(" sr=48000"), std::string::npos);
    }
}

TEST(TimeAlignAnalysis, NoDetectionYet) {
    const ExpectedSweep sweep{100, 10000, 24000};
    const auto ref = reference(sweep.length, 100, 10000, 48000);
    // Shorter than n + sr/10.
    EXPECT_FALSE(analyze_capture_for_sweep(std::vector<double>(24000 + 4799, 0.1), 48000, sweep, 0.0));
    // This capture of 37,000 samples is long enough, so the two calls below differ only in their
    // threshold. A normalised score cannot pass 1.01, while 0.0 lets it through.
    std::vector<double> capture(1000, 0.0);
    capture.insert(capture.end(), ref.begin(), ref.end());
    capture.resize(capture.size() + 12000, 0.0);
    EXPECT_FALSE(analyze_capture_for_sweep(capture, 48000, sweep, 1.01));  // never above 1
    EXPECT_TRUE(analyze_capture_for_sweep(capture, 48000, sweep, 0.0));
}

TEST(TimeAlignAnalysis, ScoreIsNotDilutedByNoiseElsewhereInTheCapture) {
    const ExpectedSweep sweep{100, 10000, 24000};
    const auto ref = reference(sweep.length, 100, 10000, 48000, 0.1);
    // 20 s of loud background before the sweep arrives: normalised by the
    // whole capture the score would fall to about 0.08.
    std::vector<double> capture;
    std::uint64_t s = 9;
    // A fixed seed makes the background the same in each run. The top 53 bits scale to [0, 1),
    // which becomes ±0.1 here, the same peak level as the sweep.
    for (int i = 0; i < 20 * 48000; ++i) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        capture.push_back(0.2 * (static_cast<double>(s >> 11) * 0x1.0p-53 - 0.5));
    }
    for (double v : ref) capture.push_back(v);
    capture.resize(capture.size() + 12000, 0.0);
    const auto r = analyze_capture_for_sweep(capture, 48000, sweep, 0.5);
    ASSERT_TRUE(r);
    // The score must be normalised by the stretch under the sweep alone. The 960,000 background
    // samples hold far more energy than the 24,000 of the sweep.
    EXPECT_GT(r->correlation_peak, 0.9);
}

TEST(TimeAlignAnalysis, ResultKeepsDeclaredKeyOrderAndScientificTexts) {
    ToFResult r{10.0, 343.0, "NORM", 0.0, 0.5, "x"};
    EXPECT_EQ(
        to_ordered_json(r).dump(),
        R"({"tof_ms":10.0,"distance_cm":343.0,"polarity":"NORM","correlation_peak":0.0,"ir_peak":0.5,"debug":"x"})");
    // Two decimals and a bare exponent: e-4, where printf would write e-04. Zero has a form of its
    // own, 0.00e0, which the messages about silent channels contain.
    EXPECT_EQ(scientific(0.000123456), "1.23e-4");
    EXPECT_EQ(scientific(0.5), "5.00e-1");
    EXPECT_EQ(scientific(12345.0), "1.23e4");
    EXPECT_EQ(scientific(0.0), "0.00e0");
}

// ---- the measurement paths ------------------------------------------------------------------

TofRequest pc_request() {
    // A request that passes the argument checks. Tests change single fields of a copy, so a
    // refusal can be traced to that change.
    TofRequest r;
    r.source_mode = "pc";
    r.mic_channel = 0;
    r.loopback_channel = 1;
    r.start_freq = 20;
    r.end_freq = 20000;
    r.length_seconds = 1.0;
    r.level_dbfs = -12;
    r.timeout_ms = 10000;
    r.correlation_threshold = 0.5;
    return r;
}

// The check reads the flag at each call, so a test can cancel while the measurement runs. Each
// test gets a new fixture and starts with the flag cleared.
class TimeAlignPc : public ::testing::Test {
protected:
    std::atomic<bool> cancel{false};
    CancelCheck cancelled = [this] { return cancel.load(); };
};

TEST_F(TimeAlignPc, APureDelayGivesTheTimeOfFlightAtEveryOutputRate) {
    struct Case {
        std::uint32_t output_rate;
        std::size_t delay;  // capture samples
        double sign;
    };
    // Delays count capture samples at 48 kHz whatever the output rate: 480 is 10 ms, 1,000 is 20.8
    // ms, 7 is 0.15 ms. All lie inside the 30 ms arrival window.
    for (const Case c : {Case{48000, 480, 1.0}, Case{44100, 480, -1.0}, Case{96000, 1000, 1.0}, Case{48000, 7, -1.0}}) {
        FakeWorld world;
        world.output_rate = c.output_rate;
        // Channel 0 is the microphone behind the delay, channel 1 the undelayed loopback. The time
        // of flight is the distance between the two arrivals.
        world.systems = {{0, delay_system(c.delay, 0.5 * c.sign)}, {1, delay_system(0)}};
        world.noise_rms = 1e-4;
        FakePorts ports(world);
        const auto r = run_pc_measurement(ports, cancelled, pc_request());
        ASSERT_TRUE(r) << r.error();
        // Divided by the capture rate, not by `output_rate`. A mix-up would show at 44,100, where
        // 480 samples would read 10.9 ms.
        const double expected = c.delay * 1000.0 / 48000.0;
        EXPECT_NEAR(r.value().tof_ms, expected, 1000.0 / 48000.0) << c.output_rate;
        EXPECT_NEAR(r.value().distance_cm, expected * 34.3, 0.75) << c.output_rate;
        EXPECT_EQ(r.value().polarity, c.sign > 0 ? "NORM" : "INV") << c.output_rate;
        // The PC path takes its origin from the loopback and leaves the correlation score at zero;
        // the score belongs to the head-unit path.
        EXPECT_EQ(r.value().correlation_peak, 0.0);
        EXPECT_NE(r.value().debug.find("sr_out=" + std::to_string(c.output_rate)), std::string::npos);
        EXPECT_FALSE(world.capture_running);
        EXPECT_FALSE(world.generator_running);
    }
}

TEST_F(TimeAlignPc, TenMillisecondsIs343Centimetres) {
    FakeWorld world;
    world.systems = {{0, delay_system(480, 0.3)}, {1, delay_system(0)}};
    FakePorts ports(world);
    const auto r = run_pc_measurement(ports, cancelled, pc_request());
    ASSERT_TRUE(r) << r.error();
    // Compared almost exactly, not within one sample: 480·1000/48000 = 10, and 10·34.3 = 343. An
    // arrival found one sample off would already fail.
    EXPECT_DOUBLE_EQ(r.value().tof_ms, 10.0);
    EXPECT_DOUBLE_EQ(r.value().distance_cm, 343.0);
}

TEST_F(TimeAlignPc, WithoutLoopbackTheOriginIsTheInverseLength) {
    // Has to exist before the measurement runs, so that it collects the warning looked for at the
    // end.
    mcp_testing::LogCapture log("app_lib::time_alignment_commands");
    FakeWorld world;
    world.systems = {{0, delay_system(0, 0.5)}};
    // The sweep lands 96 samples after the capture's first sample (500 ms of
    // settle are taken back out of the latency).
    world.latency = {-24000 + 96};
    FakePorts ports(world);
    auto req = pc_request();
    req.loopback_channel.reset();
    const auto r = run_pc_measurement(ports, cancelled, req);
    ASSERT_TRUE(r) << r.error();
    // With no loopback to subtract, latency counts as flight time: 96 samples at 48 kHz read as 2
    // ms.
    EXPECT_NEAR(r.value().tof_ms, 2.0, 1000.0 / 48000.0);
    const auto& d = r.value().debug;
    // The one-second sweep has 48,000 samples, so the fixed origin is 47,999.
    EXPECT_NE(d.find("PC: origin=47999 "), std::string::npos) << d;
    // Loopback figures are written as a dash or "none", so that a missing channel does not look
    // like one that measured zero.
    EXPECT_NE(d.find("snr_lb=—×"), std::string::npos) << d;
    EXPECT_NE(d.find("rms_lb=—"), std::string::npos);
    EXPECT_NE(d.find("lb_pk=none"), std::string::npos);
    bool warned = false;
    for (const auto& l : log.lines())
        warned = warned || l.find("[TimeAlign-PC] no loopback channel — ") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(TimeAlignPc, RecordingProblemsHaveTheirTexts) {
    struct Case {
        std::function<void(FakeWorld&, TofRequest&)> setup;
        std::string message;
    };
    // The messages count channels from 1, the request from 0: microphone 0 is "channel 1" and
    // loopback 3 is "channel 4".
    const std::vector<Case> cases{
        {[](FakeWorld& w, TofRequest& r) {
             w.systems = {{1, delay_system(0)}};
         },
         "mic capture is silent (RMS 0.00e0) — check mic gain, that channel 1 is the right input, or that the speaker "
         "is actually playing"},
        {[](FakeWorld& w, TofRequest& r) { r.loopback_channel = 3; },
         "loopback channel 4 captured no samples — channel index out of range for this device"},
        {[](FakeWorld& w, TofRequest& r) {
             w.systems = {{0, delay_system(5)}};
         },
         "loopback channel 2 is silent (RMS 0.00e0) — verify the loopback cable is wired to that input and the "
         "soundcard's line output is running at non-zero level"},
        {[](FakeWorld& w, TofRequest& r) {
             r.mic_channel = 5;
             // The loopback is removed so that the missing microphone channel is the only problem
             // left to report.
             r.loopback_channel.reset();
         },
         "no audio captured — mic device may have failed to start"},
        {[](FakeWorld& w, TofRequest& r) { w.generator_start_error = "Signal generator start timed out"; },
         "Signal generator start timed out"},
        {[](FakeWorld& w, TofRequest& r) { w.capture_start_error = "Audio capture start timed out"; },
         "Audio capture start timed out"},
    };
    // Each case starts from a working world and a valid request, and its setup breaks one thing
    // before the ports are built.
    for (const auto& c : cases) {
        FakeWorld world;
        world.systems = {{0, delay_system(100)}, {1, delay_system(0)}};
        auto req = pc_request();
        c.setup(world, req);
        FakePorts ports(world);
        const auto r = run_pc_measurement(ports, cancelled, req);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error(), c.message);
        EXPECT_FALSE(world.capture_running) << c.message;  // torn down on every path
        EXPECT_FALSE(world.generator_running) << c.message;
    }
}

TEST_F(TimeAlignPc, AMicThatHearsNothingClearHasNoArrival) {
    FakeWorld world;
    world.systems = {{0, delay_system(3000, 0.5)}, {1, delay_system(0)}};  // 62.5 ms: outside the 30 ms window
    world.noise_rms = 1e-3;
    FakePorts ports(world);
    const auto r = run_pc_measurement(ports, cancelled, pc_request());
    ASSERT_FALSE(r);
    // Only the beginning is compared, because the ratio that follows depends on the noise. An
    // arrival outside the window must give an error instead of a distance.
    EXPECT_EQ(r.error().rfind("mic IR has no clear arrival peak: peak/noise ", 0), 0u) << r.error();
}

TEST_F(TimeAlignPc, CancelDuringPlaybackStopsEverything) {
    FakeWorld world;
    world.systems = {{0, delay_system(10)}, {1, delay_system(0)}};
    FakePorts ports(world);
    int sleeps = 0;
    // The hook runs inside the fake clock's sleeps, on the measurement's own thread. The cancel
    // therefore falls at the same point in each run, with no real waiting.
    ports.fake_clock().on_sleep = [&] {
        if (++sleeps == 4) cancel = true;
    };
    const auto r = run_pc_measurement(ports, cancelled, pc_request());
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_FALSE(world.capture_running);
    EXPECT_FALSE(world.generator_running);
}

TEST(TimeAlignRequest, ArgumentChecks) {
    struct Case {
        std::function<void(TofRequest&)> change;
        // The exact message expected, or nullopt where the request must be accepted. The length
        // limits show the use: 0 is refused, 30 is still allowed, 30.5 is not.
        std::optional<std::string> message;
    };
    const std::vector<Case> cases{
        {[](TofRequest& r) { r.length_seconds = 0; }, "invalid sweep length 0 s (expected 0..30)"},
        {[](TofRequest& r) { r.length_seconds = 30.5; }, "invalid sweep length 30.5 s (expected 0..30)"},
        {[](TofRequest& r) { r.length_seconds = 30; }, std::nullopt},
        {[](TofRequest& r) { r.end_freq = r.start_freq; }, "start_freq must be < end_freq"},
        {[](TofRequest& r) { r.loopback_channel = 0; },
         "mic and loopback are both on channel 1 — pick different channels"},
        {[](TofRequest& r) { r.mic_channel.reset(); },
         "loopback is configured but mic channel is on auto / mono-mix — pick the actual mic input channel in the "
         "AUDIO tab (the mono mix averages ch0+ch1, so whichever of those carries the loopback ends up in the mic "
         "buffer and the algorithm reports 0 ms)"},
        // "PC" in capitals is the head-unit path, where a loopback on auto is no problem.
        {[](TofRequest& r) {
             r.mic_channel.reset();
             r.source_mode = "PC";
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A new request per case, so that no change carries over to the next.
        auto r = pc_request();
        c.change(r);
        EXPECT_EQ(check_request(r), c.message);
    }
    auto r = pc_request();
    r.source_mode = "PC";
    EXPECT_FALSE(r.pc());
}

// ---- head-unit path ----------------------------------------------------------------------------

class TimeAlignHeadUnit : public ::testing::Test {
protected:
    std::atomic<bool> cancel{false};
    CancelCheck cancelled = [this] { return cancel.load(); };

    // 0.5 s from 100 Hz to 10 kHz is 24,000 samples at 48 kHz, the sweep the detection test builds
    // with `reference`. Length and band must agree, since the correlation compares shapes.
    TofRequest request() {
        TofRequest r;
        r.start_freq = 100;
        r.end_freq = 10000;
        r.length_seconds = 0.5;
        r.timeout_ms = 10000;
        r.correlation_threshold = 0.6;
        return r;
    }
};

TEST_F(TimeAlignHeadUnit, FindsTheSweepTheHeadUnitPlays) {
    const auto ref = reference(24000, 100, 10000, 48000, 0.4);
    for (double sign : {1.0, -1.0}) {
        FakeWorld world;
        world.source = [&](std::size_t ch, std::uint64_t i) {
            // Sample 144,123 of the capture. The odd 123 keeps the start off any round block
            // boundary.
            const std::uint64_t at = 3 * 48000 + 123;  // 3 s into the capture
            return (i >= at && i - at < ref.size()) ? sign * ref[i - at] : 0.0;
        };
        world.noise_rms = 1e-3;
        FakePorts ports(world);
        const auto r = run_head_unit_measurement(ports, cancelled, request());
        ASSERT_TRUE(r) << r.error();
        // The detected sweep sets its own origin, so the three seconds before it do not count and
        // the time of flight is zero.
        EXPECT_NEAR(r.value().tof_ms, 0.0, 1000.0 / 48000.0);
        EXPECT_EQ(r.value().polarity, sign > 0 ? "NORM" : "INV");
        EXPECT_GT(r.value().correlation_peak, 0.6);
        EXPECT_FALSE(world.capture_running);
    }
}

TEST_F(TimeAlignHeadUnit, TimesOutAndStopsTheCapture) {
    FakeWorld world;
    world.noise_rms = 1e-3;
    FakePorts ports(world);
    auto req = request();
    // An analysis needs the sweep plus a tenth of a second, 28,800 samples or 0.6 s. In 2.5 s
    // there is room for captures long enough to be scored, so the noise itself has to be rejected
    // too.
    req.timeout_ms = 2500;
    const auto r = run_head_unit_measurement(ports, cancelled, req);
    EXPECT_EQ(r.error(), "no sweep detected within 2500 ms — check cabling, mic placement, or sweep playback");
    EXPECT_FALSE(world.capture_running);
}

TEST_F(TimeAlignHeadUnit, CancelIsSeenWithinOnePoll) {
    FakeWorld world;
    FakePorts ports(world);
    std::optional<sweep_engine::MeasurementClock::time_point> cancelled_at;
    int sleeps = 0;
    ports.fake_clock().on_sleep = [&] {
        if (++sleeps == 6) {
            cancel = true;
            // Fake time at the moment of the cancel. The bound of 250 ms below is measured on the
            // same clock, so a slow machine cannot break it.
            cancelled_at = ports.fake_clock().now();
        }
    };
    const auto r = run_head_unit_measurement(ports, cancelled, request());
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_LE(ports.fake_clock().now() - *cancelled_at, std::chrono::milliseconds(250));
    // A cancel must release the capture just as the timeout does.
    EXPECT_FALSE(world.capture_running);
}

}  // namespace
}  // namespace zuno::time_alignment
