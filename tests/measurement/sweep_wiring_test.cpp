// The engine behind the real commands: the sweep lifecycle's measurement
// command and the time-of-flight commands, on the real capture manager and
// signal generator over the in-process audio platform, whose output is fed
// back to its input through a known system (a delay on the microphone, the
// dry signal on the loopback channel).

#include "audio/audio_test_support.h"
#include "audio/state.h"
#include "measurement/alignment/time_align_state.h"
#include "measurement/alignment/time_alignment_commands.h"
#include "measurement/analysis/sweep_engine_dsp.h"
#include "measurement/operations/state.h"
#include "measurement/sweep/sweep_engine.h"
#include "shell/command_registry.h"
#include "signal/state.h"
#include "support/composition.h"
#include "support/fake_audio_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <thread>

namespace zuno {
namespace {

using namespace std::chrono_literals;
// The fake host registers its devices under these two names and the command arguments select them
// by the same names, so the loop and the measurement meet on the same streams.
constexpr const char* kOut = "Zuno Virtual Measurement Output";
constexpr const char* kIn = "Zuno Virtual Measurement Input";

// Moves the output to the input in real time: input channel 0 hears the
// output's channel 0 `delay` samples later at `gain`, channel 1 hears it dry.
class Loop {
public:
    // The line starts with `delay` zeros, so the front is the sample pushed `delay` steps earlier.
    // With delay 200, the first 200 microphone samples are silence.
    Loop(FakeAudioHost& host, std::size_t delay, double gain) : host_(host), line_(delay, 0.0f), gain_(gain) {
        thread_ = std::thread([this] { run(); });
    }
    // The thread leaves its loop after the current 10 ms step. The tests declare the Loop after
    // the Rig, so it is joined while the host behind `host_` still exists.
    ~Loop() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        constexpr std::size_t frames = 480;
        // Deadlines advance from a fixed start instead of from the end of the last pass, so the
        // time spent rendering does not add up to drift. 480 frames every 10 ms is 48,000 frames
        // per second.
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            next += 10ms;
            std::this_thread::sleep_until(next);
            const auto bytes = host_.render_output(kOut, frames);
            std::vector<float> out(frames * 2, 0.0f);
            // A block of another size than 480 stereo float frames (3,840 bytes) is taken as
            // silence. The input is still fed, so a capture keeps receiving samples while nothing
            // plays.
            if (bytes.size() == out.size() * sizeof(float)) std::memcpy(out.data(), bytes.data(), bytes.size());
            std::vector<float> in(frames * 2);
            for (std::size_t f = 0; f < frames; ++f) {
                const float dry = out[f * 2];
                // The push has to come before the read: with delay 0 the deque is empty at this
                // point, and the sample just pushed is the one that comes out.
                line_.push_back(dry);
                in[f * 2] = static_cast<float>(gain_ * line_.front());
                line_.pop_front();
                in[f * 2 + 1] = dry;
            }
            host_.feed_input_f32(kIn, in);
        }
    }

    FakeAudioHost& host_;
    std::deque<float> line_;
    double gain_;
    // Written by the destructor's thread and read by the loop thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One fake host serves both the capture manager and the signal generator, which is what lets a
// Loop join playback to recording. The rig keeps its own handles to the managed states, so a test
// can watch the state a running command changes.
struct Rig {
    zuno::testing::FakeApp app;
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    std::shared_ptr<SignalState> signal;
    std::shared_ptr<MeasurementState> measurement;
    std::shared_ptr<AudioState> audio;
    std::shared_ptr<TimeAlignState> time_align = std::make_shared<TimeAlignState>();
    CommandRegistry registry = testing::all_commands();

    Rig() {
        host->add_input(kIn);
        host->add_output(kOut);
        audio = std::make_shared<AudioState>(AudioManager(app, host));
        signal = std::make_shared<SignalState>(SignalGenerator(host));
        measurement = std::make_shared<MeasurementState>(sweep_engine::make_engine());
        app.states().manage(audio);
        app.states().manage(signal);
        app.states().manage(measurement);
        app.states().manage(time_align);
    }
    // A failed assertion returns from a test early, possibly with a sweep still running. The
    // worker threads are joined here, before the members they use are destroyed. The catch keeps
    // an exception from leaving the destructor, which would terminate the program, and lets the
    // join run even if cancelling fails.
    ~Rig() {
        try {
            measurement->lifecycle()->cancel(std::nullopt);
        } catch (...) {}
        measurement->threads().join_all();
    }
    // Blocks until the command returns, so a test that has to act during a time-of-flight
    // measurement calls this through std::async.
    audio_test::CallResult run(const std::string& name, Json args = Json::object()) {
        return audio_test::call(registry, app, name, std::move(args));
    }
};

// The channel numbers follow the Loop's wiring: 0 is the delayed microphone, 1 the dry loopback.
// The head-unit tests change the source mode, loopback and timeout of this set.
Json tof_args() {
    return Json{{"inputDevice", kIn},   {"outputDevice", kOut}, {"sourceMode", "pc"},         {"micChannel", 0},
                {"loopbackChannel", 1}, {"startFreq", 20},      {"endFreq", 20000},           {"lengthSeconds", 1.0},
                {"levelDbfs", -12},     {"timeoutMs", 5000},    {"correlationThreshold", 0.5}};
}

TEST(SweepWiring, TheSweepCommandMeasuresThroughTheEngine) {
    Rig rig;
    // The microphone path is 200 samples late, inverted and at half level. The assertions on the
    // two impulse responses below look for this delay and sign.
    Loop loop(*rig.host, 200, -0.5);
    const auto started = rig.run("run_sweep_measurement", Json{{"operationId", "wired-1"},
                                                               {"outputDevice", kOut},
                                                               {"inputDevice", kIn},
                                                               {"startFreq", 20},
                                                               {"endFreq", 20000},
                                                               {"lengthSamples", 48000},
                                                               {"levelDbfs", -12},
                                                               {"averages", 1},
                                                               {"micChannels", {0}},
                                                               {"loopbackChannel", 1}});
    ASSERT_FALSE(started.error) << *started.error;
    // The command only starts the sweep; the result arrives later as an event. On a timeout the
    // message shows the first sweep-error payload, if there is one.
    ASSERT_TRUE(rig.app.wait_for("sweep-result", 1, 20s))
        << (rig.app.emitted("sweep-error").empty() ? std::string("no terminal event")
                                                   : rig.app.emitted("sweep-error")[0].payload.dump());
    const Json event = rig.app.emitted("sweep-result")[0].payload;
    EXPECT_EQ(event["operationId"], "wired-1");
    const Json& r = event["payload"];
    EXPECT_EQ(r["sample_rate"], 48000);
    EXPECT_EQ(r["bin_count"], 16385);
    const auto ir = r["impulse_response"].get<std::vector<double>>();
    const auto lb = r["loopback_impulse"].get<std::vector<double>>();
    // The dry loopback peaks at 16,384 and the microphone 200 samples later, the delay given to
    // the Loop. Both responses share one time origin, so the latency common to the two channels
    // does not show in the difference.
    EXPECT_EQ(sweep_engine::peak_index(lb), 16384u);
    EXPECT_EQ(sweep_engine::peak_index(ir), 16384u + 200);
    // The gain of -0.5 survives as a negative peak, so the index above has to be found by
    // magnitude.
    EXPECT_LT(ir[16384 + 200], 0.0);
    EXPECT_EQ(r["channels"].size(), 1u);
    // Checked without waiting: the capture must already be stopped when the result event goes out.
    EXPECT_FALSE(rig.audio->manager().with([](AudioManager& m) { return m.active(); }));
}

TEST(SweepWiring, TimeOfFlightCommandsOneAtATime) {
    Rig rig;
    Loop loop(*rig.host, 480, 0.4);
    std::future<audio_test::CallResult> first =
        std::async(std::launch::async, [&] { return rig.run("measure_channel_time_of_flight", tof_args()); });
    // Without this wait the second call could get in first, and the refusal would land on the
    // wrong one.
    ASSERT_TRUE(audio_test::eventually([&] { return rig.time_align->busy(); }));
    // A second call while one runs is refused; it does not clear the first one's cancel flag.
    const auto second = rig.run("measure_channel_time_of_flight", tof_args());
    ASSERT_TRUE(second.error);
    EXPECT_EQ(*second.error, "a time-of-flight measurement is already running");
    const auto result = first.get();
    ASSERT_FALSE(result.error) << *result.error;
    // 480 samples at 48 kHz are 10 ms, with one sample (0.021 ms) of tolerance. At 34.3 cm per ms
    // that is 343 cm, and one sample is 0.71 cm, which the 0.75 below covers.
    EXPECT_NEAR(result.value["tof_ms"].get<double>(), 10.0, 1000.0 / 48000.0);
    EXPECT_NEAR(result.value["distance_cm"].get<double>(), 343.0, 0.75);
    EXPECT_EQ(result.value["polarity"], "NORM");
    // The record keeps its declared key order on the wire.
    EXPECT_EQ(result.text.rfind("{\"tof_ms\":", 0), 0u) << result.text;
    EXPECT_NE(result.text.find("\"distance_cm\":"), std::string::npos);
    EXPECT_LT(result.text.find("\"polarity\""), result.text.find("\"correlation_peak\""));
    EXPECT_LT(result.text.find("\"ir_peak\""), result.text.find("\"debug\""));
    EXPECT_FALSE(rig.time_align->busy());
    EXPECT_FALSE(rig.measurement->lifecycle()->active_operation());
}

TEST(SweepWiring, CancelTimeAlignmentStopsAHeadUnitWait) {
    Rig rig;
    Loop loop(*rig.host, 0, 1.0);
    auto args = tof_args();
    // In this mode the sweep is expected from outside and the test starts no playback, so the
    // command waits until it is cancelled or the 20 s run out.
    args["sourceMode"] = "headUnit";
    args["loopbackChannel"] = nullptr;
    args["timeoutMs"] = 20000;
    std::future<audio_test::CallResult> running =
        std::async(std::launch::async, [&] { return rig.run("measure_channel_time_of_flight", args); });
    ASSERT_TRUE(audio_test::eventually([&] { return rig.measurement->lifecycle()->active_operation().has_value(); }));
    // An active operation only shows that the command has begun. The pause lets it get into its
    // wait, so that the cancel arrives there and not during the start.
    std::this_thread::sleep_for(700ms);
    const auto cancel = rig.run("cancel_time_alignment");
    ASSERT_FALSE(cancel.error);
    EXPECT_TRUE(cancel.value.is_null());
    const auto result = running.get();
    ASSERT_TRUE(result.error);
    // This text tells a cancel from a timeout, which reports that no sweep was detected.
    EXPECT_EQ(*result.error, "cancelled");
    EXPECT_FALSE(rig.audio->manager().with([](AudioManager& m) { return m.active(); }));
}

TEST(SweepWiring, ASweepStartedDuringATimeOfFlightTakesOver) {
    Rig rig;
    Loop loop(*rig.host, 0, 1.0);
    auto args = tof_args();
    args["sourceMode"] = "headUnit";
    args["loopbackChannel"] = nullptr;
    args["timeoutMs"] = 20000;
    std::future<audio_test::CallResult> tof =
        std::async(std::launch::async, [&] { return rig.run("measure_channel_time_of_flight", args); });
    // Waits for this particular operation id, so the sweep below surely finds the time-of-flight
    // measurement in possession.
    ASSERT_TRUE(audio_test::eventually(
        [&] { return rig.measurement->lifecycle()->active_operation() == time_alignment::kTofOperationId; }));
    const auto sweep = rig.run("run_sweep_measurement", Json{{"operationId", "after-tof"},
                                                             {"outputDevice", kOut},
                                                             {"inputDevice", kIn},
                                                             {"startFreq", 20},
                                                             {"endFreq", 20000},
                                                             {"lengthSamples", 24000},
                                                             {"levelDbfs", -12},
                                                             {"averages", 1},
                                                             {"micChannels", nullptr},
                                                             {"loopbackChannel", nullptr}});
    // Unlike a second time-of-flight call, a sweep is not refused: it is accepted and ends the
    // running measurement.
    ASSERT_FALSE(sweep.error) << *sweep.error;
    const auto result = tof.get();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "cancelled");
    // The sweep must also finish after the takeover, here with neither microphone nor loopback
    // channels named.
    EXPECT_TRUE(rig.app.wait_for("sweep-result", 1, 20s));
}

}  // namespace
}  // namespace zuno
