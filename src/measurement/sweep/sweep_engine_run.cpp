// The single log-sweep measurement: per averaging run, start capture, play
// the sweep and record; each run goes to the sweep analysis as it arrives.

#include "analysis/common.h"
#include "measurement/sweep/sweep_engine.h"
#include "measurement/sweep/sweep_engine_run_support.h"
#include "measurement/sweep/sweep_events.h"
#include "shell/logging.h"

#include <algorithm>
#include <cmath>

namespace zuno::sweep_engine {

using namespace std::chrono_literals;

// An empty list stands for no selection, and callers then use the mono mix.
std::vector<std::uint32_t> mic_channels_of(const std::optional<MicSelection>& mics) {
    return mics ? mics->mic_channels : std::vector<std::uint32_t>{};
}

// Empty both when there is no selection and when the selection names no loopback channel.
std::optional<std::uint32_t> loopback_of(const std::optional<MicSelection>& mics) {
    return mics ? mics->loopback_channel : std::nullopt;
}

// Stops playback first, then the capture, and attempts both whichever of them is running.
void cleanup(MeasurementPorts& ports) {
    ports.try_with_generator([](GeneratorOps& g) { g.stop(); });
    ports.try_with_capture([](CaptureOps& c) {
        c.set_capture_mode(false);
        c.stop();
    });
    engine_log()->info("[Sweep] Cleaned up after cancellation");
}

namespace {

// Opens capture and playback afresh for each averaging run and hands the recording to the
// analysis, which gives one result at the end. Failures leave by exception, with running showing
// which devices are still on.
SweepResult run_sweep_body(const SweepReporter& report, MeasurementPorts& ports, const std::atomic<bool>& cancel,
                           const SweepRequest& p, RunningDevices& running) {
    auto log = engine_log();
    auto& clock = ports.clock();
    // Zero averages count as one run, which also keeps the divisions by a valid.
    const std::uint32_t runs = std::max<std::uint32_t>(p.averages, 1);
    const double a = static_cast<double>(runs);
    const auto mics = mic_channels_of(p.mics);
    const auto loopback_channel = loopback_of(p.mics);
    const AnalysisHooks hooks = run_hooks(report, cancel, kSweepCancelled);

    report.stage("preparing", 0.0);
    SweepAnalysis analysis(p, runs);

    auto cancel_now = [&] {
        cleanup(ports);
        // cleanup() has dealt with both devices, so neither is left marked as running when the
        // exception leaves.
        running = {};
        throw SweepError(kSweepCancelled);
    };

    for (std::uint32_t i = 0; i < runs; ++i) {
        const double base = static_cast<double>(i) / a;
        if (cancel.load()) cancel_now();
        report.stage("preparing", base);

        SweepCapture run;
        // Capture starts before playback, with a pause after it, so that the beginning of the
        // sweep is not missed.
        run.capture_rate = start_measurement_capture(ports, p.input_device);
        running.capture = true;
        log->info("[Sweep] Capture started, sample_rate={}, waiting for buffer...", run.capture_rate);

        clock.sleep_for(200ms);
        if (cancel.load()) cancel_now();
        report.stage("playing", base + 0.05 / a);

        SignalType sweep;
        sweep.kind = SignalType::Kind::LogSweep;
        sweep.start_freq = p.start_freq;
        sweep.end_freq = p.end_freq;
        sweep.length_samples = p.length_samples;
        const auto generated =
            ports.generator([&](GeneratorOps& g) { return g.start(p.output_device, sweep, p.level_dbfs); });
        if (!generated) throw SweepError(generated.error());
        running.generator = true;
        run.output_rate = generated.value();
        // Has to wait until here, since the output rate is known only after the generator has
        // started.
        analysis.prepare(run.output_rate, run.capture_rate);

        const std::uint64_t played = played_length(p.length_samples, run.output_rate);
        // A reported rate of 0 is replaced by 48000 to avoid dividing by zero.
        const double duration =
            static_cast<double>(played) / static_cast<double>(run.output_rate ? run.output_rate : 48000);
        log->info("[Sweep] Playing sweep: {} samples at {} Hz ({:.1f}s, 48 kHz length {})", played, run.output_rate,
                  duration, p.length_samples);

        const auto wait_ms = static_cast<std::uint64_t>(std::floor(duration * 1000.0));
        // Waits for the sweep plus 500 ms in steps of 100 ms, so a cancel is noticed quickly. A
        // sweep of 5230 ms gives 57 ticks, and the remaining 30 ms are slept after the loop. The
        // added 500 also keeps ticks at 5 or more, so the fraction never divides by zero.
        const std::uint64_t ticks = (wait_ms + 500) / 100;
        for (std::uint64_t k = 1; k <= ticks; ++k) {
            if (cancel.load()) cancel_now();
            clock.sleep_for(100ms);
            const double frac = static_cast<double>(k) / static_cast<double>(ticks);
            // The shown time stops at the duration because the ticks run past it. Progress covers
            // 0.05 to 0.70 of this run's share: halfway through the second of four runs it is 0.25
            // + 0.375 / 4, about 0.34.
            report.timed("playing", std::min(static_cast<double>(k) * 0.1, duration), duration,
                         base + (0.05 + 0.65 * frac) / a);
        }
        clock.sleep_for(std::chrono::milliseconds((wait_ms + 500) % 100));

        // Playback ends before the capture does; the 300 ms that follow let late sound still be
        // recorded.
        ports.generator([](GeneratorOps& g) { g.stop(); });
        running.generator = false;
        report.timed("capturing", duration, duration, base + 0.75 / a);
        clock.sleep_for(300ms);

        // The mix, the channels and the loopback are read in one call and before stop, so they
        // come from the same recording.
        ports.capture([&](CaptureOps& c) {
            c.set_capture_mode(false);
            run.mic = c.captured_samples();
            for (auto ch : mics) run.channels.push_back(c.captured_channel(ch));
            if (loopback_channel) run.loopback = c.captured_channel(*loopback_channel);
            c.stop();
        });
        running.capture = false;
        // With selected microphones their mean replaces the mono mix, which may include channels
        // that were not chosen.
        if (!run.channels.empty()) run.mic = channel_mean(run.channels);
        log->info("[Sweep] Captured {} mono samples, {} mic channels, loopback={}", run.mic.size(), run.channels.size(),
                  run.loopback ? run.loopback->size() : 0);
        if (run.mic.empty()) throw SweepError(kNoSweepAudio);
        // Throws directly instead of using cancel_now(), as both devices are already stopped at
        // this point.
        if (cancel.load()) throw SweepError(kSweepCancelled);

        report.stage("deconvolving", base + 0.85 / a);
        // The recording is moved into the analysis, so run must not be read after this.
        analysis.add(std::move(run));
    }

    SweepResult result = analysis.finish(hooks);
    report.stage("done", 1.0);
    log->info("[Sweep] Complete: {} freq bins, IR={}, {} channel results, loopback={}, sr={}", result.bin_count,
              result.impulse_response.size(), result.channels.size(), result.loopback_impulse.has_value(),
              result.sample_rate);
    return result;
}

}  // namespace

// The reporter is created outside the guarded body and stays valid for the whole measurement.
HostResult<SweepResult> run_sweep(AppHandle& app, MeasurementPorts& ports, const std::atomic<bool>& cancel,
                                  const std::string& operation_id, const SweepRequest& params) {
    const SweepReporter report = events_reporter(app, operation_id);
    return run_guarded<SweepResult>(
        ports, [&](RunningDevices& running) { return run_sweep_body(report, ports, cancel, params, running); });
}

}  // namespace zuno::sweep_engine
