// Capture-only measurement: record while something outside plays the
// head-unit program, find the sync marker, cut the sweep that follows it,
// and analyse it like a single sweep (without loopback or coherence).

#include "analysis/common.h"
#include "measurement/analysis/sweep_engine_marker.h"
#include "measurement/sweep/sweep_engine.h"
#include "measurement/sweep/sweep_engine_run_support.h"
#include "measurement/sweep/sweep_events.h"

#include <algorithm>
#include <cmath>

namespace zuno::sweep_engine {

using namespace std::chrono_literals;

namespace {

// Callers on the cancel and timeout paths use this and discard the recording. The success path
// makes the same two calls itself, after copying the samples out.
void stop_capture(MeasurementPorts& ports) {
    ports.capture([](CaptureOps& c) {
        c.set_capture_mode(false);
        c.stop();
    });
}

// Polls the growing capture in two phases, told apart by sweep_start: while it is empty the newest
// audio is searched for the marker, and once it is set the loop waits for capture_end. Positions
// are absolute capture indexes. running.capture is true while the device is on and is cleared
// wherever this function stops it.
SweepResult run_capture_only_body(const SweepReporter& report, MeasurementPorts& ports, const std::atomic<bool>& cancel,
                                  const CaptureOnlyRequest& p, RunningDevices& running) {
    auto log = engine_log();
    const auto mic_channels = mic_channels_of(p.mics);
    auto& clock = ports.clock();
    report.stage("preparing", 0.0);

    const std::uint32_t sr = start_measurement_capture(ports, p.input_device);
    running.capture = true;
    const double rate = static_cast<double>(sr);
    const std::uint64_t ls = capture_only_sweep_length(p, sr);
    const double ts = sr ? static_cast<double>(ls) / rate : 0.0;
    // A NaN request counts as 0, so the computed minimum below decides the wait.
    const double capture_seconds = std::isnan(p.capture_seconds) ? 0.0 : p.capture_seconds;
    // Seconds to wait for the marker. A 5 s sweep gives 2 * 5 + 12 = 22 s; a requested 30 s raises
    // that to 30, a requested 10 s changes nothing.
    const double tw = std::max(2.0 * ts + 12.0, capture_seconds);
    log->info("[Capture] capture-only started, sr={}, waiting up to {:.1f}s for OEM sync marker", sr, tw);

    clock.sleep_for(200ms);
    MarkerTemplates templates(oem_sync_markers(sr));
    const std::uint64_t m = templates.templates()[0].size();
    // Two seconds plus one template length. This is longer than the growth between searches, so a
    // marker cut off at the end of one search can lie whole in the next.
    const std::uint64_t window = 2 * static_cast<std::uint64_t>(sr) + m;
    // Half a second of new audio per search. For a rate of 0 or 1 the division gives 0, so 1 is
    // added and a search still needs something new.
    const std::uint64_t growth = sr / 2 + (sr < 2 ? 1 : 0);
    const auto started = clock.now();

    // Copies [from, to) of the signal the detector listens to: the first
    // listed channel, else the mono mix. Only that range is copied.
    auto listen = [&](std::uint64_t from, std::uint64_t to) {
        return ports.capture([&](CaptureOps& c) {
            return mic_channels.empty() ? c.mono_range(from, to) : c.channel_range(mic_channels[0], from, to);
        });
    };
    // Does not return: it throws after stopping the capture.
    auto cancel_now = [&] {
        stop_capture(ports);
        running.capture = false;
        throw SweepError(kCaptureCancelled);
    };

    if (cancel.load()) cancel_now();
    std::uint64_t last_run = 0;
    std::optional<std::uint64_t> sweep_start;
    std::uint64_t capture_end = 0;
    while (true) {
        clock.sleep_for(100ms);
        const std::uint64_t n = ports.capture([](CaptureOps& c) { return c.captured_range().second; });
        const double elapsed = std::chrono::duration<double>(clock.now() - started).count();

        if (!sweep_start) {
            if (n >= m && n - last_run >= growth) {
                // Stays at 0 until more than one window has been captured. The detector's position
                // is relative to this start, so s0 is added back to it below.
                const std::uint64_t s0 = n > window ? n - window : 0;
                const std::vector<double> tail = listen(s0, n);
                last_run = n;
                const OemMarkerDetection d = detect_oem_sync_marker_probed(tail, templates);
                if (d.found) {
                    const std::uint64_t pos = s0 + d.position;
                    log->info("[Capture] OEM sync marker detected at sample {}, confidence={:.3f}, band={}", pos,
                              d.confidence, d.band);
                    report.stage("sync-detected", 0.15);
                    // The sweep begins one second after the marker position, and recording runs
                    // one second past its end. At 48000 Hz, a marker at 96000 and a 240000-sample
                    // sweep give 144000 to 432000.
                    sweep_start = pos + sr;
                    capture_end = *sweep_start + ls + sr;
                }
            }
            if (!sweep_start)
                report.stage("waiting-for-sync", 0.05 + 0.1 * std::clamp(tw > 0 ? elapsed / tw : 1.0, 0.0, 1.0));
        }
        // Tested separately rather than as an else, so a marker found in this pass moves straight
        // on to the capture phase.
        if (sweep_start) {
            if (n >= capture_end) break;
            const double got = n > *sweep_start ? static_cast<double>(n - *sweep_start) : 0.0;
            report.stage("capturing", 0.15 + 0.6 * std::min(1.0, got / static_cast<double>(ls + sr)));
        }
        // The time still runs from the start of the capture, so a found marker extends the limit
        // by the gap, the sweep, the trailing second and 3 s of slack. With tw = 22 and ts = 5 it
        // becomes 32 s.
        const double limit = sweep_start ? tw + 1.0 + ts + 1.0 + 3.0 : tw;
        if (elapsed >= limit) {
            stop_capture(ports);
            running.capture = false;
            throw SweepError(sweep_start ? "OEM sync marker detected, but the following sweep did not complete"
                                         : "No OEM sweep sync marker detected — play the multi-cycle ZUNO sweep WAV "
                                           "through the head unit");
        }
        if (cancel.load()) cancel_now();
    }

    const std::uint64_t s = *sweep_start;
    const std::uint64_t e = capture_end;
    CaptureOnlyCapture capture;
    capture.capture_rate = sr;
    // Both copies use the same range, so the mono mix and the channels stay aligned. They are
    // taken before stop, in one capture call.
    ports.capture([&](CaptureOps& c) {
        c.set_capture_mode(false);
        capture.mono = c.mono_range(s, e);
        for (auto ch : mic_channels) capture.channels.push_back(c.channel_range(ch, s, e));
        c.stop();
    });
    running.capture = false;
    SweepResult result = analyse_capture_only(capture, p, run_hooks(report, cancel, kCaptureCancelled));
    report.stage("done", 1.0);
    log->info("[Capture] capture-only complete: {} bins, IR={}, {} channels", result.bin_count,
              result.impulse_response.size(), result.channels.size());
    return result;
}

}  // namespace

// The body reports failure by throwing and notes in running which devices it has switched on.
HostResult<SweepResult> run_capture_only(AppHandle& app, MeasurementPorts& ports, const std::atomic<bool>& cancel,
                                         const std::string& operation_id, const CaptureOnlyRequest& params) {
    const SweepReporter report = events_reporter(app, operation_id);
    return run_guarded<SweepResult>(
        ports, [&](RunningDevices& running) { return run_capture_only_body(report, ports, cancel, params, running); });
}

}  // namespace zuno::sweep_engine
