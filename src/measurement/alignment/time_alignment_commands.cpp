/*
 * Measures the time sound needs from a played sweep to the microphone, and registers the command
 * that does it with one that cancels it. The command handler reads and checks the arguments, takes
 * the busy mark in TimeAlignState and posts a blocking task, which claims the sweep lifecycle,
 * holds the audio and runs one of two bodies through the same ports. The PC body plays and records
 * its own sweep and deconvolves it; the head-unit body polls a running capture until a sweep turns
 * up in it. Inside the bodies a Failure carries the text for the user, and the run functions turn
 * it into a failed result. The `capturing` flag tells them whether the capture still has to be
 * stopped.
 */
#include "measurement/alignment/time_alignment_commands.h"

#include "analysis/common.h"
#include "audio/state.h"
#include "measurement/alignment/time_align_state.h"
#include "measurement/operations/state.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/runtime.h"
#include "signal/sample_generators.h"
#include "signal/state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zuno::time_alignment {

using namespace std::chrono_literals;
using sweep_engine::CaptureOps;
using sweep_engine::GeneratorOps;
using sweep_engine::MeasurementPorts;

namespace {

std::shared_ptr<spdlog::logger> cmd_log() { return logging::get("app_lib::time_alignment_commands"); }

using Result = HostResult<ToFResult>;

// Thrown to leave a measurement body at any depth with the text for the user. It does not derive
// from std::exception, so each run function needs a separate handler for it.
struct Failure {
    std::string message;
};

// Spells a missing number as "NaN" where fmt alone would print "nan".
std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    return fmt::format("{}", v);
}

// Prints channel 1 as Some(1), a device name in quotes as Some("name") and an empty option as
// None. The branch is chosen at compile time, so T only has to be formattable by fmt.
template <class T>
std::string optional_text(const std::optional<T>& v) {
    if (!v) return "None";
    if constexpr (std::is_same_v<T, std::string>) {
        return fmt::format("Some(\"{}\")", *v);
    } else {
        return fmt::format("Some({})", *v);
    }
}

// An empty input gives 0.0 instead of 0/0; a NaN would slip through the "less than 1e-4" silence
// tests, because every comparison with NaN is false. For {3, 4} the result is sqrt(25 / 2), about
// 3.54.
double rms(const std::vector<double>& x) {
    if (x.empty()) return 0.0;
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// Also called when it is unknown whether a sweep was ever started, as in the general exception
// handler of run_pc_measurement.
void stop_signal(MeasurementPorts& ports) {
    ports.try_with_generator([](GeneratorOps& g) { g.stop(); });
}

// Undoes start_capture in reverse order: capture mode goes off first, then the stream stops.
void teardown_capture(MeasurementPorts& ports) {
    ports.try_with_capture([](CaptureOps& c) {
        c.set_capture_mode(false);
        c.stop();
    });
}

// Capture start of both paths; the capture rate.
std::uint32_t start_capture(MeasurementPorts& ports, const TofRequest& r, bool& running) {
    std::uint32_t rate = 0;
    const HostStatus started = ports.capture([&](CaptureOps& c) {
        HostStatus s = c.start(r.input_device);
        // The mode switches and the rate query run only after a successful start. On failure the
        // rate stays 0, but it is never returned, because the error is thrown below.
        if (s) {
            c.set_fft_enabled(false);
            c.set_capture_mode(true);
            rate = c.sample_rate();
        }
        return s;
    });
    if (!started) throw Failure{started.error()};
    // Set only once the stream runs and before anything else can throw, so the caller stops the
    // capture exactly when there is one to stop.
    running = true;
    ports.clock().sleep_for(500ms);
    return rate;
}

// Index of the largest |value| in [from, to); ties go to the earliest or the latest.
std::size_t largest(const std::vector<double>& x, std::size_t from, std::size_t to, bool latest) {
    // An empty range returns `from`, which need not be a valid index, so callers must rule that
    // out before reading the sample.
    std::size_t best = from;
    // Below any absolute value, so the first sample is taken even when it is 0. For {0, -3, 3} the
    // earliest maximum is index 1 and the latest is index 2.
    double best_abs = -1.0;
    for (std::size_t i = from; i < to; ++i) {
        const double a = std::fabs(x[i]);
        if (a > best_abs || (latest && a == best_abs)) {
            best_abs = a;
            best = i;
        }
    }
    return best;
}

// Records first and analyses afterwards: the samples are copied out and the capture is stopped
// before the long transforms begin. Every Failure thrown here leaves the sweep either stopped or
// never started, which run_pc_measurement relies on.
ToFResult pc_body(MeasurementPorts& ports, const CancelCheck& cancelled, const TofRequest& r, bool& capturing) {
    auto log = logging::get("app_lib::time_alignment_commands");
    auto& clock = ports.clock();
    const std::uint32_t capture_rate = start_capture(ports, r, capturing);
    if (cancelled()) throw Failure{"cancelled"};

    // The length is counted at 48 kHz whatever rate the device runs at, so 2 s is 96000 samples.
    // The real output rate is known only after the generator has started.
    const std::uint64_t n = audio_compute::saturating_u64(audio_compute::round_half_away(48000.0 * r.length_seconds));
    SignalType sweep;
    sweep.kind = SignalType::Kind::LogSweep;
    sweep.start_freq = r.start_freq;
    sweep.end_freq = r.end_freq;
    sweep.length_samples = n;
    const auto started =
        ports.generator([&](GeneratorOps& g) { return g.start(r.output_device, sweep, r.level_dbfs); });
    if (!started) throw Failure{started.error()};
    const std::uint32_t output_rate = started.value();
    log->info("[TimeAlign-PC] sweep playing: {} samples @ {} Hz output, {} Hz capture", n, output_rate, capture_rate);

    // The sweep's length in whole milliseconds plus a margin of 300 ms: 1.5 s waits 1800 ms.
    const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(std::trunc(r.length_seconds * 1000.0)) + 300);
    const auto until = clock.now() + wait;
    while (true) {
        const auto now = clock.now();
        if (now >= until) break;
        if (cancelled()) {
            // The Failure handler only stops the capture, so the sweep has to be silenced here.
            stop_signal(ports);
            throw Failure{"cancelled"};
        }
        // Slices of at most 100 ms bound the time until a cancel is noticed. The extra millisecond
        // makes up for the cast rounding down: with 0.4 ms left it would give 0 and the loop would
        // spin.
        clock.sleep_for(std::min<std::chrono::milliseconds>(
            100ms, std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + 1ms));
    }

    // Playback stops first and the capture runs on for 150 ms, so the end of the sound is still
    // recorded. The samples must be fetched before the capture is torn down.
    stop_signal(ports);
    clock.sleep_for(150ms);
    std::vector<double> mic, loopback;
    ports.capture([&](CaptureOps& c) {
        mic = r.mic_channel ? c.captured_channel(*r.mic_channel) : c.captured_samples();
        if (r.loopback_channel) loopback = c.captured_channel(*r.loopback_channel);
    });
    teardown_capture(ports);
    // Cleared so that a Failure thrown during the analysis does not stop the capture a second
    // time.
    capturing = false;

    // Channels are counted from 0 in the request and from 1 in messages; 0 here means that no
    // channel was chosen and the plain captured samples were used.
    const std::uint32_t mic_label = r.mic_channel ? *r.mic_channel + 1 : 0;
    if (mic.empty()) throw Failure{"no audio captured — mic device may have failed to start"};
    const double mic_rms = rms(mic);
    // An RMS of 1e-4 is 80 dB below an RMS of 1.0. Stopping here gives the user a cause to look
    // for, where the deconvolution would only yield noise.
    if (mic_rms < 1e-4)
        throw Failure{
            fmt::format("mic capture is silent (RMS {}) — check mic gain, that channel {} is the right "
                        "input, or that the speaker is actually playing",
                        scientific(mic_rms), mic_label)};
    double lb_rms = 0.0;
    if (r.loopback_channel) {
        const std::uint32_t lb_label = *r.loopback_channel + 1;
        if (loopback.empty())
            throw Failure{fmt::format(
                "loopback channel {} captured no samples — channel index out of range for this device", lb_label)};
        lb_rms = rms(loopback);
        if (lb_rms < 1e-4)
            throw Failure{
                fmt::format("loopback channel {} is silent (RMS {}) — verify the loopback cable is wired to "
                            "that input and the soundcard's line output is running at non-zero level",
                            lb_label, scientific(lb_rms))};
    }
    if (output_rate != capture_rate)
        log->warn(
            "[TimeAlign-PC] output SR {} Hz ≠ capture SR {} Hz — sub-ms accuracy is degraded by SR conversion drift",
            output_rate, capture_rate);
    if (!r.loopback_channel)
        log->warn(
            "[TimeAlign-PC] no loopback channel — the output stream's start-up jitter is not modelled, so "
            "consecutive measurements may differ by ±5–20 ms");

    // The sweep was played at the output rate from a length counted at
    // 48 kHz; the same sweep at the capture rate has this many samples.
    const std::uint64_t l = std::max<std::uint64_t>(
        2, audio_compute::saturating_u64(
               audio_compute::round_half_away(static_cast<double>(capture_rate) * static_cast<double>(n) / 48000.0)));
    // Loopback and microphone share the filter and its spectrum.
    const dsp::Kernel inverse(LogSweepGen::generate_inverse_filter(l, r.start_freq, r.end_freq, capture_rate));
    // Samples per millisecond, rounded down: 48 at 48 kHz and 44 at 44.1 kHz, where a 30 ms window
    // is therefore 1320 samples instead of 1323.
    const std::size_t s = capture_rate / 1000;

    std::size_t origin = l - 1;
    double lb_snr = 0.0;
    std::optional<std::size_t> lb_peak;
    if (r.loopback_channel) {
        const auto lb_ir = deconvolve(loopback, inverse);
        const std::size_t peak = largest(lb_ir, 0, lb_ir.size(), false);
        // The empty test has to come first, since `largest` returns 0 for an empty response. A
        // peak of exactly 0 means the whole response is zero.
        if (lb_ir.empty() || lb_ir[peak] == 0.0) throw Failure{"loopback IR has no peak"};
        lb_snr = ir_peak_snr(lb_ir, peak, 5 * s);
        log->info("[TimeAlign-PC] loopback IR: peak_idx={} snr={:.1f}×", peak, lb_snr);
        // The loopback peak needs twice the clarity asked of the microphone, because the arrival
        // is counted from it and a wrong origin would shift the result by the same amount.
        if (lb_snr < 8.0)
            throw Failure{
                fmt::format("loopback IR has weak peak: peak/noise {:.1f}× (expected ≥8×) — the loopback "
                            "cable may be picking up acoustic mic bleed instead of the line signal, or the "
                            "sweep level is too low",
                            lb_snr)};
        // Microphone and loopback come from the same recording, so a start delay common to both
        // drops out once the arrival is counted from the loopback peak.
        origin = peak;
        lb_peak = peak;
    }

    const auto ir = deconvolve(mic, inverse);
    // This has to come before the window search: with an origin past the end, or a rate under 1000
    // Hz that makes `s` zero, the window would be empty.
    if (origin >= ir.size() || capture_rate < 1000)
        throw Failure{fmt::format("mic IR is shorter than emit origin (len {} ≤ origin {}) — capture truncated",
                                  ir.size(), origin)};
    // Arrivals are looked for in the 30 ms after the origin, 1440 samples at 48 kHz, which is
    // roughly 10 m of travel in air.
    const std::size_t window_end = std::min(ir.size(), origin + 30 * s);
    // This strongest peak serves the noise check and the debug text only. It may be a reflection
    // that is louder than the direct sound, so the time itself comes from find_first_arrival
    // below.
    const std::size_t window_peak = largest(ir, origin, window_end, true);
    const double mic_snr = ir_peak_snr(ir, window_peak, 2 * s);
    // Used only in the log and debug text, where it shows whether the strongest peak lies outside
    // the search window.
    const std::size_t global_peak = largest(ir, 0, ir.size(), false);
    log->info("[TimeAlign-PC] mic IR: peak_idx={} snr={:.1f}× global_peak_idx={}", window_peak, mic_snr, global_peak);
    if (mic_snr < 4.0)
        throw Failure{
            fmt::format("mic IR has no clear arrival peak: peak/noise {:.1f}× (expected ≥4×) — either the "
                        "speaker on this channel isn't playing, the mic isn't pointing at it, or there's too "
                        "much ambient noise",
                        mic_snr)};
    const auto arrival = find_first_arrival(ir, origin, 30 * s, kArrivalFraction);
    if (!arrival) throw Failure{"first-arrival peak not found in mic IR"};

    ToFResult out;
    // The arrival is an offset in samples from the origin: 144 samples at 48 kHz are 3 ms, about a
    // metre of travel.
    out.tof_ms = static_cast<double>(arrival->first) * 1000.0 / capture_rate;
    out.distance_cm = out.tof_ms * kCmPerMs;
    // The sign of the first arrival decides the polarity, so the signed value must be kept up to
    // here; `ir_peak` takes its magnitude.
    out.polarity = arrival->second >= 0.0 ? "NORM" : "INV";
    out.correlation_peak = 0.0;
    out.ir_peak = std::fabs(arrival->second);
    log->info("[TimeAlign-PC] emit_origin={} offset={} ToF={:.2f}ms dist={:.1f}cm pol={} loopback={}", origin,
              arrival->first, out.tof_ms, out.distance_cm, out.polarity, r.loopback_channel.has_value());
    const bool with_lb = r.loopback_channel.has_value();
    // In this text `off` is the first arrival's distance from the origin, not that of `mic_pk`.
    // Loopback figures show a dash or "none" when no loopback channel was used.
    out.debug = fmt::format(
        "PC: origin={} mic_pk={}(off={}) global_pk={} snr_mic={:.1f}× snr_lb={}× rms_mic={} rms_lb={} lb_pk={} "
        "sr_in={} sr_out={} mic_len={} ir_len={}",
        origin, window_peak, arrival->first, global_peak, mic_snr, with_lb ? fmt::format("{:.1f}", lb_snr) : "—",
        scientific(mic_rms), with_lb ? scientific(lb_rms) : "—",
        lb_peak ? std::to_string(*lb_peak) : std::string("none"), capture_rate, output_rate, mic.size(), ir.size());
    log->info("[TimeAlign-PC] {}", out.debug);
    return out;
}

// Reports timeout and cancel as failed results and throws only when the capture can't start or a
// call fails. It leaves a running capture alone on every way out; run_head_unit_measurement stops
// it.
Result head_unit_body(MeasurementPorts& ports, const CancelCheck& cancelled, const TofRequest& r, bool& capturing) {
    auto log = logging::get("app_lib::time_alignment");
    auto& clock = ports.clock();
    const std::uint32_t rate = start_capture(ports, r, capturing);
    ExpectedSweep sweep;
    sweep.start_freq = r.start_freq;
    sweep.end_freq = r.end_freq;
    // Counted at the capture rate, because the sweep is compared with recorded samples: 2 s at
    // 44.1 kHz is 88200.
    sweep.length = audio_compute::saturating_u64(audio_compute::round_half_away(r.length_seconds * rate));
    // The timeout starts after the half second that start_capture waits, so that time is not taken
    // from the user's limit.
    const auto deadline = clock.now() + std::chrono::milliseconds(r.timeout_ms);
    if (cancelled()) return Result::fail("cancelled");

    // Each pass looks only at the end of the capture that can still hold an
    // undetected sweep with its tail: the new samples plus two sweep lengths.
    const std::uint64_t tail = std::max<std::uint64_t>(rate / 5, 2048);
    std::uint64_t previous = 0;
    while (true) {
        // Checked before each look, so samples that arrive during the last sleep before the
        // deadline are not analysed, and a timeout of 0 fails without any look.
        if (clock.now() >= deadline)
            return Result::fail(fmt::format(
                "no sweep detected within {} ms — check cabling, mic placement, or sweep playback", r.timeout_ms));
        std::vector<double> samples;
        std::uint64_t end = 0;
        // Only copies samples; the slow analysis runs after the call has returned. `end` is set
        // before the early exit, so the code below can tell that nothing new has arrived.
        ports.capture([&](CaptureOps& c) {
            const auto [first, last] = c.captured_range();
            end = last;
            if (end == previous) return;
            // With a sweep of 96000 samples, a tail of 9600 and 12000 new samples this is 2 *
            // 105600 + 12000 = 223200. Taking the smaller of `previous` and `end` keeps the
            // unsigned difference from wrapping if the count ever goes back.
            const std::uint64_t span = 2 * (sweep.length + tail) + (end - std::min(previous, end));
            // Never asks for samples older than the capture still holds, nor for a negative
            // position while less than one span has been recorded.
            const std::uint64_t from = std::max(first, end > span ? end - span : 0);
            samples = r.mic_channel ? c.channel_range(*r.mic_channel, from, end) : c.mono_range(from, end);
        });
        if (end != previous) {
            try {
                if (auto found = analyze_capture_for_sweep(samples, rate, sweep, r.correlation_threshold))
                    return *found;
            } catch (const TimeAlignError& e) {
                // An analysis error counts as "not found yet" and the polling goes on; other
                // exceptions end the measurement.
                log->warn("[TimeAlign] analysis error: {} — retrying", e.what());
            }
            // Advanced after an error too, so the analysis runs again only when new samples have
            // arrived.
            previous = end;
        }
        clock.sleep_for(250ms);
        if (cancelled()) return Result::fail("cancelled");
    }
}

}  // namespace

std::optional<std::string> check_request(const TofRequest& r) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The frequency tests below use the same form.
    if (!(r.length_seconds > 0.0 && r.length_seconds <= 30.0))
        return fmt::format("invalid sweep length {} s (expected 0..30)", number(r.length_seconds));
    if (!(r.start_freq < r.end_freq)) return "start_freq must be < end_freq";
    // A sweep from 0 Hz (or below) has no logarithmic rate.
    if (!(r.start_freq > 0.0) || !std::isfinite(r.end_freq)) return "start_freq must be > 0 and end_freq finite";
    if (r.mic_channel && r.loopback_channel && *r.mic_channel == *r.loopback_channel)
        return fmt::format("mic and loopback are both on channel {} — pick different channels", *r.mic_channel + 1);
    // Only the PC path reads the loopback channel, so head-unit requests pass this check.
    if (r.pc() && !r.mic_channel && r.loopback_channel)
        return "loopback is configured but mic channel is on auto / mono-mix — pick the actual mic input channel in "
               "the AUDIO tab (the mono mix averages ch0+ch1, so whichever of those carries the loopback ends up in "
               "the mic buffer and the algorithm reports 0 ms)";
    return std::nullopt;
}

HostResult<ToFResult> run_pc_measurement(MeasurementPorts& ports, const CancelCheck& cancelled,
                                         const TofRequest& request) {
    bool capturing = false;
    try {
        return pc_body(ports, cancelled, request, capturing);
    } catch (const Failure& f) {
        // The signal needs no stop here, because pc_body has already stopped it, or never started
        // it, at each place that throws a Failure.
        if (capturing) teardown_capture(ports);
        return Result::fail(f.message);
    } catch (const std::exception& e) {
        // Nothing plays or records after a failure (a broken lock, a failed transform).
        stop_signal(ports);
        if (capturing) teardown_capture(ports);
        return Result::fail(e.what());
    }
}

HostResult<ToFResult> run_head_unit_measurement(MeasurementPorts& ports, const CancelCheck& cancelled,
                                                const TofRequest& request) {
    bool capturing = false;
    try {
        Result r = head_unit_body(ports, cancelled, request, capturing);
        // Stops the capture whether or not a sweep was found. The PC path has no such call after
        // its body, since pc_body tears the capture down itself.
        teardown_capture(ports);
        return r;
    } catch (const Failure& f) {
        if (capturing) teardown_capture(ports);
        return Result::fail(f.message);
    } catch (const std::exception& e) {
        if (capturing) teardown_capture(ports);
        return Result::fail(e.what());
    }
}

namespace {

// The fallback mode and level repeat the defaults in TofRequest, and the argument names repeat the
// signature text in register_commands; keep them in step.
TofRequest read_request(const Args& a) {
    TofRequest r;
    r.input_device = a.optional<std::string>("inputDevice");
    r.output_device = a.optional<std::string>("outputDevice");
    r.source_mode = a.optional<std::string>("sourceMode").value_or("headUnit");
    r.mic_channel = a.optional<std::uint32_t>("micChannel");
    r.loopback_channel = a.optional<std::uint32_t>("loopbackChannel");
    r.start_freq = a.required<double>("startFreq");
    r.end_freq = a.required<double>("endFreq");
    r.length_seconds = a.required<double>("lengthSeconds");
    r.level_dbfs = a.optional<double>("levelDbfs").value_or(-12.0);
    r.timeout_ms = a.required<std::uint64_t>("timeoutMs");
    r.correlation_threshold = a.required<double>("correlationThreshold");
    return r;
}

void measure_channel_time_of_flight(CommandContext& ctx, Reply reply) {
    const TofRequest r = read_request(ctx.args());
    cmd_log()->info(
        "[CMD] measure_channel_time_of_flight mode={} input={} output={} mic_ch={} loopback={} sweep={}..{}Hz len={}s "
        "level={} timeout={}ms thresh={}",
        r.source_mode, optional_text(r.input_device), optional_text(r.output_device), optional_text(r.mic_channel),
        optional_text(r.loopback_channel), number(r.start_freq), number(r.end_freq), number(r.length_seconds),
        number(r.level_dbfs), r.timeout_ms, number(r.correlation_threshold));
    // Thrown before the busy mark is taken, so a refused request leaves nothing to undo.
    if (auto problem = check_request(r)) throw CommandError(*problem);

    auto state = ctx.state<TimeAlignState>();
    auto signal = ctx.state<SignalState>();
    auto measurement = ctx.state<MeasurementState>();
    auto audio = ctx.state<AudioState>();
    // Test and set are one atomic step, so of two commands arriving together only one gets past
    // this line.
    if (!state->try_begin()) throw CommandError("a time-of-flight measurement is already running");
    // Cleared only after the mark is won. Clearing it earlier would let a refused second request
    // wipe out a cancel meant for the running measurement.
    state->cancel_flag().store(false);
    AppHandle* app = &ctx.app();
    try {
        app->runtime().post_blocking([state, signal, measurement, audio, r, reply] {
            // The busy mark is cleared before the reply goes out, so a caller
            // that got the answer can start the next measurement at once; the
            // guard covers the paths that leave by an exception.
            struct EndMark {
                TimeAlignState& s;
                ~EndMark() { s.end(); }
            } end_mark{*state};
            // One measurement at a time: this takes the measurement hardware
            // from a running sweep, and a sweep started later cancels this.
            SweepFlags flags;
            try {
                flags = measurement->lifecycle()->begin(kTofOperationId);
            } catch (const std::exception& e) {
                state->end();
                reply.fail(e.what());
                return;
            }
            // Optional because it is filled inside the try block; both the normal path and the
            // handler set it before it is read.
            std::optional<Result> result;
            try {
                // Declared before the ports, so the ports are destroyed first, and both are gone
                // before the lifecycle is finished and the reply is sent.
                auto hold = audio->hold_for_measurement();
                auto ports = sweep_engine::locked_ports(&audio->manager(), &signal->generator());
                // Either source stops the run: the cancel command's flag or the flag handed out by
                // the lifecycle. A missing lifecycle flag counts as not cancelled.
                const CancelCheck cancelled = [&] {
                    return state->cancelled() || (flags.cancel && flags.cancel->load());
                };
                result =
                    r.pc() ? run_pc_measurement(*ports, cancelled, r) : run_head_unit_measurement(*ports, cancelled, r);
            } catch (const std::exception& e) {
                result = Result::fail(fmt::format("worker panicked: {}", e.what()));
            }
            try {
                // A failure here is swallowed because the outcome of the measurement is already
                // known and still has to reach the caller.
                measurement->lifecycle()->finish(kTofOperationId, flags.generation);
            } catch (const std::exception&) {}
            state->end();
            // Tests the result inside the optional, that is success or failure, not whether the
            // optional is filled.
            if (*result) {
                reply.ok_ordered(to_ordered_json(result->value()));
            } else {
                reply.fail(result->error());
            }
        });
    } catch (const std::exception& e) {
        // Reached when the task could not be posted. The task took a copy of `reply`, so the one
        // here can still answer.
        state->end();
        reply.fail(fmt::format("worker panicked: {}", e.what()));
    }
}

void register_commands(CommandRegistry& registry) {
    registry.add_async({"measure_channel_time_of_flight", CommandMode::Task,
                        "inputDevice:string? outputDevice:string? sourceMode:string? micChannel:integer? "
                        "loopbackChannel:integer? startFreq:number endFreq:number lengthSeconds:number "
                        "levelDbfs:number? timeoutMs:integer correlationThreshold:number"},
                       [](CommandContext& ctx, Reply reply) { measure_channel_time_of_flight(ctx, std::move(reply)); });
    // Only raises the flag and returns without waiting for the measurement to stop. A cancel sent
    // while nothing runs has no later effect, because the next measurement clears the flag when it
    // starts.
    registry.add({"cancel_time_alignment", CommandMode::Inline}, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        cmd_log()->info("[CMD] cancel_time_alignment");
        ctx.state<TimeAlignState>()->cancel_flag().store(true);
        return Json(nullptr);
    });
}

}  // namespace

void install_commands(CommandRegistry& commands) { register_commands(commands); }

}  // namespace zuno::time_alignment
