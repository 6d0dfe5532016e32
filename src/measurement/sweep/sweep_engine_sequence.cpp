// Sweep sequences: several log sweeps in one continuous recording, released
// one by one through the generator's sequence state, with the front end's
// continue between segments; the recording then goes to the sequence analysis.

#include "analysis/common.h"
#include "measurement/sweep/sweep_engine.h"
#include "measurement/sweep/sweep_engine_run_support.h"
#include "measurement/sweep/sweep_events.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zuno::sweep_engine {

using namespace std::chrono_literals;

namespace {

// Inclusive limit: a count of 32 passes, 33 is refused.
constexpr std::uint32_t kMaxSegments = 32;

// A number as the messages show it: shortest form, no trailing ".0".
std::string num(double v) {
    // fmt would print a NaN in lower case; the messages spell it this way.
    if (std::isnan(v)) return "NaN";
    return fmt::format("{}", v);
}

double seconds_between(MeasurementClock::time_point a, MeasurementClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void sequence_cleanup(MeasurementPorts& ports, RunningDevices& running) { running.stop(ports); }

// Checks the request, starts capture and then the generator, releases the segments one at a time,
// and hands the recording to the analysis. Failures leave by throwing SweepError; running tracks
// what must be stopped at that moment.
SweepSequenceResult run_sequence_body(const SweepReporter& report, MeasurementPorts& ports,
                                      const std::atomic<bool>& cancel, std::atomic<bool>& continue_flag,
                                      const SweepSequenceRequest& p, RunningDevices& running) {
    auto log = engine_log();
    auto& clock = ports.clock();
    const std::uint32_t count = p.count;
    if (count < 1 || count > kMaxSegments) throw SweepError(fmt::format("Invalid sequence count: {}", count));
    // The three lists are parallel and indexed by segment below, so each must hold exactly count
    // entries before the loop reads them.
    if (p.segment_start_freqs.size() != count || p.segment_end_freqs.size() != count ||
        p.segment_length_samples.size() != count) {
        throw SweepError(fmt::format("Sequence shape mismatch: starts={}, ends={}, lengths={}, count={}",
                                     p.segment_start_freqs.size(), p.segment_end_freqs.size(),
                                     p.segment_length_samples.size(), count));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const double f1 = p.segment_start_freqs[i], f2 = p.segment_end_freqs[i];
        // The finite tests are needed besides the ranges: a NaN makes every comparison false and
        // would pass f1 <= 0.0 and f2 <= f1. The end must lie strictly above the start.
        if (!std::isfinite(f1) || f1 <= 0.0 || !std::isfinite(f2) || f2 <= f1)
            throw SweepError(
                fmt::format("Invalid sweep frequencies for sequence segment {}: {}..{} Hz", i, num(f1), num(f2)));
        if (p.segment_length_samples[i] < 2)
            throw SweepError(
                fmt::format("Sweep sequence segment {} is too short: {} samples", i, p.segment_length_samples[i]));
    }

    const auto loopback_channel = loopback_of(p.mics);
    // Does not return: it stops the devices and throws. Stopping clears the flags in running, so
    // the second stop in run_guarded finds nothing left to do.
    auto cancel_now = [&] {
        sequence_cleanup(ports, running);
        throw SweepError(kSweepCancelled);
    };

    // Drops a continue left set from before this run, which would otherwise release the second
    // segment without waiting.
    continue_flag.store(false);
    report.stage("preparing", 0.0);

    const std::uint32_t capture_rate = start_measurement_capture(ports, p.input_device);
    running.capture = true;
    clock.sleep_for(300ms);
    // Zero point of the release estimates below, taken after the pause and not at the start of
    // capture.
    const auto origin = clock.now();

    // Shared with the generator: this function sets go to release a segment and reads starts() and
    // segments_done to follow it.
    auto state = std::make_shared<SweepSequenceState>();
    const auto generated = ports.generator([&](GeneratorOps& g) {
        return g.start_sequence(p.output_device, p.segment_start_freqs, p.segment_end_freqs, p.segment_length_samples,
                                state, p.level_dbfs);
    });
    if (!generated) {
        sequence_cleanup(ports, running);
        throw SweepError(generated.error());
    }
    running.generator = true;
    const std::uint32_t output_rate = generated.value();

    std::vector<std::uint64_t> padded(count);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each segment counts with half a second of output added, the same half second as in
        // expected below. 48000 samples at 48000 Hz give 48000 + 24000 = 72000.
        padded[i] = p.segment_length_samples[i] + static_cast<std::uint64_t>(std::floor(output_rate * 0.5));
        total += padded[i];
    }
    const double t_total = total == 0 ? 1.0 : static_cast<double>(total);
    std::vector<std::uint64_t> estimates;
    std::uint64_t done = 0;

    for (std::uint32_t i = 0; i < count; ++i) {
        if (cancel.load()) cancel_now();
        // Estimated capture position of the release, taken just before go is set: 2.5 s after
        // origin at 48000 Hz gives 120000.
        estimates.push_back(
            static_cast<std::uint64_t>(std::floor(capture_rate * seconds_between(origin, clock.now()))));
        state->go.store(true);
        // Seconds the segment should take, with the half second: 96000 samples at 48000 Hz give
        // 2.5, so the deadline falls 5.5 s after the release.
        const double expected = static_cast<double>(p.segment_length_samples[i]) / output_rate + 0.5;
        const auto deadline = clock.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(expected + 3.0));
        std::optional<MeasurementClock::time_point> seen_start;
        while (true) {
            if (cancel.load()) cancel_now();
            // More than i entries mean that segment i has begun; progress within the segment is
            // timed from the poll that first sees this.
            if (!seen_start && state->starts().size() > i) seen_start = clock.now();
            // Tested before the deadline, so a segment that finished during a late poll still
            // counts as done.
            if (state->segments_done.load() > i) break;
            if (clock.now() > deadline) {
                sequence_cleanup(ports, running);
                throw SweepError("Sweep sequence segment timed out");
            }
            const double f = seen_start ? std::min(seconds_between(*seen_start, clock.now()) / expected, 1.0) : 0.0;
            // Recording fills the first 88 percent of the progress. With two segments of 72000,
            // the first done and the second halfway: 0.88 * (72000 + 36000) / 144000 = 0.66.
            report.stage("segment", 0.88 * (static_cast<double>(done) + f * static_cast<double>(padded[i])) / t_total);
            clock.sleep_for(20ms);
        }
        done += padded[i];
        report.stage("segment", 0.88 * static_cast<double>(done) / t_total);
        report.segment_done(i, count);

        // The last segment needs no continue and goes straight on to the end of the recording.
        if (i + 1 < count) {
            const auto ack_deadline = clock.now() + 60s;
            while (true) {
                if (cancel.load()) cancel_now();
                // The exchange consumes the request, so one continue releases one segment. A
                // continue that came while the segment was still playing is still set and is taken
                // here at once.
                if (continue_flag.exchange(false)) break;
                if (clock.now() >= ack_deadline) {
                    sequence_cleanup(ports, running);
                    throw SweepError("Sweep sequence ack timed out");
                }
                clock.sleep_for(20ms);
            }
        }
    }

    // Playback stops first while capture runs on for 300 ms, so the end of the last sweep is still
    // recorded.
    ports.generator([](GeneratorOps& g) { g.stop(); });
    running.generator = false;
    clock.sleep_for(300ms);
    SequenceCapture capture;
    std::vector<std::vector<double>> channels;
    ports.capture([&](CaptureOps& c) {
        // Recording is switched off before the samples are read, and the device is stopped after
        // the reads, all within one capture call.
        c.set_capture_mode(false);
        capture.mic = c.captured_samples();
        for (auto ch : mic_channels_of(p.mics)) channels.push_back(c.captured_channel(ch));
        if (loopback_channel) capture.loopback = c.captured_channel(*loopback_channel);
        c.stop();
    });
    running.capture = false;
    // With selected microphone channels their mean replaces the samples read above; without any,
    // those samples stay.
    if (!channels.empty()) capture.mic = channel_mean(channels);
    capture.segment_starts = state->starts();
    capture.release_positions = std::move(estimates);
    capture.capture_rate = capture_rate;
    capture.output_rate = output_rate;

    // The cancel flag still counts here: the hooks pass it on with the same message as a
    // cancellation during recording.
    SweepSequenceResult result = analyse_sweep_sequence(capture, p, run_hooks(report, cancel, kSweepCancelled));
    report.stage("done", 1.0);
    log->info("[SweepSeq] Complete: {} segments, capture_sr={}, output_sr={}", count, capture_rate, output_rate);
    return result;
}

}  // namespace

// The body runs to its end inside this call, which is why the lambda may hold everything by
// reference. An exception from it comes back as a failed result with the devices stopped.
HostResult<SweepSequenceResult> run_sweep_sequence(AppHandle& app, MeasurementPorts& ports,
                                                   const std::atomic<bool>& cancel, std::atomic<bool>& continue_flag,
                                                   const std::string& operation_id,
                                                   const SweepSequenceRequest& params) {
    const SweepReporter report = events_reporter(app, operation_id);
    return run_guarded<SweepSequenceResult>(ports, [&](RunningDevices& running) {
        return run_sequence_body(report, ports, cancel, continue_flag, params, running);
    });
}

}  // namespace zuno::sweep_engine
