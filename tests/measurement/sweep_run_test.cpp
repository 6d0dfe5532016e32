// The single sweep run on scripted devices: a known FIR system (delay, gain,
// sign, one peaking biquad) must come back at the exact sample and with the
// analytic magnitude; averaging, progress, cancellation and failure paths.

#include "measurement/sweep/sweep_engine.h"
#include "measurement/sweep_fakes.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace zuno::sweep_engine {
namespace {

using testing::delay_system;
using testing::FakePorts;
using testing::FakeWorld;
using testing::FirSystem;

// RBJ cookbook peaking filter, normalised by a0.
struct Biquad {
    // The coefficients are stored already divided by a0, so both methods below take the leading
    // denominator term as 1.
    double b0, b1, b2, a1, a2;
    // The exponent uses gain_db / 40 because the gain at f0 is the ratio of alpha * a to alpha /
    // a, which is a squared. For 6 dB, a is about 1.41 and its square about 2.0, which is 6 dB in
    // amplitude.
    static Biquad peaking(double f0, double q, double gain_db, double fs) {
        const double a = std::pow(10.0, gain_db / 40.0);
        const double w0 = 2.0 * M_PI * f0 / fs;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos(w0) / a0,
                (1.0 - alpha / a) / a0};
    }
    // Evaluates the transfer function on the unit circle, where a delay of one sample is a turn by
    // -2πf/fs. This gives the expected value without going through any samples, independently of
    // impulse().
    std::complex<double> response(double f, double fs) const {
        const auto z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
        const auto z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
    // Runs the difference equation on a unit impulse from zero state and keeps the first n
    // samples. The true response is infinite, so n has to be large enough for the tail to have
    // died away.
    std::vector<double> impulse(std::size_t n) const {
        std::vector<double> h(n);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = i == 0 ? 1.0 : 0.0;
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The older value has to move first: assigning x1 before x2 would copy the new sample
            // into both and lose one delay. The same holds for y2 and y1.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            h[i] = y;
        }
        return h;
    }
};

// delay D, gain g (sign included), then the biquad.
FirSystem known_system(std::size_t delay, double gain, const Biquad& bq) {
    FirSystem s;
    // The leading zeros put the first biquad sample at tap index `delay`, so a delay of 37 gives
    // 37 zeros and then gain * b0. For the filter used below the poles have a radius of about
    // 0.97, so 8192 samples hold the response to far below double precision.
    s.taps.assign(delay, 0.0);
    for (double v : bq.impulse(8192)) s.taps.push_back(gain * v);
    return s;
}

// Defaults shared by the tests: 96000 samples are 2 s at 48 kHz, the microphone is channel 0 and
// the loopback channel 1. Tests change single fields on the returned copy.
SweepRequest sweep_params(std::uint64_t length = 96000) {
    SweepRequest p;
    p.start_freq = 20;
    p.end_freq = 20000;
    p.length_samples = length;
    p.level_dbfs = -6;
    p.averages = 1;
    p.mics = MicSelection{{0}, 1};
    return p;
}

// Brings a phase difference into -π..π, so that two phases a whole turn apart compare as equal:
// 6.30 becomes about 0.017.
double wrap(double a) { return std::remainder(a, 2.0 * M_PI); }

class SweepRun : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so events do not leak between tests.
    // Within one test they add up over all runs.
    zuno::testing::FakeApp app;
    // Handed to every run in this fixture. It stays false except where the cancellation test sets
    // it in the middle of a run.
    std::atomic<bool> cancel{false};

    // Pairs the stage name, which sits in the inner payload, with the whole outer event, so
    // callers can still reach operationId. The order is that of emission, which the stage test
    // relies on.
    std::vector<std::pair<std::string, Json>> progress() const {
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& e : app.emitted("sweep-progress"))
            out.emplace_back(e.payload["payload"]["stage"].get<std::string>(), e.payload);
        return out;
    }
};

TEST_F(SweepRun, KnownSystemComesBackAtTheExactSampleWithTheAnalyticResponse) {
    const std::size_t delay = 37;
    const double gain = -0.5;
    const auto bq = Biquad::peaking(1000.0, 1.4, 6.0, 48000.0);

    // The identity run measures the level that the sweep and its deconvolution give a system with
    // gain 1. Comparing against it removes that common scale from the magnitudes below.
    FakeWorld identity_world;
    identity_world.systems = {{0, delay_system(0)}, {1, delay_system(0)}};
    FakePorts identity_ports(identity_world);
    const auto reference = run_sweep(app, identity_ports, cancel, "op-1", sweep_params());
    ASSERT_TRUE(reference) << reference.error();

    FakeWorld world;
    world.systems = {{0, known_system(delay, gain, bq)}, {1, delay_system(0)}};
    FakePorts ports(world);
    const auto result = run_sweep(app, ports, cancel, "op-1", sweep_params());
    ASSERT_TRUE(result) << result.error();
    const SweepResult& r = result.value();

    // The window holds 32,768 samples, and a real transform of that length has 32768 / 2 + 1 =
    // 16,385 bins, spaced 48000 / 32768, about 1.46 Hz.
    ASSERT_EQ(r.impulse_response.size(), 32768u);
    ASSERT_EQ(r.bin_count, 16385u);
    EXPECT_EQ(r.sample_rate, 48000u);
    // The loopback anchors the window: its peak sits at 16,384, the acoustic
    // response `delay` samples later, with the system's sign.
    ASSERT_TRUE(r.loopback_impulse);
    EXPECT_EQ(peak_index(*r.loopback_impulse), 16384u);
    // The peak can stand for the arrival because this biquad's largest sample is its first, about
    // 1.03. Times the gain of -0.5 it is negative, hence the sign check.
    const std::size_t peak = peak_index(r.impulse_response);
    EXPECT_EQ(peak, 16384u + delay);
    EXPECT_LT(r.impulse_response[peak], 0.0);

    // Magnitude relative to the identity run against |H(f)| (gain, biquad),
    // and phase against arg H(f) after removing the window's 16,384-sample lead.
    const auto& ref = reference.value();
    const double offset = ref.magnitude[683];  // ~1 kHz: the identity's level
    int checked = 0;
    // The comparison stays well inside the 20 to 20000 Hz sweep, away from its ends where the
    // response is less exact. The band holds about 9800 / 1.46 = 6690 bins, and the count after
    // the loop makes sure the checks really ran.
    for (std::size_t j = 0; j < r.bin_count; ++j) {
        const double f = r.frequencies[j];
        if (f < 200.0 || f > 10000.0) continue;
        // The expected response carries the acoustic delay as a phase term of magnitude 1, so it
        // affects the phase check alone. The gain contributes about -6 dB to the magnitude and
        // half a turn to the phase.
        const auto h = gain * bq.response(f, 48000.0) * std::polar(1.0, -2.0 * M_PI * f * delay / 48000.0);
        EXPECT_NEAR(ref.magnitude[j] - offset, 0.0, 0.1) << f;
        EXPECT_NEAR(r.magnitude[j] - offset, 20.0 * std::log10(std::abs(h)), 0.1) << f;
        // An impulse at sample 16,384 has the phase -2πf * 16384 / fs. Adding that back leaves the
        // system's own phase, and wrap() then ignores whole turns.
        const double measured = r.phase[j] + 2.0 * M_PI * f * 16384.0 / 48000.0;
        EXPECT_NEAR(wrap(measured - std::arg(h)) * 180.0 / M_PI, 0.0, 2.0) << f;
        ++checked;
    }
    EXPECT_GT(checked, 6000);
    // One channel asked, one average: a channel result on the same time base, no coherence.
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(peak_index(r.channels[0].impulse_response), 16384u + delay);
    EXPECT_FALSE(r.coherence);
    EXPECT_TRUE(r.thd);
}

TEST_F(SweepRun, AveragedRunsAreAlignedOnTheLoopbackBeforeSumming) {
    const std::size_t delay = 120;
    FakeWorld single_world;
    single_world.systems = {{0, delay_system(delay, 0.8)}, {1, delay_system(0)}};
    FakePorts single_ports(single_world);
    const auto single = run_sweep(app, single_ports, cancel, "op-1", sweep_params(48000));
    ASSERT_TRUE(single) << single.error();

    FakeWorld world;
    world.systems = {{0, delay_system(delay, 0.8)}, {1, delay_system(0)}};
    // One entry for each of the three averages. The single run above keeps the default latency, so
    // the two results can agree only if the latency drops out.
    world.latency = {2400, 2911, 1733};  // the play-to-record offset moves every run
    FakePorts ports(world);
    auto p = sweep_params(48000);
    p.averages = 3;
    const auto averaged = run_sweep(app, ports, cancel, "op-1", p);
    ASSERT_TRUE(averaged) << averaged.error();
    const auto& a = averaged.value();
    const auto& s = single.value();

    EXPECT_EQ(world.generator_starts, 3u);
    EXPECT_EQ(peak_index(a.impulse_response), 16384u + delay);
    // Aligned runs add up to the single run's response; unaligned ones would
    // spread the peak over three positions at a third of its height.
    const std::size_t pk = 16384 + delay;
    // The tolerance is relative to the peak, so this also pins the scaling: a sum that was not
    // divided by 3 would be three times too high.
    EXPECT_NEAR(a.impulse_response[pk], s.impulse_response[pk], 1e-6 * std::fabs(s.impulse_response[pk]));
    for (std::size_t j = 0; j < a.bin_count; ++j) {
        if (a.frequencies[j] < 100 || a.frequencies[j] > 15000) continue;
        ASSERT_NEAR(a.magnitude[j], s.magnitude[j], 0.01) << a.frequencies[j];
    }
    // Averaging gives coherence (≈ 1 for identical aligned runs) and no channel results.
    ASSERT_TRUE(a.coherence);
    EXPECT_EQ(a.coherence->size(), 16385u);
    EXPECT_NEAR((*a.coherence)[683], 1.0, 1e-6);
    EXPECT_TRUE(a.channels.empty());
}

TEST_F(SweepRun, AveragedRunsWithoutLoopbackAlignOnTheMicrophonePeak) {
    FakeWorld world;
    // Both channels carry the same system, so the outcome does not depend on which of them is used
    // once no microphones are selected.
    world.systems = {{0, delay_system(50, 0.8)}, {1, delay_system(50, 0.8)}};
    world.latency = {2400, 3000};
    FakePorts ports(world);
    auto p = sweep_params(48000);
    p.averages = 2;
    // Without a selection there is no loopback channel. The alignment has to come from the
    // recording itself, and the 50-sample delay can no longer be seen in the result.
    p.mics.reset();
    const auto r = run_sweep(app, ports, cancel, "op-1", p);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r.value().loopback_impulse);
    EXPECT_EQ(peak_index(r.value().impulse_response), 16384u);  // anchored on the microphone peak itself
    EXPECT_NEAR((*r.value().coherence)[683], 1.0, 1e-6);
}

TEST_F(SweepRun, AveragesZeroBehavesLikeOne) {
    // Two separate worlds keep the generator counts apart. The impulse responses are compared for
    // exact equality, since both runs must do the same arithmetic on the same recording.
    FakeWorld w0, w1;
    w0.systems = w1.systems = {{0, delay_system(10)}, {1, delay_system(0)}};
    FakePorts p0(w0), p1(w1);
    auto params = sweep_params(48000);
    params.averages = 0;
    const auto r0 = run_sweep(app, p0, cancel, "op-1", params);
    params.averages = 1;
    const auto r1 = run_sweep(app, p1, cancel, "op-1", params);
    ASSERT_TRUE(r0 && r1);
    EXPECT_EQ(w0.generator_starts, 1u);
    EXPECT_EQ(r0.value().impulse_response, r1.value().impulse_response);
    EXPECT_EQ(r0.value().channels.size(), 1u);
    EXPECT_FALSE(r0.value().coherence);
}

TEST_F(SweepRun, ProgressFollowsTheStagesOfOneRun) {
    FakeWorld world;
    world.systems = {{0, delay_system(10)}, {1, delay_system(0)}};
    FakePorts ports(world);
    ASSERT_TRUE(run_sweep(app, ports, cancel, "op-1", sweep_params(48000)));
    const auto events = progress();
    std::vector<std::string> stages;
    // Only neighbouring repeats are folded, so a stage that came back later would appear a second
    // time and fail the comparison.
    for (const auto& [stage, _] : events)
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    EXPECT_EQ(stages, (std::vector<std::string>{"preparing", "playing", "capturing", "deconvolving", "analyzing",
                                                "analyzing_loopback", "analyzing_channels", "done"}));
    // 1 s sweep: W = 1,000 ms, T = 15 ticks, the last at 0.05 + 0.65 = 0.7.
    std::vector<Json> ticks;
    // Only events with a clock count as ticks. A plain playing event without elapsedS is left out.
    for (const auto& [stage, e] : events)
        if (stage == "playing" && e["payload"].contains("elapsedS")) ticks.push_back(e["payload"]);
    ASSERT_EQ(ticks.size(), 15u);
    EXPECT_NEAR(ticks.back()["progress"].get<double>(), 0.7, 1e-12);
    EXPECT_NEAR(ticks.back()["elapsedS"].get<double>(), 1.0, 1e-12);  // min(1.5, D)
    EXPECT_NEAR(ticks.front()["elapsedS"].get<double>(), 0.1, 1e-12);
    EXPECT_EQ(ticks.front()["durationS"].get<double>(), 1.0);
    EXPECT_EQ(events.front().second["payload"], (Json{{"stage", "preparing"}, {"progress", 0.0}}));
    EXPECT_EQ(events.front().second["operationId"], "op-1");
    EXPECT_EQ(events.back().second["payload"]["progress"].get<double>(), 1.0);
}

TEST_F(SweepRun, PlayedLengthFollowsTheOutputRate) {
    // Requested lengths count samples at 48 kHz: 480000 * 44100 / 48000 = 441000, which keeps the
    // duration at 10 s.
    EXPECT_EQ(played_length(480000, 44100), 441000u);
    EXPECT_EQ(played_length(480000, 48000), 480000u);
    // A rate of zero leaves the length as it is.
    EXPECT_EQ(played_length(480000, 0), 480000u);
    // 1 * 44100 / 48000 rounds to 1, which the lower bound lifts to 2. A length of zero ends at
    // the same bound.
    EXPECT_EQ(played_length(1, 44100), 2u);
    EXPECT_EQ(played_length(0, 48000), 2u);
    EXPECT_EQ(played_length(3, 16000), 2u);  // max(2, round(1.0))
    // The inverse goes the other way, from samples played to samples captured: 441000 * 48000 /
    // 44100 = 480000. With equal rates the length does not change.
    EXPECT_EQ(inverse_length(441000, 44100, 48000), 480000u);
    EXPECT_EQ(inverse_length(441000, 44100, 44100), 441000u);

    // 44.1 kHz output, 48 kHz capture: 10.0 s, 105 ticks, and the response still exact.
    FakeWorld world;
    world.output_rate = 44100;
    world.systems = {{0, delay_system(25)}, {1, delay_system(0)}};
    FakePorts ports(world);
    const auto r = run_sweep(app, ports, cancel, "op-1", sweep_params(480000));
    ASSERT_TRUE(r) << r.error();
    int ticks = 0;
    for (const auto& [stage, e] : progress())
        if (stage == "playing" && e["payload"].contains("durationS")) {
            ++ticks;
            EXPECT_DOUBLE_EQ(e["payload"]["durationS"].get<double>(), 10.0);
        }
    // A tick stands for 0.1 s and the ticks run 0.5 s past the sweep: 100 + 5 here, as 10 + 5 in
    // the 1 s case.
    EXPECT_EQ(ticks, 105);
    EXPECT_EQ(peak_index(r.value().impulse_response), 16384u + 25);
}

TEST_F(SweepRun, CancelDuringPlaybackStopsBothDevices) {
    FakeWorld world;
    world.systems = {{0, delay_system(0)}};
    FakePorts ports(world);
    int sleeps = 0;
    // Cancelling from the sleep hook ties the moment to a count of sleeps instead of real time, so
    // the test stops at the same point each time.
    ports.fake_clock().on_sleep = [&] {
        if (++sleeps == 5) cancel = true;  // a few ticks into playback
    };
    const auto r = run_sweep(app, ports, cancel, "op-1", sweep_params(96000));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Sweep cancelled");
    EXPECT_FALSE(world.generator_running);
    EXPECT_FALSE(world.capture_running);
    const auto& c = world.calls;
    // The log is searched as a whole, so the place of the mode reset among the other clean-up
    // calls is left open.
    EXPECT_NE(std::find(c.begin(), c.end(), "capture.mode(off)"), c.end());
}

TEST_F(SweepRun, AGeneratorThatFailsToStartLeavesNoCaptureRunning) {
    FakeWorld world;
    world.generator_start_error = "Signal generator start timed out";
    FakePorts ports(world);
    const auto r = run_sweep(app, ports, cancel, "op-1", sweep_params());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Signal generator start timed out");
    EXPECT_FALSE(world.capture_running);
    // Capture is started before the generator, so a generator that fails leaves a running
    // recording behind, and stopping it must be the last device call.
    EXPECT_EQ(world.calls.back(), "capture.stop");
}

TEST_F(SweepRun, APoisonedGeneratorLockFailsAndStopsCapture) {
    FakeWorld world;
    world.poison_generator = true;
    FakePorts ports(world);
    const auto r = run_sweep(app, ports, cancel, "op-1", sweep_params());
    ASSERT_FALSE(r);
    // The lock failure must come back as an ordinary error result, with the capture stopped as for
    // any other failed start.
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
    EXPECT_FALSE(world.capture_running);
}

TEST_F(SweepRun, CaptureFailureAndEmptyRecordings) {
    FakeWorld world;
    world.capture_start_error = "Audio capture start timed out";
    FakePorts ports(world);
    auto r = run_sweep(app, ports, cancel, "op-1", sweep_params());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Audio capture start timed out");
    // The reverse of the generator failure: when capture does not start, the generator must not be
    // touched, or the sweep would play with nobody recording.
    EXPECT_EQ(world.generator_starts, 0u);

    // A microphone channel beyond the device's channels records nothing.
    FakeWorld two;
    two.systems = {{0, delay_system(0)}};
    FakePorts ports2(two);
    auto p = sweep_params(48000);
    // Channel 0 does record, but channel 5 does not. One empty microphone channel is enough to
    // fail the run.
    p.mics = MicSelection{{0, 5}, 1};
    r = run_sweep(app, ports2, cancel, "op-1", p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No audio captured during sweep");
    EXPECT_FALSE(two.capture_running);
    EXPECT_FALSE(two.generator_running);
}

TEST_F(SweepRun, AnEmptyLoopbackIsIgnored) {
    FakeWorld world;
    world.channels = 1;
    world.systems = {{0, delay_system(10)}};
    FakePorts ports(world);
    auto p = sweep_params(48000);
    // Unlike a missing microphone, a missing loopback is not an error: the run succeeds without a
    // loopback response, and its analysis stage is not reported.
    p.mics = MicSelection{{0}, 1};  // loopback beyond a one-channel device: empty
    const auto r = run_sweep(app, ports, cancel, "op-1", p);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r.value().loopback_impulse);
    for (const auto& [stage, _] : progress()) EXPECT_NE(stage, "analyzing_loopback");
}

}  // namespace
}  // namespace zuno::sweep_engine
