/*
 * Exercises the lifecycle that lets one measurement at a time hold the hardware, first directly
 * and then through the registered commands. In the command tests a command starts a worker thread,
 * the worker calls a scripted engine instead of real audio, and the outcome comes back as an
 * emitted event that the tests poll for. Operation id and generation together decide whether a
 * worker may still report, while shared atomic flags carry cancel and continue requests to it.
 * Tests that need a measurement in progress script the engine first, start the command, then wait
 * until the engine has been entered before acting on it.
 */
#include "audio/audio_test_support.h"
#include "audio/state.h"
#include "measurement/operations/state.h"
#include "shell/logging.h"
#include "signal/state.h"
#include "support/composition.h"
#include "support/fake_audio_host.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <future>
#include <limits>
#include <map>

namespace zuno {
namespace {

using audio_test::call;
using audio_test::eventually;
using namespace std::chrono_literals;

// ---- the lifecycle itself ----------------------------------------------------------------

TEST(SweepLifecycle, BeginFinishAndTheGenerationCounter) {
    // The value is the longest time that begin and cancel wait for a running worker to let go.
    SweepLifecycle life(SweepTimings{100ms});
    auto a = life.begin("A");
    EXPECT_EQ(a.generation, 1u);
    EXPECT_EQ(life.active_operation(), "A");
    EXPECT_FALSE(life.finish("B", a.generation));      // not the active one
    EXPECT_FALSE(life.finish("A", a.generation + 1));  // another generation
    EXPECT_TRUE(life.finish("A", a.generation));
    EXPECT_FALSE(life.active_operation());
    EXPECT_FALSE(life.finish("A", a.generation));  // already finished
    auto b = life.begin("B");
    // begin raises the counter by one and finish leaves it alone, so the second operation gets 2.
    EXPECT_EQ(b.generation, 2u);
    life.abandon("B", b.generation);
    EXPECT_FALSE(life.active_operation());
    // Abandoning moves the counter on as well: B held 2 and it now reads 3, so B's old number
    // can't match a later operation.
    EXPECT_EQ(life.generation(), 3u);
}

TEST(SweepLifecycle, CancelOnlyTheMatchingOperation) {
    SweepLifecycle life(SweepTimings{2000ms});
    EXPECT_FALSE(life.cancel(std::nullopt));  // nothing active
    auto a = life.begin("A");
    EXPECT_FALSE(life.cancel("B"));
    EXPECT_FALSE(a.cancel->load());
    // The worker ends when it sees the flag.
    std::thread worker([&] {
        while (!a.cancel->load()) std::this_thread::sleep_for(1ms);
        // The call is needed even though it returns false: it tells the waiting cancel that the
        // worker has let go. Without it cancel would run into its time limit and throw.
        EXPECT_FALSE(life.finish("A", a.generation));  // cancelled: its event is not emitted
    });
    // Sets the flag and blocks until the worker has called finish, which is why the slot is free
    // afterwards.
    EXPECT_TRUE(life.cancel("A"));
    worker.join();
    EXPECT_FALSE(life.active_operation());
}

TEST(SweepLifecycle, ANewBeginPreemptsTheRunningOperation) {
    SweepLifecycle life(SweepTimings{2000ms});
    auto a = life.begin("A");
    std::promise<bool> a_emit;
    std::thread worker([&] {
        while (!a.cancel->load()) std::this_thread::sleep_for(1ms);
        a_emit.set_value(life.finish("A", a.generation));
    });
    // Blocks this thread until A's worker has seen its flag and called finish, so both sides need
    // their own thread here.
    auto b = life.begin("B");
    worker.join();
    EXPECT_FALSE(a_emit.get_future().get());
    EXPECT_EQ(life.active_operation(), "B");
    // Pre-empting uses up a generation of its own. A has 1, so B must get at least 3; a plain
    // begin after a finish would have given 2.
    EXPECT_GT(b.generation, a.generation + 1);
    EXPECT_TRUE(life.finish("B", b.generation));
}

TEST(SweepLifecycle, WaitsAreBounded) {
    SweepLifecycle life(SweepTimings{60ms});
    auto a = life.begin("A");  // its worker never lets go
    try {
        // Raises A's cancel flag, waits out the 60 ms and throws. ADD_FAILURE is reached only if
        // no exception came.
        life.begin("B");
        ADD_FAILURE();
    } catch (const CommandError& e) {
        // The text is fixed: it says 5 seconds although this test sets the limit to 60 ms.
        EXPECT_STREQ(e.what(), "Previous sweep worker did not stop within 5 seconds");
    }
    // A failed begin leaves the old operation in place, still flagged for cancellation, and B
    // never becomes active.
    EXPECT_EQ(life.active_operation(), "A");
    EXPECT_TRUE(a.cancel->load());
    try {
        life.cancel(std::nullopt);
        ADD_FAILURE();
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "Sweep worker did not stop within 5 seconds");
    }
}

TEST(SweepLifecycle, ContinueReachesOnlyTheMatchingOperation) {
    SweepLifecycle life;
    EXPECT_FALSE(life.request_continue(std::nullopt));
    auto a = life.begin("A");
    EXPECT_FALSE(life.request_continue("B"));
    EXPECT_FALSE(a.advance->load());
    EXPECT_TRUE(life.request_continue("A"));
    // Reads and clears the flag in one step, as a waiting engine does. The next request can then
    // be told apart from this one.
    EXPECT_TRUE(a.advance->exchange(false));
    // With no id the request goes to whichever operation is active; with none active, as at the
    // top of this test, it is refused.
    EXPECT_TRUE(life.request_continue(std::nullopt));
    EXPECT_TRUE(a.advance->load());
}

// ---- a test engine ------------------------------------------------------------------------

class ScriptedEngine : public SweepEngine {
public:
    // IgnoreCancel sleeps for a fixed time without looking at the flag, so it can outlast a short
    // stop limit yet still ends by itself. WaitForAdvance needs a run that carries an advance
    // flag, which the single-sweep and capture-only kinds don't.
    enum class Act { Succeed, Fail, WaitForCancel, IgnoreCancel, WaitForAdvance };
    struct Call {
        std::string kind;
        std::string operation_id;
        std::string thread;
        std::optional<MicSelection> mics;
        // Whether the run came with an advance flag, that is, whether the command supports pausing
        // between segments.
        bool has_advance = false;
    };

    // Call this before starting the command: act looks the script up once, on entry. An operation
    // without a script succeeds at once.
    void script(const std::string& op, Act act) {
        std::lock_guard lock(m_);
        acts_[op] = act;
    }
    // Returns a copy made under the lock, because worker threads may append while a test reads.
    std::vector<Call> calls() const {
        std::lock_guard lock(m_);
        return calls_;
    }
    // Returns false after 5 s. The predicate searches the calls already recorded, so an engine
    // entered before this wait began is not missed.
    bool wait_entered(const std::string& op) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, 5s, [&] {
            return std::any_of(calls_.begin(), calls_.end(), [&](const Call& c) { return c.operation_id == op; });
        });
    }

    MeasurementOutcome run_sweep(const MeasurementRun& run, const SweepRequest& r) override {
        return act(run, "sweep", r.mics);
    }
    MeasurementOutcome run_capture_only(const MeasurementRun& run, const CaptureOnlyRequest& r) override {
        return act(run, "capture", r.mics);
    }
    MeasurementOutcome run_sweep_sequence(const MeasurementRun& run, const SweepSequenceRequest& r) override {
        return act(run, "sequence", r.mics);
    }
    MeasurementOutcome run_oem_sweep_sequence(const MeasurementRun& run, const OemSweepSequenceRequest& r) override {
        return act(run, "oem", r.mics);
    }

private:
    // Common body of the four run methods: records the call, wakes wait_entered, then plays the
    // scripted act on the worker's own thread.
    MeasurementOutcome act(const MeasurementRun& run, const std::string& kind,
                           const std::optional<MicSelection>& mics) {
        char name[32] = {};
        // Linux keeps at most 15 characters of a thread name, so the tests expect cut names such
        // as "sweep-measureme".
        pthread_getname_np(pthread_self(), name, sizeof(name));
        Act a;
        {
            // The lock covers only the recording and the lookup. Held during the act, it would
            // block calls() and wait_entered for as long as a scripted wait lasts.
            std::lock_guard lock(m_);
            calls_.push_back({kind, run.operation_id, name, mics, run.advance != nullptr});
            a = acts_.count(run.operation_id) ? acts_[run.operation_id] : Act::Succeed;
        }
        cv_.notify_all();
        switch (a) {
            case Act::Succeed:
                return MeasurementOutcome::ok(Json{{"kind", kind}, {"bins", 3}});
            case Act::Fail:
                return MeasurementOutcome::fail("No audio captured during sweep");
            case Act::WaitForCancel:
                while (!run.cancel->load()) std::this_thread::sleep_for(1ms);
                return MeasurementOutcome::fail("Sweep cancelled");
            case Act::IgnoreCancel:
                // Longer than the 80 ms stop limit used with this act, but finite, so that
                // join_all in the rig's destructor can return.
                std::this_thread::sleep_for(600ms);
                return MeasurementOutcome::fail("late");
            case Act::WaitForAdvance:
                // Taking the flag with exchange uses up one continue request, so a single request
                // can't release two pauses.
                while (!run.advance->exchange(false)) {
                    // Lets a paused sequence be cancelled too; otherwise tearing down the rig
                    // would hang on a sequence that was never continued.
                    if (run.cancel->load()) return MeasurementOutcome::fail("Sweep cancelled");
                    std::this_thread::sleep_for(1ms);
                }
                return MeasurementOutcome::ok(Json{{"segments", 1}});
        }
        return MeasurementOutcome::fail("unreachable");
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, Act> acts_;
    std::vector<Call> calls_;
};

// Records the log lines of the sweep commands.
class SweepLogLines {
public:
    // The forwarder holds a pointer to this object and may be called from worker threads, hence
    // the lock around the list.
    SweepLogLines() {
        logging::set_forwarder([this](const logging::LogRecord& r) {
            if (r.target != "app_lib::signal_commands") return;
            std::lock_guard lock(m_);
            lines_.push_back(r.message);
        });
    }
    // Detaches the forwarder before the members go, so that later log lines don't reach a
    // destroyed list. Tests declare this object after the rig, so it goes first and lines logged
    // during the rig's teardown are not recorded.
    ~SweepLogLines() { logging::set_forwarder(nullptr); }
    // Matches a whole line, not a part of one.
    bool has(const std::string& line) const {
        std::lock_guard lock(m_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

// A fake application with the audio, signal and measurement states the commands look up. The tests
// keep the same shared pointers, so they can inspect what a command changed.
struct SweepRig {
    testing::FakeApp app;
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<SignalState> signal;
    std::shared_ptr<MeasurementState> measurement;
    std::shared_ptr<AudioState> audio;
    CommandRegistry registry = testing::all_commands();

    // stop_wait bounds how long a new measurement or a cancel waits for the old worker. The
    // default leaves ample time for cooperative acts; a test of the timeout passes a short one.
    explicit SweepRig(std::chrono::milliseconds stop_wait = 2000ms) {
        host->add_input("Zuno Virtual Measurement Input");
        host->add_output("Zuno Virtual Measurement Output");
        // The audio manager and the signal generator share one fake host, so captures started by
        // either path show up in the same place.
        audio = std::make_shared<AudioState>(AudioManager(app, host));
        signal = std::make_shared<SignalState>(SignalGenerator(host));
        measurement = std::make_shared<MeasurementState>(engine, SweepTimings{stop_wait});
        app.states().manage(audio);
        app.states().manage(signal);
        app.states().manage(measurement);
    }
    ~SweepRig() {
        // Let every measurement end before the application goes.
        try {
            // An engine in WaitForCancel ends only on this flag, so joining without it would hang.
            // The call throws when a worker outlasts the limit; the exception must not leave a
            // destructor, and the flag is set by then anyway.
            measurement->lifecycle()->cancel(std::nullopt);
        } catch (...) {}
        measurement->threads().join_all();
    }
    audio_test::CallResult run(const std::string& name, Json args = Json::object()) {
        return call(registry, app, name, std::move(args));
    }
    // Picks the events that end a measurement, in the order they were emitted. Other events are
    // left out, so the size tells how many measurements have reported.
    std::vector<testing::FakeApp::Emitted> terminal() const {
        std::vector<testing::FakeApp::Emitted> out;
        for (const auto& e : app.emitted()) {
            if (e.event == "sweep-result" || e.event == "sweep-sequence-result" || e.event == "sweep-error") {
                out.push_back(e);
            }
        }
        return out;
    }
};

// A valid request in which null leaves the devices and channels unspecified. Tests change single
// fields of it, so it must stay within the command's limits.
Json sweep_args(const std::string& op) {
    return Json{{"operationId", op},      {"outputDevice", nullptr},   {"inputDevice", nullptr}, {"startFreq", 20},
                {"endFreq", 20000},       {"lengthSamples", 48000},    {"levelDbfs", -12},       {"averages", 1},
                {"micChannels", nullptr}, {"loopbackChannel", nullptr}};
}

// The sweep lasts 576000 / 48000 = 12 s, well inside the 30 s capture.
Json capture_args(const std::string& op) {
    return Json{{"operationId", op},
                {"inputDevice", nullptr},
                {"startFreq", 20},
                {"endFreq", 20000},
                {"sweepLengthSamples", 576000},
                {"sweepSampleRate", 48000},
                {"captureSeconds", 30.0},
                {"micChannels", {0}}};
}

// The three segment lists run in parallel, one entry per segment, and their length matches the
// count of 2.
Json sequence_args(const std::string& op) {
    return Json{{"operationId", op},
                {"outputDevice", nullptr},
                {"inputDevice", nullptr},
                {"segmentStartFreqs", {20.0, 200.0}},
                {"segmentEndFreqs", {200.0, 20000.0}},
                {"segmentLengthSamples", {48000, 96000}},
                {"levelDbfs", -12},
                {"micChannels", nullptr},
                {"loopbackChannel", 1},
                {"count", 2}};
}

// One cycle is 1104000 / 48000 = 23 s, so 28 cycles take 644 s and stay below the 1800 s limit
// checked further down. The flag lists are shorter than the count, which the scripted engine
// doesn't look at.
Json oem_args(const std::string& op) {
    return Json{{"operationId", op},
                {"inputDevice", nullptr},
                {"startFreq", 20},
                {"endFreq", 20000},
                {"sweepLengthSamples", 576000},
                {"sweepSampleRate", 48000},
                {"cycleLengthSamples", 1104000},
                {"count", 28},
                {"referenceSegments", {true, false}},
                {"subwooferSegments", {false, true}},
                {"micChannels", {0, 1}},
                {"spareCycles", nullptr}};
}

TEST(SweepCommands, EveryKindRunsOnItsNamedThreadAndReportsItsEvent) {
    struct Case {
        const char* command;
        Json args;
        const char* thread;
        const char* event;
        bool advance;
        const char* emitting;
    } cases[] = {
        {"run_sweep_measurement", sweep_args("op-sweep"), "sweep-measureme", "sweep-result", false,
         "[Sweep] Emitting sweep-result event"},
        {"run_capture_only_measurement", capture_args("op-capture"), "capture-only-me", "sweep-result", false,
         "[Capture] Emitting sweep-result event"},
        {"run_sweep_sequence_measurement", sequence_args("op-seq"), "sweep-sequence", "sweep-sequence-result", true,
         "[SweepSeq] Emitting sweep-sequence-result event"},
        {"run_oem_sweep_sequence_measurement", oem_args("op-oem"), "oem-sweep-seque", "sweep-sequence-result", true,
         nullptr},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case starts the event and call lists empty, so the counts below
        // belong to this command alone.
        SweepRig rig;
        SweepLogLines log;
        auto r = rig.run(c.command, c.args);
        ASSERT_FALSE(r.error) << c.command << ": " << *r.error;
        // The command answers null as soon as the worker is started; the result follows as an
        // event.
        EXPECT_TRUE(r.value.is_null());
        ASSERT_TRUE(eventually([&] { return rig.terminal().size() == 1; })) << c.command;
        const auto ev = rig.terminal()[0];
        EXPECT_EQ(ev.event, c.event);
        EXPECT_EQ(ev.target, "*");
        EXPECT_EQ(ev.payload["operationId"], c.args["operationId"]);
        EXPECT_TRUE(ev.payload.contains("payload"));
        const auto calls = rig.engine->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].thread, c.thread);
        EXPECT_EQ(calls[0].has_advance, c.advance);
        if (c.emitting) {
            EXPECT_TRUE(log.has(c.emitting)) << c.emitting;
        }
        // Holds without polling because the worker gives up its slot through finish before it
        // emits: the return value of finish decides whether the result may be sent.
        EXPECT_FALSE(rig.measurement->lifecycle()->active_operation());
    }
}

TEST(SweepCommands, APreemptedMeasurementEndsWithAnErrorAndTheNewOneReports) {
    SweepRig rig;
    SweepLogLines log;
    rig.engine->script("first", ScriptedEngine::Act::WaitForCancel);
    ASSERT_FALSE(rig.run("run_sweep_measurement", sweep_args("first")).error);
    ASSERT_TRUE(rig.engine->wait_entered("first"));
    // Returns only after the first worker has let go, so the first operation's error is expected
    // ahead of the second one's result.
    ASSERT_FALSE(rig.run("run_sweep_measurement", sweep_args("second")).error);
    ASSERT_TRUE(eventually([&] { return rig.terminal().size() == 2; }));
    // Leaves time for a surplus event to turn up before the count is checked again.
    std::this_thread::sleep_for(30ms);
    const auto events = rig.terminal();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "sweep-error");
    // A pre-empted operation reports an error so its caller isn't left waiting, unlike a cancelled
    // one, which stays silent.
    EXPECT_EQ(events[0].payload, (Json{{"operationId", "first"}, {"error", kPreemptedMessage}}));
    EXPECT_EQ(events[1].event, "sweep-result");
    EXPECT_EQ(events[1].payload["operationId"], "second");
    EXPECT_TRUE(log.has("[Sweep] Pre-empted by another measurement"));
}

TEST(SweepCommands, ATimeOfFlightMeasurementPreemptingASweepLeavesItsCallerAnError) {
    SweepRig rig;
    rig.engine->script("sweep", ScriptedEngine::Act::WaitForCancel);
    ASSERT_FALSE(rig.run("run_capture_only_measurement", capture_args("sweep")).error);
    ASSERT_TRUE(rig.engine->wait_entered("sweep"));
    // The time-of-flight command takes the hardware through the same lifecycle.
    const auto tof = rig.measurement->lifecycle()->begin("time-of-flight");
    ASSERT_TRUE(eventually([&] { return rig.terminal().size() == 1; }));
    EXPECT_EQ(rig.terminal()[0].payload, (Json{{"operationId", "sweep"}, {"error", kPreemptedMessage}}));
    // No worker stands behind this operation. Without the finish, the rig's destructor would wait
    // out the full 2 s limit for it.
    rig.measurement->lifecycle()->finish("time-of-flight", tof.generation);
}

TEST(SweepCommands, EngineFailureIsReportedWithTheSameOperationId) {
    SweepRig rig;
    SweepLogLines log;
    // Non-ASCII letters, a slash and quotes check that the id comes back in the event exactly as
    // it was sent.
    const std::string id = "räume 7 / sweep \"A\"";
    rig.engine->script(id, ScriptedEngine::Act::Fail);
    ASSERT_FALSE(rig.run("run_sweep_measurement", sweep_args(id)).error);
    ASSERT_TRUE(eventually([&] { return rig.terminal().size() == 1; }));
    const auto ev = rig.terminal()[0];
    EXPECT_EQ(ev.event, "sweep-error");
    EXPECT_EQ(ev.payload, (Json{{"operationId", id}, {"error", "No audio captured during sweep"}}));
    EXPECT_TRUE(log.has("[Sweep] Error: No audio captured during sweep"));
}

TEST(SweepCommands, CancelByIdOrAnyAndAfterTheEnd) {
    SweepRig rig;
    rig.engine->script("A", ScriptedEngine::Act::WaitForCancel);
    ASSERT_FALSE(rig.run("run_capture_only_measurement", capture_args("A")).error);
    ASSERT_TRUE(rig.engine->wait_entered("A"));
    // An id that matches nothing is not an error: the command still answers null and A keeps
    // running.
    auto other = rig.run("cancel_sweep", {{"operationId", "B"}});
    EXPECT_FALSE(other.error);
    EXPECT_TRUE(other.value.is_null());
    EXPECT_EQ(rig.measurement->lifecycle()->active_operation(), "A");
    // A null id cancels whatever is active. The command returns once the worker has let go, so the
    // next check needs no polling.
    auto any = rig.run("cancel_sweep", {{"operationId", nullptr}});
    EXPECT_FALSE(any.error);
    EXPECT_FALSE(rig.measurement->lifecycle()->active_operation());
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(rig.terminal().empty());  // a cancelled operation reports nothing

    ASSERT_FALSE(rig.run("run_sweep_measurement", sweep_args("C")).error);
    ASSERT_TRUE(eventually([&] { return rig.terminal().size() == 1; }));
    // Cancelling an operation that has already reported succeeds and adds no second event.
    auto late = rig.run("cancel_sweep", {{"operationId", "C"}});
    EXPECT_FALSE(late.error);
    EXPECT_EQ(rig.terminal().size(), 1u);
}

TEST(SweepCommands, ContinueReleasesOnlyTheNamedSequence) {
    SweepRig rig;
    rig.engine->script("S", ScriptedEngine::Act::WaitForAdvance);
    ASSERT_FALSE(rig.run("run_sweep_sequence_measurement", sequence_args("S")).error);
    ASSERT_TRUE(rig.engine->wait_entered("S"));
    EXPECT_FALSE(rig.run("sweep_sequence_continue", {{"operationId", "T"}}).error);
    // Long enough for the engine, which polls every millisecond, to have gone on if the wrong id
    // had released it.
    std::this_thread::sleep_for(40ms);
    EXPECT_TRUE(rig.terminal().empty());  // still paused
    EXPECT_FALSE(rig.run("sweep_sequence_continue", {{"operationId", "S"}}).error);
    ASSERT_TRUE(eventually([&] { return rig.terminal().size() == 1; }));
    EXPECT_EQ(rig.terminal()[0].event, "sweep-sequence-result");
    EXPECT_EQ(rig.terminal()[0].payload["operationId"], "S");
    // Nothing active any more: continue is still answered with null.
    EXPECT_FALSE(rig.run("sweep_sequence_continue", {{"operationId", nullptr}}).error);
}

TEST(SweepCommands, MicrophoneSelectionIsPassedOn) {
    SweepRig rig;
    Json none = sweep_args("none");
    Json loop_only = sweep_args("loop");
    loop_only["loopbackChannel"] = 1;
    Json both = sweep_args("both");
    both["micChannels"] = {0, 2};
    both["loopbackChannel"] = 1;
    for (const auto& args : {none, loop_only, both}) {
        ASSERT_FALSE(rig.run("run_sweep_measurement", args).error);
        // Waits for each run to end, since starting the next one earlier would pre-empt it.
        ASSERT_TRUE(eventually([&] { return !rig.measurement->lifecycle()->active_operation(); }));
    }
    ASSERT_TRUE(eventually([&] { return rig.engine->calls().size() == 3; }));
    std::map<std::string, std::optional<MicSelection>> seen;
    for (const auto& c : rig.engine->calls()) seen[c.operation_id] = c.mics;
    // With both fields null the engine gets no selection at all. A loopback channel alone does
    // produce one, with an empty microphone list, so the two cases must be kept apart.
    EXPECT_FALSE(seen["none"]);
    ASSERT_TRUE(seen["loop"]);
    EXPECT_TRUE(seen["loop"]->mic_channels.empty());
    EXPECT_EQ(seen["loop"]->loopback_channel, 1u);
    ASSERT_TRUE(seen["both"]);
    EXPECT_EQ(seen["both"]->mic_channels, (std::vector<std::uint32_t>{0, 2}));
}

TEST(SweepCommands, OutOfBoundsRequestsAreRefusedBeforeAnythingIsCancelled) {
    SweepRig rig;
    rig.engine->script("running", ScriptedEngine::Act::WaitForCancel);
    ASSERT_FALSE(rig.run("run_sweep_measurement", sweep_args("running")).error);
    ASSERT_TRUE(rig.engine->wait_entered("running"));

    // Takes the arguments by value, so each case changes one field of its own valid copy and the
    // expected message can come only from that field.
    auto with = [](Json args, const char* key, Json value) {
        args[key] = std::move(value);
        return args;
    };
    // Some limits apply to derived values: 250 cycles pass as a count, but 250 × 23 s = 5750 s
    // exceeds 1800 s. An endFreq of 20 is refused because it equals the default startFreq.
    struct Case {
        const char* command;
        Json args;
        std::string error;
    } cases[] = {
        {"run_sweep_measurement", with(sweep_args("x"), "averages", 100000), "averages must be at most 64"},
        {"run_sweep_measurement", with(sweep_args("x"), "lengthSamples", 1000000000),
         "Sweep length must be at most 8388608 samples"},
        {"run_sweep_measurement", with(sweep_args("x"), "startFreq", 0),
         "Sweep frequencies must be finite and above 0 Hz"},
        {"run_sweep_measurement", with(sweep_args("x"), "endFreq", 20), "Sweep start and end frequencies must differ"},
        {"run_sweep_measurement", with(sweep_args("x"), "levelDbfs", std::numeric_limits<double>::infinity()),
         "Signal level must be a finite number of dBFS"},
        {"run_sweep_measurement", with(sweep_args("x"), "micChannels", {0, 4096}),
         "micChannels must be input channels 0 to 255"},
        {"run_capture_only_measurement", with(capture_args("x"), "captureSeconds", 86400.0),
         "captureSeconds must be above 0 and at most 900 seconds"},
        {"run_capture_only_measurement", with(capture_args("x"), "captureSeconds", 0.0),
         "captureSeconds must be above 0 and at most 900 seconds"},
        {"run_capture_only_measurement", with(capture_args("x"), "sweepSampleRate", 0),
         "sweepSampleRate must be between 8000 and 384000 Hz"},
        {"run_sweep_sequence_measurement", with(sequence_args("x"), "count", 1000000), "count must be at most 256"},
        {"run_sweep_sequence_measurement", with(sequence_args("x"), "segmentLengthSamples", {48000, 100000000}),
         "Sweep length must be at most 8388608 samples"},
        {"run_oem_sweep_sequence_measurement", with(oem_args("x"), "count", 250),
         "The head-unit sequence may last at most 1800 seconds"},
        {"run_oem_sweep_sequence_measurement", with(oem_args("x"), "spareCycles", 1000),
         "spareCycles must be at most 64"},
        {"run_oem_sweep_sequence_measurement", with(oem_args("x"), "cycleLengthSamples", 1LL << 40),
         "cycleLengthSamples must be at most 16777216"},
    };
    for (const auto& c : cases) {
        auto r = rig.run(c.command, c.args);
        ASSERT_TRUE(r.error) << c.error;
        EXPECT_EQ(*r.error, c.error);
    }
    // Proves that the checks come before begin: a single request getting that far would have
    // cancelled the running sweep.
    EXPECT_EQ(rig.measurement->lifecycle()->active_operation(), "running");
    EXPECT_EQ(rig.engine->calls().size(), 1u);
}

TEST(SweepCommands, AWorkerThatWillNotStopFailsTheNewMeasurement) {
    // The limit is far below the engine's 600 ms sleep, so both waits below, about 160 ms
    // together, expire while the worker is still busy.
    SweepRig rig(80ms);
    rig.engine->script("stubborn", ScriptedEngine::Act::IgnoreCancel);
    ASSERT_FALSE(rig.run("run_sweep_measurement", sweep_args("stubborn")).error);
    ASSERT_TRUE(rig.engine->wait_entered("stubborn"));
    // The failure is the command's own answer, since no worker was started that could emit an
    // event.
    EXPECT_EQ(rig.run("run_sweep_measurement", sweep_args("next")).error,
              "Previous sweep worker did not stop within 5 seconds");
    EXPECT_EQ(rig.run("cancel_sweep", {{"operationId", nullptr}}).error, "Sweep worker did not stop within 5 seconds");
    EXPECT_EQ(rig.measurement->lifecycle()->active_operation(), "stubborn");
}

TEST(SweepCommands, PoisonedStateLockFailsTheCommand) {
    SweepRig rig;
    try {
        // An exception leaving the callback poisons the manager's lock, and later users of it get
        // an error instead of possibly half-changed state.
        rig.audio->manager().with([](AudioManager&) -> int { throw std::runtime_error("failed inside"); });
    } catch (const std::exception&) {}
    EXPECT_EQ(rig.run("run_sweep_measurement", sweep_args("p")).error, "poisoned lock: another task failed inside");
    // The lock is checked before the engine is called, so no sweep runs on a poisoned state.
    EXPECT_TRUE(rig.engine->calls().empty());
}

TEST(SweepCommands, MeasurementHoldsTheCaptureAgainstAWindowsStop) {
    SweepRig rig;
    rig.engine->script("m", ScriptedEngine::Act::WaitForCancel);
    // The window's own capture, then a measurement that uses it.
    ASSERT_FALSE(call(rig.registry, rig.app, "start_audio_capture", {{"deviceName", nullptr}}).error);
    ASSERT_FALSE(rig.run("run_sweep_measurement", sweep_args("m")).error);
    ASSERT_TRUE(rig.engine->wait_entered("m"));
    EXPECT_TRUE(rig.audio->measurement_running());
    // The stop succeeds for the window but only gives up the window's claim. The measurement still
    // holds the capture, so the input goes on playing.
    ASSERT_FALSE(call(rig.registry, rig.app, "stop_audio_capture").error);
    EXPECT_TRUE(rig.host->is_playing("Zuno Virtual Measurement Input"));
    ASSERT_FALSE(rig.run("cancel_sweep", {{"operationId", "m"}}).error);
    // Measurement over, no owner left: the capture stops.
    EXPECT_TRUE(eventually([&] { return !rig.host->is_playing("Zuno Virtual Measurement Input"); }));
    EXPECT_FALSE(rig.audio->measurement_running());
}

}  // namespace
}  // namespace zuno
