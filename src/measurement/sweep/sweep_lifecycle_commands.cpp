// The six sweep commands: four start a measurement on its own named thread
// and answer at once; the thread reports through a terminal event unless the
// operation was cancelled or superseded meanwhile. `cancel_sweep` and
// `sweep_sequence_continue` act on the running operation.

#include "audio/command_support.h"
#include "audio/state.h"
#include "measurement/operations/state.h"
#include "measurement/sweep/commands.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "signal/state.h"

#include <fmt/format.h>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> sweep_log() { return logging::get("app_lib::signal_commands"); }

// Answer to a start command when the generator or the capture manager reports itself poisoned.
constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

// The texts in which the four measurement commands differ, so that one start path and one thread
// function serve them all. The pointers refer to string literals, so a copy handed to a thread
// stays valid.
struct Kind {
    // Name given to the spawned thread.
    const char* thread;
    // Prefix of the thread's log lines.
    const char* tag;
    // Event that carries the payload; failures of every kind go out as sweep-error instead.
    const char* success_event;
    const char* emitting;  // log line before the success event, if any
    // Put in front of the exception text when the thread cannot be created.
    const char* spawn_failed;
    // Handed to the blocking worker that runs the start task.
    const char* start_failed;
};

constexpr Kind kSweep{"sweep-measurement",
                      "[Sweep]",
                      "sweep-result",
                      "[Sweep] Emitting sweep-result event",
                      "Failed to spawn sweep thread: ",
                      "Sweep start task failed: "};
// Shares its success event with the single sweep, so a listener has to tell the two apart by
// operation id.
constexpr Kind kCapture{"capture-only-measurement",
                        "[Capture]",
                        "sweep-result",
                        "[Capture] Emitting sweep-result event",
                        "Failed to spawn capture thread: ",
                        "Capture start task failed: "};
constexpr Kind kSequence{"sweep-sequence",
                         "[SweepSeq]",
                         "sweep-sequence-result",
                         "[SweepSeq] Emitting sweep-sequence-result event",
                         "Failed to spawn sweep-sequence thread: ",
                         "Sweep-sequence start task failed: "};
// Shares its success event with the plain sequence; the null pointer means no log line before that
// event.
constexpr Kind kOemSequence{"oem-sweep-sequence",
                            "[OEMSeq]",
                            "sweep-sequence-result",
                            nullptr,
                            "Failed to spawn OEM sequence thread: ",
                            "OEM sequence start task failed: "};

// ---- debug forms of the log lines ------------------------------------------------------

std::string debug(double v) { return debug_number(v); }
std::string debug(std::uint64_t v) { return std::to_string(v); }
std::string debug(std::uint32_t v) { return std::to_string(v); }
std::string debug(bool v) { return v ? "true" : "false"; }
std::string debug(const std::string& v) { return v; }

// Joins the elements in brackets, so 20 and 80 become [20, 80] and an empty list becomes [].
template <class T>
std::string debug(const std::vector<T>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        // The cast matters for vector<bool>, whose elements are proxy objects and not bool: it
        // turns each into a real bool, so the bool overload is chosen and prints true or false.
        out += debug(static_cast<T>(list[i]));
    }
    return out + "]";
}

// Works for an optional list too, since the inner call finds the list overload: absent channels
// print None, while a present but empty list prints [].
template <class T>
std::string debug(const std::optional<T>& v) {
    return v ? debug(*v) : "None";
}

// Absent when neither argument was given. A loopback alone still makes a selection: no microphones
// and loopback 1 give an empty channel list with loopback 1.
std::optional<MicSelection> mic_selection(const std::optional<std::vector<std::uint32_t>>& mics,
                                          const std::optional<std::uint32_t>& loopback) {
    if (!mics && !loopback) return std::nullopt;
    return MicSelection{mics.value_or(std::vector<std::uint32_t>{}), loopback};
}

// ---- the measurement thread ----------------------------------------------------------------

template <class Request>
using EngineCall = MeasurementOutcome (SweepEngine::*)(const MeasurementRun&, const Request&);

// Body of a measurement thread: runs the engine call while holding the audio device, ends the
// operation in the lifecycle, and lets the ending decide which event goes out, if any. The
// lifecycle must be told before the event, since it knows whether the operation was cancelled or
// replaced meanwhile.
template <class Request>
void measurement_thread(AppHandle& app, const Kind& kind, const std::string& operation_id, SweepFlags flags,
                        const Request& request, EngineCall<Request> call, bool sequence) {
    auto signal = app.states().get<SignalState>();
    auto measurement = app.states().get<MeasurementState>();
    auto audio = app.states().get<AudioState>();
    MeasurementOutcome outcome;
    {
        // No window's stop or release ends the capture under the measurement.
        auto hold = audio->hold_for_measurement();
        // A sequence also gets the flag that releases its next segment; the other runs get a null
        // pointer there.
        MeasurementRun run{
            app, signal->generator(), audio->manager(), flags.cancel, sequence ? flags.advance : nullptr, operation_id};
        try {
            outcome = (measurement->engine().*call)(run, request);
        } catch (const std::exception& e) {
            // An exception becomes an ordinary failed outcome, so the lifecycle is still told
            // below that the operation has ended.
            outcome = MeasurementOutcome::fail(e.what());
        }
        // Neither payload nor text would send an error event with an empty message, so a general
        // one is filled in.
        if (!outcome.payload && outcome.error.empty()) outcome.error = "Measurement failed";
    }
    // Starting value for the case that end throws: the ending then stays Cancelled and no result
    // or error is sent. The hold above has gone out of scope by now, so it does not last through
    // the reporting.
    auto ending = SweepLifecycle::Ending::Cancelled;
    try {
        // The generation from begin goes along with the id, so the ending is asked for this
        // particular start of the operation.
        ending = measurement->lifecycle()->end(operation_id, flags.generation);
    } catch (const std::exception&) {}
    if (ending == SweepLifecycle::Ending::Preempted) {
        // Its caller still waits: it learns why nothing came.
        sweep_log()->info("{} Pre-empted by another measurement", kind.tag);
        app.emit_all("sweep-error", Json{{"operationId", operation_id}, {"error", kPreemptedMessage}});
        return;
    }
    // Covers Cancelled, including the starting value above: the outcome is dropped, even a
    // complete payload, and just the log tells of it.
    if (ending != SweepLifecycle::Ending::Report) {
        sweep_log()->info("{} Suppressing stale terminal event", kind.tag);
        return;
    }
    // The payload decides: if it is present, an error text beside it is ignored.
    if (outcome.payload) {
        if (kind.emitting) sweep_log()->info("{}", kind.emitting);
        // The payload is moved into the event, so outcome must not be read for it afterwards.
        app.emit_all(kind.success_event, Json{{"operationId", operation_id}, {"payload", std::move(*outcome.payload)}});
    } else {
        sweep_log()->error("{} Error: {}", kind.tag, outcome.error);
        app.emit_all("sweep-error", Json{{"operationId", operation_id}, {"error", outcome.error}});
    }
}

// Steps 2 to 5 of every measurement command.
template <class Request>
void start_measurement(CommandContext& ctx, Reply reply, const Kind& kind, std::string operation_id, Request request,
                       EngineCall<Request> call, bool sequence) {
    // A bad request is refused here by throwing, before the lifecycle hears of it, so it cannot
    // disturb a measurement that is already running.
    if (auto problem = check_request(request)) throw CommandError(*problem);
    auto signal = ctx.state<SignalState>();
    auto measurement = ctx.state<MeasurementState>();
    auto audio = ctx.state<AudioState>();
    // Also tested before begin, for the same reason: a start that cannot work should leave the
    // lifecycle as it was.
    if (signal->generator().poisoned() || audio->manager().poisoned()) throw CommandError(kPoisoned);
    // The lambdas below copy what they capture; a pointer keeps them on the application's own
    // handle, which must outlive the worker and the thread. They do not touch ctx.
    AppHandle* app = &ctx.app();
    answer_from_blocking_worker(*app, std::move(reply), kind.start_failed, [=]() -> Json {
        // Must come before the spawn: the thread needs the flags it watches and the generation it
        // later ends with.
        const SweepFlags flags = measurement->lifecycle()->begin(operation_id);
        try {
            // Everything but the application handle is captured by value, because the thread goes
            // on after this worker task has answered and its locals are gone.
            measurement->threads().spawn(kind.thread, [app, kind, operation_id, flags, request, call, sequence] {
                measurement_thread(*app, kind, operation_id, flags, request, call, sequence);
            });
        } catch (const std::exception& e) {
            // Without a thread nobody will call end for this operation, so the begin is taken back
            // here with the same generation before the error is passed on.
            measurement->lifecycle()->abandon(operation_id, flags.generation);
            throw CommandError(kind.spawn_failed + std::string(e.what()));
        }
        // The empty answer means that the measurement was started, not that it succeeded; the
        // outcome follows as an event from the thread.
        return nullptr;
    });
}

// ---- the commands ------------------------------------------------------------------------------

void run_sweep_measurement(CommandContext& ctx, Reply reply) {
    const auto& a = ctx.args();
    const auto op = a.required<std::string>("operationId");
    SweepRequest r;
    r.output_device = a.optional<std::string>("outputDevice");
    r.input_device = a.optional<std::string>("inputDevice");
    r.start_freq = a.required<double>("startFreq");
    r.end_freq = a.required<double>("endFreq");
    r.length_samples = a.required<std::uint64_t>("lengthSamples");
    r.level_dbfs = a.required<double>("levelDbfs");
    r.averages = a.required<std::uint32_t>("averages");
    const auto mics = a.optional<std::vector<std::uint32_t>>("micChannels");
    const auto loopback = a.optional<std::uint32_t>("loopbackChannel");
    // The selection is built from copies in local variables, because the log line below prints
    // both arguments as they came.
    r.mics = mic_selection(mics, loopback);
    sweep_log()->info(
        "[CMD] run_sweep_measurement freq={}-{} Hz, length={}, level={} dBFS, avg={}, mics={}, loopback={}",
        r.start_freq, r.end_freq, r.length_samples, r.level_dbfs, r.averages, debug(mics), debug(loopback));
    // The request is moved here, so the log line has to come first. The final false marks a run
    // without segments to continue.
    start_measurement<SweepRequest>(ctx, std::move(reply), kSweep, op, std::move(r), &SweepEngine::run_sweep, false);
}

// Has no output device and no level among its arguments: this run listens without choosing what
// plays.
void run_capture_only_measurement(CommandContext& ctx, Reply reply) {
    const auto& a = ctx.args();
    const auto op = a.required<std::string>("operationId");
    CaptureOnlyRequest r;
    r.input_device = a.optional<std::string>("inputDevice");
    r.start_freq = a.required<double>("startFreq");
    r.end_freq = a.required<double>("endFreq");
    // The sweep length comes with the sample rate it is counted at; the log shows the pair as, for
    // example, 96000@48000Hz.
    r.sweep_length_samples = a.required<std::uint64_t>("sweepLengthSamples");
    r.sweep_sample_rate = a.required<std::uint32_t>("sweepSampleRate");
    r.capture_seconds = a.required<double>("captureSeconds");
    const auto mics = a.optional<std::vector<std::uint32_t>>("micChannels");
    // The command takes no loopback argument, so without microphone channels the whole selection
    // is absent.
    r.mics = mic_selection(mics, std::nullopt);
    sweep_log()->info("[CMD] run_capture_only_measurement freq={}-{} Hz, sweep_len={}@{}Hz, capture={}s, mics={}",
                      r.start_freq, r.end_freq, r.sweep_length_samples, r.sweep_sample_rate, r.capture_seconds,
                      debug(mics));
    start_measurement<CaptureOnlyRequest>(ctx, std::move(reply), kCapture, op, std::move(r),
                                          &SweepEngine::run_capture_only, false);
}

// The three segment lists are parallel: entry i of each describes segment i.
void run_sweep_sequence_measurement(CommandContext& ctx, Reply reply) {
    const auto& a = ctx.args();
    const auto op = a.required<std::string>("operationId");
    SweepSequenceRequest r;
    r.output_device = a.optional<std::string>("outputDevice");
    r.input_device = a.optional<std::string>("inputDevice");
    r.segment_start_freqs = a.required<std::vector<double>>("segmentStartFreqs");
    r.segment_end_freqs = a.required<std::vector<double>>("segmentEndFreqs");
    r.segment_length_samples = a.required<std::vector<std::uint64_t>>("segmentLengthSamples");
    r.level_dbfs = a.required<double>("levelDbfs");
    const auto mics = a.optional<std::vector<std::uint32_t>>("micChannels");
    const auto loopback = a.optional<std::uint32_t>("loopbackChannel");
    r.mics = mic_selection(mics, loopback);
    // Sent apart from the lists, so it can disagree with them; run_sequence_body refuses any list
    // whose size differs from it.
    r.count = a.required<std::uint32_t>("count");
    sweep_log()->info(
        "[CMD] run_sweep_sequence_measurement starts={}, ends={}, lengths={}, level={} dBFS, count={}, mics={}, "
        "loopback={}",
        debug(r.segment_start_freqs), debug(r.segment_end_freqs), debug(r.segment_length_samples), r.level_dbfs,
        r.count, debug(mics), debug(loopback));
    // The final true gives the run the flag by which sweep_sequence_continue releases its next
    // segment.
    start_measurement<SweepSequenceRequest>(ctx, std::move(reply), kSequence, op, std::move(r),
                                            &SweepEngine::run_sweep_sequence, true);
}

void run_oem_sweep_sequence_measurement(CommandContext& ctx, Reply reply) {
    const auto& a = ctx.args();
    const auto op = a.required<std::string>("operationId");
    OemSweepSequenceRequest r;
    r.input_device = a.optional<std::string>("inputDevice");
    r.start_freq = a.required<double>("startFreq");
    r.end_freq = a.required<double>("endFreq");
    r.sweep_length_samples = a.required<std::uint64_t>("sweepLengthSamples");
    r.sweep_sample_rate = a.required<std::uint32_t>("sweepSampleRate");
    r.cycle_length_samples = a.required<std::uint64_t>("cycleLengthSamples");
    r.count = a.required<std::uint32_t>("count");
    // Two lists of true and false, passed on as they came; their sizes are not compared with count
    // in this function.
    r.reference_segments = a.required<std::vector<bool>>("referenceSegments");
    r.subwoofer_segments = a.required<std::vector<bool>>("subwooferSegments");
    const auto mics = a.optional<std::vector<std::uint32_t>>("micChannels");
    r.mics = mic_selection(mics, std::nullopt);
    // Left absent when not given; no default is filled in here, so the engine sees the difference
    // between absent and 0.
    r.spare_cycles = a.optional<std::uint32_t>("spareCycles");
    sweep_log()->info(
        "[CMD] run_oem_sweep_sequence_measurement freq={}-{} Hz, sweep_len={}@{}Hz, cycle_len={}, count={}, refs={}, "
        "subs={}, mics={}, spares={}",
        r.start_freq, r.end_freq, r.sweep_length_samples, r.sweep_sample_rate, r.cycle_length_samples, r.count,
        debug(r.reference_segments), debug(r.subwoofer_segments), debug(mics), debug(r.spare_cycles));
    start_measurement<OemSweepSequenceRequest>(ctx, std::move(reply), kOemSequence, op, std::move(r),
                                               &SweepEngine::run_oem_sweep_sequence, true);
}

// Asks the lifecycle to cancel and answers without waiting here for a result event. The run
// notices the flag by itself, and its thread then finds the Cancelled ending and stays silent.
void cancel_sweep(CommandContext& ctx, Reply reply) {
    const auto op = ctx.args().optional<std::string>("operationId");
    sweep_log()->info("[CMD] cancel_sweep operation={}", debug(op));
    auto measurement = ctx.state<MeasurementState>();
    answer_from_blocking_worker(ctx.app(), std::move(reply),
                                "Sweep cancellation task failed: ", [measurement, op]() -> Json {
                                    (void)measurement->lifecycle()->cancel(op);
                                    // The result of cancel is dropped, so the caller gets the same
                                    // empty answer whether or not an operation matched.
                                    return nullptr;
                                });
}

// Answers directly through its return value, with no worker and no Reply. The operation id may be
// absent and is passed to the lifecycle that way.
std::variant<Json, Bytes> sweep_sequence_continue(CommandContext& ctx) {
    const auto op = ctx.args().optional<std::string>("operationId");
    sweep_log()->info("[CMD] sweep_sequence_continue operation={}", debug(op));
    (void)ctx.state<MeasurementState>()->lifecycle()->request_continue(op);
    // Returned whatever request_continue reported, so the answer does not prove that a sequence
    // was waiting.
    return Json(nullptr);
}

// Each text lists the arguments by name and type, with ? for optional ones. It must agree with the
// reads in the handler: averages:integer goes with required<std::uint32_t>("averages"),
// micChannels:integers? with an optional vector. Change both together.
void register_commands(CommandRegistry& registry) {
    registry.add_async(
        {"run_sweep_measurement", CommandMode::Task,
         "operationId:string outputDevice:string? inputDevice:string? startFreq:number endFreq:number "
         "lengthSamples:integer levelDbfs:number averages:integer micChannels:integers? loopbackChannel:integer?"},
        run_sweep_measurement);
    registry.add_async(
        {"run_capture_only_measurement", CommandMode::Task,
         "operationId:string inputDevice:string? startFreq:number endFreq:number sweepLengthSamples:integer "
         "sweepSampleRate:integer captureSeconds:number micChannels:integers?"},
        run_capture_only_measurement);
    registry.add_async({"run_sweep_sequence_measurement", CommandMode::Task,
                        "operationId:string outputDevice:string? inputDevice:string? segmentStartFreqs:numbers "
                        "segmentEndFreqs:numbers segmentLengthSamples:integers levelDbfs:number micChannels:integers? "
                        "loopbackChannel:integer? count:integer"},
                       run_sweep_sequence_measurement);
    registry.add_async(
        {"run_oem_sweep_sequence_measurement", CommandMode::Task,
         "operationId:string inputDevice:string? startFreq:number endFreq:number sweepLengthSamples:integer "
         "sweepSampleRate:integer cycleLengthSamples:integer count:integer referenceSegments:booleans "
         "subwooferSegments:booleans micChannels:integers? spareCycles:integer?"},
        run_oem_sweep_sequence_measurement);
    registry.add_async({"cancel_sweep", CommandMode::Task, "operationId:string?"}, cancel_sweep);
    // Registered with add and not add_async, because this handler returns its answer and takes no
    // Reply.
    registry.add({"sweep_sequence_continue", CommandMode::Inline, "operationId:string?"}, sweep_sequence_continue);
}

}  // namespace

// The one function here visible outside; the handlers have internal linkage and are reached
// through the registry.
void install_sweep_lifecycle_commands(CommandRegistry& commands) { register_commands(commands); }

}  // namespace zuno
