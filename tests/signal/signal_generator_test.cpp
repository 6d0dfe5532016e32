/*
 * Exercises the signal generator against a fake audio host, first directly and then through the
 * application's commands. A test starts a signal on a named output, pulls rendered bytes from the
 * host and inspects the samples, while the host's stream counts and injected errors show what
 * happened to the device. Because the generator applies some changes asynchronously, those checks
 * poll with `eventually`, whereas confirmed stops and replaced signals are checked at once. The
 * command tests add window ownership: a signal belongs to the window that started it and ends when
 * that window is released.
 */
#include "audio/audio_test_support.h"
#include "signal/generator.h"
#include "signal/state.h"
#include "support/composition.h"
#include "support/fake_audio_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zuno {
namespace {

using audio_test::call;
using audio_test::eventually;
using namespace std::chrono_literals;

constexpr const char* kSpeakers = "Built-in Audio Analog Stereo";
// The marker lookup in DeviceChoiceAndItsErrors must resolve to this output, so the name can't be
// changed freely.
constexpr const char* kAmp = "QZ DSP 8 USB Audio";

// The answer times are upper limits on waiting, so a full second costs nothing when the reply is
// prompt.
SignalTimings fast() {
    SignalTimings t;
    t.start_answer = 1000ms;
    t.stop_answer = 1000ms;
    t.stop_grace = 1ms;
    return t;
}

SignalType sine(double f) {
    SignalType s;
    s.kind = SignalType::Kind::Sine;
    s.frequency = f;
    return s;
}

// Copies rendered bytes into native-endian samples; memcpy avoids the alignment and aliasing
// trouble of a pointer cast. The halved size rounds down, so 5 bytes would give 2 samples and copy
// 4 bytes, never reading past the input.
std::vector<std::int16_t> as_i16(const std::vector<unsigned char>& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Meant for outputs opened as F32. Stereo samples stay interleaved, so 480 frames are 3840 bytes
// and become 960 values.
std::vector<float> as_f32(const std::vector<unsigned char>& bytes) {
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Two outputs that differ in rate and sample format, so a returned rate of 44100 or 48000 tells
// which one was opened. The generator is optional so that it can be built after the outputs exist,
// and being declared after `host` it is destroyed first.
struct GenRig {
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    std::optional<SignalGenerator> gen;
    GenRig() {
        host->add_output(kSpeakers, 2, 48000, SampleFormat::F32);
        host->add_output(kAmp, 2, 44100, SampleFormat::I16);
        host->set_default_output(kSpeakers);
        gen.emplace(host, fast());
    }
    SignalGenerator& g() { return *gen; }
};

TEST(SignalGenerator, SineAtFullScaleReachesPlusMinus32767OnA16BitDevice) {
    GenRig rig;
    auto rate = rig.g().start(kAmp, sine(1000), 0.0);
    ASSERT_TRUE(rate) << rate.error();
    EXPECT_EQ(*rate, 44100u);
    EXPECT_TRUE(rig.g().active());
    // 4410 frames are 100 ms, or 100 periods, and two channels make 8820 samples. Ten periods fill
    // 441 frames, so the sample nearest a crest is a quarter of a step off and reaches about
    // 0.999994 of the peak: 32766.8 on a scale of 32767, which rounds to 32767.
    auto s = as_i16(rig.host->render_output(kAmp, 4410));
    ASSERT_EQ(s.size(), 8820u);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32767);
    // The scale is symmetric, so the lowest sample is -32767 and the extra negative value -32768
    // stays unused.
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), -32767);
    for (std::size_t f = 0; f < 4410; ++f) ASSERT_EQ(s[2 * f], s[2 * f + 1]);  // one signal on every channel
}

TEST(SignalGenerator, LevelAboveFullScaleIsPlayedAtFullScale) {
    GenRig rig;
    ASSERT_TRUE(rig.g().start(kSpeakers, sine(997), 0.0));
    auto at_zero = as_f32(rig.host->render_output(kSpeakers, 2000));
    ASSERT_TRUE(rig.g().start(kSpeakers, sine(997), 18.0));
    auto at_plus18 = as_f32(rig.host->render_output(kSpeakers, 2000));
    // Whole buffers are compared, which also requires the second start to begin at the same phase
    // as the first.
    EXPECT_EQ(at_zero, at_plus18);
    // Changing the level while playing is limited the same way.
    rig.g().set_level(-6.0206);
    ASSERT_TRUE(eventually([&] {
        auto s = as_f32(rig.host->render_output(kSpeakers, 480));
        // max_element returns the end iterator for an empty buffer, so emptiness must be tested
        // before the dereference.
        return !s.empty() && *std::max_element(s.begin(), s.end()) < 0.51f;
    }));
    // Without the limit +40 dB would be a gain of 100.
    rig.g().set_level(40.0);
    ASSERT_TRUE(eventually([&] {
        auto s = as_f32(rig.host->render_output(kSpeakers, 480));
        return !s.empty() && *std::max_element(s.begin(), s.end()) > 0.99f;
    }));
    auto loud = as_f32(rig.host->render_output(kSpeakers, 4800));
    EXPECT_LE(*std::max_element(loud.begin(), loud.end()), 1.0f);
}

TEST(SignalGenerator, NonFiniteLevelsAndFrequenciesAreRefusedBeforeAnythingStops) {
    GenRig rig;
    // This signal has to survive the refused calls below, so arguments must be checked before the
    // running stream is touched.
    ASSERT_TRUE(rig.g().start(kSpeakers, sine(440), -20.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(rig.g().start(kSpeakers, sine(440), nan).error(), "Signal level must be a finite number of dBFS");
    EXPECT_EQ(rig.g().start(kSpeakers, sine(440), inf).error(), "Signal level must be a finite number of dBFS");
    EXPECT_EQ(rig.g().start(kSpeakers, sine(nan), -20).error(), "Sine frequency must be a finite number of Hz");
    SignalType sweep;
    sweep.kind = SignalType::Kind::LogSweep;
    // A logarithmic sweep depends on the ratio of its end frequencies, which has no finite value
    // for a start at 0 Hz.
    sweep.start_freq = 0;
    sweep.end_freq = 20000;
    sweep.length_samples = 48000;
    EXPECT_EQ(rig.g().start(kSpeakers, sweep, -20).error(), "Sweep frequencies must be finite and above 0 Hz");
    EXPECT_FALSE(rig.g().set_level(nan));
    // The first signal never stopped.
    EXPECT_TRUE(rig.g().active());
    EXPECT_TRUE(rig.host->is_playing(kSpeakers));
    auto s = as_f32(rig.host->render_output(kSpeakers, 480));
    // A NaN level that got past `set_level` would show up here as non-finite samples.
    for (float v : s) ASSERT_TRUE(std::isfinite(v));
}

TEST(SignalGenerator, ASecondStartReplacesTheFirstSignal) {
    GenRig rig;
    ASSERT_TRUE(rig.g().start(kSpeakers, sine(440), -10.0));
    auto rate = rig.g().start(kAmp, sine(1000), -10.0);
    ASSERT_TRUE(rate);
    EXPECT_EQ(*rate, 44100u);
    EXPECT_EQ(rig.g().sample_rate(), 44100u);
    // There is no polling here: the first stream must already be closed when the second start
    // returns.
    EXPECT_EQ(rig.host->open_streams(kSpeakers), 0u);
    EXPECT_TRUE(rig.host->is_playing(kAmp));
}

TEST(SignalGenerator, DeviceChoiceAndItsErrors) {
    {
        GenRig rig;
        ASSERT_TRUE(rig.g().start(std::nullopt, sine(100), -30));  // the default output
        EXPECT_TRUE(rig.host->is_playing(kSpeakers));
        ASSERT_TRUE(rig.g().start(kZunoOutputMarker, sine(100), -30));  // "qz dsp" in its name
        EXPECT_TRUE(rig.host->is_playing(kAmp));
    }
    // `setup` alters a fresh rig before the start, so a device broken for one case can't affect
    // the next. The rows fail at different stages: finding the device, listing outputs, checking
    // the format, reading the config, building the stream and playing it.
    struct Case {
        std::function<void(FakeAudioHost&)> setup;
        std::optional<std::string> device;
        std::string error;
    } cases[] = {
        {[](FakeAudioHost& h) { h.set_default_output(std::nullopt); }, std::nullopt, "No default output device found"},
        {[](FakeAudioHost& h) { h.remove_device(kAmp); }, kZunoOutputMarker, "No ZUNO USB Audio output device found"},
        {[](FakeAudioHost&) {}, "Headphones", "Output device not found: Headphones"},
        {[](FakeAudioHost& h) { h.fail_enumeration("Connection refused"); }, kSpeakers,
         "Failed to enumerate output devices: Connection refused"},
        {[](FakeAudioHost& h) { h.add_output("Pro Card", 2, 48000, SampleFormat::I32); }, "Pro Card",
         "Unsupported output sample format: I32"},
        {[](FakeAudioHost& h) { h.add_output("Gone").config_error = "No such entity"; }, "Gone",
         "Failed to get output config: No such entity"},
        {[](FakeAudioHost& h) { h.add_output("Busy").build_error = "Device busy"; }, "Busy",
         "Failed to build output stream: Device busy"},
        {[](FakeAudioHost& h) { h.add_output("Stuck").play_error = "Timeout"; }, "Stuck",
         "Failed to start output stream: Timeout"},
    };
    for (const auto& c : cases) {
        GenRig rig;
        c.setup(*rig.host);
        auto r = rig.g().start(c.device, sine(100), -30);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
        // A start that failed must not leave the generator marked as active, whichever stage it
        // failed at.
        EXPECT_FALSE(rig.g().active());
    }
}

TEST(SignalGenerator, PinkNoiseLimitsAreAnsweredByTheThread) {
    GenRig rig;
    SignalType pink;
    pink.kind = SignalType::Kind::PinkNoise;
    pink.high_pass_freq = 100;
    pink.low_pass_freq = 50;
    EXPECT_EQ(rig.g().start(kSpeakers, pink, -20).error(),
              "Pink-noise high-pass frequency must be below its low-pass frequency");
    pink.high_pass_freq = std::nullopt;
    // The limit is exclusive and depends on the device: 22050 Hz is exactly half of this output's
    // 44100 Hz and is refused, though it would lie below the 24000 Hz limit of the speakers. The
    // check therefore needs the rate of the opened output.
    pink.low_pass_freq = 22050;
    EXPECT_EQ(rig.g().start(kAmp, pink, -20).error(),
              "Pink-noise low-pass frequency must be above 0 Hz and below Nyquist (22050 Hz)");
    EXPECT_FALSE(rig.g().active());
    // The same description with a valid limit now plays, so two refusals leave the generator
    // usable.
    pink.low_pass_freq = 8000;
    ASSERT_TRUE(rig.g().start(kSpeakers, pink, -3));
    auto s = as_f32(rig.host->render_output(kSpeakers, 4800));
    for (float v : s) ASSERT_LE(std::fabs(v), 1.0f);
}

TEST(SignalGenerator, StopIsConfirmedAndIdleStopsAndLevelsAreHarmless) {
    GenRig rig;
    EXPECT_TRUE(rig.g().stop_confirmed());  // idle: acknowledged at once
    // If this level were remembered, the next signal would peak near 0.5 and miss the 0.99 checked
    // below.
    EXPECT_TRUE(rig.g().set_level(-6));     // idle: no effect
    ASSERT_TRUE(rig.g().start(kSpeakers, sine(1000), 0.0));
    auto s = as_f32(rig.host->render_output(kSpeakers, 4800));
    EXPECT_GT(*std::max_element(s.begin(), s.end()), 0.99f);  // its own level, not the idle one
    EXPECT_TRUE(rig.g().stop_confirmed());
    EXPECT_FALSE(rig.g().active());
    // After a confirmed stop the stream is gone on return. The plain `stop` further down clears
    // the active flag at once but may close the stream later, so that check polls.
    EXPECT_EQ(rig.host->open_streams(kSpeakers), 0u);
    ASSERT_TRUE(rig.g().start(kSpeakers, sine(1000), 0.0));
    rig.g().stop();
    EXPECT_FALSE(rig.g().active());
    EXPECT_TRUE(eventually([&] { return rig.host->open_streams(kSpeakers) == 0; }));
}

TEST(SignalGenerator, FailingPauseIsReportedByAConfirmedStop) {
    GenRig rig;
    // The output opens and plays normally; only pausing fails, so the error surfaces on the stop
    // path and has to travel back to the caller.
    rig.host->add_output("Flaky").pause_error = "Broken pipe";
    ASSERT_TRUE(rig.g().start("Flaky", sine(100), -30));
    auto stopped = rig.g().stop_confirmed();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "Failed to pause signal output stream: Broken pipe");
}

TEST(SignalGenerator, StartThatTakesTooLongTimesOutAndItsLateAnswerIsDiscarded) {
    auto host = std::make_shared<FakeAudioHost>();
    host->add_output("Slow").build_delay = 300ms;
    host->add_output(kSpeakers);
    SignalTimings t = fast();
    // Building takes 300 ms against a limit of 80 ms, so the first start gives up while its build
    // still has about 220 ms to run. An answer that arrives after that must not be taken for the
    // reply to the second start.
    t.start_answer = 80ms;
    SignalGenerator g(host, t);
    EXPECT_EQ(g.start("Slow", sine(100), -30).error(), "Signal generator start timed out");
    auto next = g.start(kSpeakers, sine(100), -30);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, 48000u);
    EXPECT_TRUE(host->is_playing(kSpeakers));
}

TEST(SignalGenerator, SequenceSegmentsPlayWhenReleased) {
    GenRig rig;
    auto state = std::make_shared<SweepSequenceState>();
    auto rate = rig.g().start_sequence(kSpeakers, {100}, {10000}, {4800}, state, -6);
    ASSERT_TRUE(rate) << rate.error();
    // Until `go` is set the stream runs but carries exact zeros.
    auto silent = as_f32(rig.host->render_output(kSpeakers, 1000));
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
    state->go = true;
    auto seg = as_f32(rig.host->render_output(kSpeakers, 4800));
    // -6 dB is a gain of about 0.501, so a peak above 0.4 shows the sweep at its own level.
    EXPECT_GT(*std::max_element(seg.begin(), seg.end()), 0.4f);
    // Start positions count the frames played so far, silence included: 1000 silent frames put the
    // sweep's first frame at index 1000.
    EXPECT_EQ(state->starts(), std::vector<std::uint64_t>{1000});
    // The 0 Hz is the second entry while there is just one length, so the check has to cover the
    // whole list rather than the segments that would play.
    EXPECT_EQ(rig.g().start_sequence(kSpeakers, {100, 0}, {1000}, {4800}, state, -6).error(),
              "Sweep frequencies must be finite and above 0 Hz");
    EXPECT_EQ(rig.g().start_sequence(kSpeakers, {100}, {1000}, {kMaxSweepSamples + 1}, state, -6).error(),
              "Sweep length must be at most 8388608 samples");
}

TEST(SignalGenerator, NoiseQueuesLongerThanTonesAndSweeps) {
    GenRig rig;
    SignalType pink;
    pink.kind = SignalType::Kind::PinkNoise;
    SignalType white;
    white.kind = SignalType::Kind::WhiteNoise;
    SignalType sweep;
    sweep.kind = SignalType::Kind::LogSweep;
    sweep.start_freq = 20;
    sweep.end_freq = 20000;
    sweep.length_samples = 48000;
    const struct {
        const char* name;
        SignalType signal;
        std::chrono::milliseconds queue;
    } cases[] = {
        {"pink noise", pink, 80ms}, {"white noise", white, 80ms}, {"sine", sine(1000), 0ms}, {"sweep", sweep, 0ms}};
    for (const auto& c : cases) {
        ASSERT_TRUE(rig.g().start(kSpeakers, c.signal, -20)) << c.name;
        // Each start replaces the signal before it, so the config read here belongs to the case in
        // hand.
        const auto config = rig.host->playing_config(kSpeakers);
        ASSERT_TRUE(config) << c.name;
        EXPECT_EQ(config->output_queue, c.queue) << c.name;
    }
    auto state = std::make_shared<SweepSequenceState>();
    ASSERT_TRUE(rig.g().start_sequence(kSpeakers, {100}, {10000}, {4800}, state, -6));
    EXPECT_EQ(rig.host->playing_config(kSpeakers)->output_queue, 0ms) << "sweep sequence";
}

TEST(SignalGenerator, ListsOutputs) {
    GenRig rig;
    auto list = rig.g().list_output_devices();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // Outputs are listed in the order they were added, which puts the amplifier at index 1. The
    // device name serves as the id too.
    EXPECT_EQ(to_json((*list)[1]).dump(), std::string(R"({"name":")") + kAmp + R"(","id":")" + kAmp + R"("})");
    rig.host->fail_enumeration("Connection refused");
    EXPECT_EQ(rig.g().list_output_devices().error(), "Failed to enumerate output devices: Connection refused");
}

// ---- the five commands --------------------------------------------------------------

struct CommandRig {
    testing::FakeApp app;
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    std::shared_ptr<SignalState> state;
    CommandRegistry registry = testing::all_commands();
    CommandRig() {
        host->add_output(kSpeakers);
        host->set_default_output(kSpeakers);
        state = std::make_shared<SignalState>(SignalGenerator(host, fast()));
        app.states().manage(state);
    }
    // The caller is a window label with a number; commands run as main, number 1, unless a test
    // says otherwise.
    audio_test::CallResult run(const std::string& name, Json args = Json::object(), WindowRef caller = {"main", 1}) {
        return call(registry, app, name, std::move(args), std::move(caller));
    }
    // Plays pink noise on the default output, chosen by the null device name, with `caller` as the
    // signal's owner.
    audio_test::CallResult play(WindowRef caller) {
        return run("start_signal_generator",
                   {{"deviceName", nullptr}, {"signalType", {{"type", "pink_noise"}}}, {"levelDbfs", -12}},
                   std::move(caller));
    }
    // Runs the complete list of release steps for the window, so the result includes any effect
    // the steps have on one another.
    void release(const WindowRef& window) {
        for (const auto& step : testing::all_release_steps()) step.run(app, window);
    }
};

TEST(SignalCommands, StartLevelActiveAndStop) {
    CommandRig rig;
    auto started =
        rig.run("start_signal_generator",
                {{"deviceName", nullptr}, {"signalType", {{"type", "sine"}, {"frequency", 1000}}}, {"levelDbfs", -6}});
    ASSERT_FALSE(started.error) << *started.error;
    EXPECT_EQ(started.value, 48000);
    EXPECT_EQ(rig.run("is_signal_active").value, true);
    EXPECT_FALSE(rig.run("set_signal_level", {{"levelDbfs", -12}}).error);
    // The arguments are built in memory, so an infinity that JSON text can't express still reaches
    // the command.
    EXPECT_EQ(rig.run("set_signal_level", {{"levelDbfs", std::numeric_limits<double>::infinity()}}).error,
              "Signal level must be a finite number of dBFS");
    EXPECT_FALSE(rig.run("stop_signal_generator").error);
    EXPECT_EQ(rig.run("is_signal_active").value, false);
    auto list = rig.run("list_audio_output_devices");
    EXPECT_EQ(list.value, (Json::array({{{"name", kSpeakers}, {"id", kSpeakers}}})));
}

TEST(SignalCommands, BadSignalDescriptionsNameTheVariant) {
    CommandRig rig;
    auto r = rig.run("start_signal_generator",
                     {{"deviceName", nullptr}, {"signalType", {{"type", "sine"}}}, {"levelDbfs", -6}});
    ASSERT_TRUE(r.error);
    EXPECT_NE(r.error->find("signalType"), std::string::npos) << *r.error;
    EXPECT_NE(r.error->find("struct variant SignalType::Sine"), std::string::npos) << *r.error;
    EXPECT_EQ(rig.run("is_signal_active").value, false);
}

TEST(SignalCommands, PoisonedGeneratorLockFailsEveryCommand) {
    CommandRig rig;
    try {
        // The exception leaves the callback while the lock is held, which poisons it; it is caught
        // here so that the test can go on. Even the plain query for activity must then fail rather
        // than report a state that may be half changed.
        rig.state->generator().with([](SignalGenerator&) -> int { throw std::runtime_error("failed inside"); });
    } catch (const std::exception&) {}
    EXPECT_EQ(rig.run("is_signal_active").error, "poisoned lock: another task failed inside");
    EXPECT_EQ(rig.run("stop_signal_generator").error, "poisoned lock: another task failed inside");
    EXPECT_EQ(rig.run("set_signal_level", {{"levelDbfs", -3}}).error, "poisoned lock: another task failed inside");
}

TEST(SignalCommands, ClosingTheWindowThatStartedTheSignalStopsItAndNoOtherWindowDoes) {
    const WindowRef rta{"tool-rta", 7};
    // The label matches the owner's but the number differs, so comparing labels alone would stop
    // the signal by mistake.
    const WindowRef reopened{"tool-rta", 8};
    struct Case {
        const char* name;
        WindowRef closed;
        bool stop_first;
        bool playing_after;
    };
    for (const Case& c : {Case{"the owner", rta, false, false}, Case{"another window", {"main", 1}, false, true},
                          Case{"a new window with the same label", reopened, false, true},
                          Case{"after an explicit stop and a restart from main", rta, true, true}}) {
        CommandRig rig;
        ASSERT_FALSE(rig.play(rta).error) << c.name;
        // The restart from main passes ownership on. Closing the first owner afterwards must leave
        // the new signal playing, so the old ownership can't outlive the explicit stop.
        if (c.stop_first) {
            ASSERT_FALSE(rig.run("stop_signal_generator", Json::object(), rta).error);
            ASSERT_FALSE(rig.play({"main", 1}).error);
        }
        rig.release(c.closed);
        EXPECT_EQ(rig.run("is_signal_active").value, c.playing_after) << c.name;
    }
}

TEST(SignalCommands, TheOwnersSignalIsStoppedOnlyOnce) {
    CommandRig rig;
    const WindowRef rta{"tool-rta", 3};
    ASSERT_FALSE(rig.play(rta).error);
    rig.release(rta);
    ASSERT_EQ(rig.run("is_signal_active").value, false);
    // The first release ended the owner's signal, so this one belongs to main, and repeating the
    // release must find nothing left to stop.
    ASSERT_FALSE(rig.play({"main", 1}).error);
    rig.release(rta);  // a late second release of the same window
    EXPECT_EQ(rig.run("is_signal_active").value, true);
}

}  // namespace
}  // namespace zuno
