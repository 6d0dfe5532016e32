// The single log-sweep measurement: per averaging run, start capture, play
// the sweep, record, deconvolve; then window, spectrum, distortion, channel
// results, loopback and coherence.

#include "analysis/common.h"
#include "dsp/fft.h"
#include "measurement/sweep_engine.h"
#include "measurement/sweep_engine_run_support.h"
#include "shell/logging.h"

#include <algorithm>
#include <cmath>

namespace zuno::sweep_engine {

using namespace std::chrono_literals;

namespace {

constexpr const char* kCancelled = "Sweep cancelled";

// Samples of `ir` shifted so that index `shift` lands on 0 (zeros outside).
std::vector<double> shifted(const std::vector<double>& ir, std::int64_t shift) {
    // A zero shift returns a copy unchanged. Otherwise a positive shift moves samples earlier:
    // five samples a b c d e shifted by 2 become c d e 0 0, and shifted by -1 become 0 a b c d.
    if (shift == 0) return ir;
    std::vector<double> out(ir.size(), 0.0);
    // Signed arithmetic keeps i + shift meaningful when the shift is negative; an unsigned index
    // would wrap round instead of falling below zero.
    const auto n = static_cast<std::int64_t>(ir.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t src = i + shift;
        if (src >= 0 && src < n) out[static_cast<std::size_t>(i)] = ir[static_cast<std::size_t>(src)];
    }
    return out;
}

// Per-bin running sums of the complex spectrum and of its power over the averaged runs. Real and
// imaginary parts are summed with their signs, so runs that disagree in phase cancel there while
// pow keeps growing; coherence_from_sums works from that difference.
struct CoherenceSums {
    std::vector<double> re, im, pow;
    std::size_t runs = 0;
    std::optional<std::size_t> window_start;

    // Expects an impulse response already moved onto run 0's time base. The first call fixes the
    // window position and later calls reuse it, so a peak that still wanders between runs shows up
    // as phase disagreement instead of being centred away.
    void add(const std::vector<double>& ir) {
        if (!window_start) {
            const std::size_t peak = peak_index(ir);
            window_start = peak >= kIrWindowLead ? peak - kIrWindowLead : 0;
        }
        // Later runs can be shorter than the first one, so the fixed start may lie past their end;
        // such a run adds nothing and is not counted.
        if (*window_start >= ir.size()) return;
        std::vector<double> w = extract_window(ir, *window_start, kIrWindow);
        // Hann taper in its periodic form: the weight is 0 at n = 0 and 1 at n = kIrWindow / 2,
        // which pulls both edges of the window towards zero before the transform.
        for (std::size_t n = 0; n < kIrWindow; ++n)
            w[n] *= 0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(n) / static_cast<double>(kIrWindow)));
        dsp::Bins bins;
        try {
            bins = dsp::forward(w, kIrWindow);
        } catch (const std::exception&) {
            return;  // a failing transform only skips this run's contribution
        }
        // The first run that transforms successfully sets the bin count; a later spectrum of
        // another size is dropped, since its bins could not be added one to one.
        if (runs == 0) {
            re.assign(bins.size(), 0.0);
            im.assign(bins.size(), 0.0);
            pow.assign(bins.size(), 0.0);
        } else if (bins.size() != pow.size()) {
            return;
        }
        for (std::size_t j = 0; j < bins.size(); ++j) {
            re[j] += bins[j].real();
            im[j] += bins[j].imag();
            pow[j] += std::norm(bins[j]);
        }
        // Reached only after a full contribution, so runs is the correct divisor for the sums even
        // when some runs were skipped.
        ++runs;
    }
};

}  // namespace

// Converts a sweep length given at 48 kHz to the samples that take the same time at the output
// rate. For example, 96000 samples at an output rate of 44100 give 88200. An unknown rate of 0
// leaves the length as it is, and the result is at least 2 for requests of 0 or 1 and for lengths
// that round down.
std::uint64_t played_length(std::uint64_t length_samples, std::uint32_t output_rate) {
    if (length_samples <= 1) return 2;
    if (output_rate == 0 || output_rate == 48000) return length_samples;
    return std::max<std::uint64_t>(
        2, audio_compute::saturating_u64(audio_compute::round_half_away(
               static_cast<double>(output_rate) * static_cast<double>(length_samples) / 48000.0)));
}

// The recording is sampled at the capture rate, so the inverse filter must span the same time at
// that rate. A sweep of 88200 samples played at 44100 and captured at 48000 needs 96000. If either
// rate is 0 or both are equal, the played length is used directly.
std::uint64_t inverse_length(std::uint64_t played, std::uint32_t output_rate, std::uint32_t capture_rate) {
    if (output_rate == capture_rate || output_rate == 0 || capture_rate == 0) return played;
    return std::max<std::uint64_t>(
        2, audio_compute::saturating_u64(audio_compute::round_half_away(
               static_cast<double>(capture_rate) * static_cast<double>(played) / static_cast<double>(output_rate))));
}

// No selection gives an empty list, which makes the run keep the capture's own mono samples
// instead of averaging chosen channels.
std::vector<std::uint32_t> mic_channels_of(const std::optional<MicSelection>& mics) {
    return mics ? mics->mic_channels : std::vector<std::uint32_t>{};
}

std::optional<std::uint32_t> loopback_of(const std::optional<MicSelection>& mics) {
    return mics ? mics->loopback_channel : std::nullopt;
}

// Playback is stopped before capture, and capture mode is switched off before the capture itself
// stops. Used on cancellation while devices may still be on.
void cleanup(MeasurementPorts& ports) {
    ports.try_with_generator([](GeneratorOps& g) { g.stop(); });
    ports.try_with_capture([](CaptureOps& c) {
        c.set_capture_mode(false);
        c.stop();
    });
    engine_log()->info("[Sweep] Cleaned up after cancellation");
}

namespace {

SweepResult run_sweep_body(AppHandle& app, MeasurementPorts& ports, const std::atomic<bool>& cancel,
                           const SweepRequest& p, RunningDevices& running) {
    auto log = engine_log();
    auto& clock = ports.clock();
    // Averages of 0 and 1 both mean one run; alignment, scaling and coherence start at 2.
    const std::uint32_t runs = std::max<std::uint32_t>(p.averages, 1);
    const double a = static_cast<double>(runs);
    const bool averaging = p.averages >= 2;
    const auto mics = mic_channels_of(p.mics);
    const auto loopback_channel = loopback_of(p.mics);

    emit_progress(app, "preparing", 0.0);

    std::optional<std::vector<double>> summed;
    std::vector<std::vector<double>> channel_signals;
    std::optional<std::vector<double>> loopback_signal;
    CoherenceSums coherence;
    // The rates, lengths and inverse filter live outside the loop because the analysis after it
    // needs them; by then they hold the values of the last run.
    std::uint32_t capture_rate = 0;
    std::uint32_t output_rate = 0;
    std::uint64_t played = 0;
    std::uint64_t inv_len = 0;
    std::vector<double> inverse;
    // Alignment of averaged runs: run 0's loopback peak and microphone peak.
    std::optional<std::size_t> first_loopback_peak;
    std::size_t first_mic_peak = 0;
    std::optional<std::vector<double>> first_loopback_ir;

    // Stops the devices, then clears the running flags so they no longer mark a device as on, and
    // leaves by exception. Used only at points where capture or playback may still be active.
    auto cancel_now = [&] {
        cleanup(ports);
        running = {};
        throw SweepError(kCancelled);
    };

    for (std::uint32_t i = 0; i < runs; ++i) {
        // Each run owns an equal slice of the progress bar. With 4 averages, run index 1 starts at
        // 0.25, and its playing stage ends at 0.25 + 0.70 / 4 = 0.425.
        const double base = static_cast<double>(i) / a;
        if (cancel.load()) cancel_now();
        emit_progress(app, "preparing", base);

        capture_rate = start_measurement_capture(ports, p.input_device);
        running.capture = true;
        log->info("[Sweep] Capture started, sample_rate={}, waiting for buffer...", capture_rate);

        // Capture runs for a moment before playback starts, so the beginning of the sweep falls
        // inside the recording.
        clock.sleep_for(200ms);
        if (cancel.load()) cancel_now();
        emit_progress(app, "playing", base + 0.05 / a);

        SignalType sweep;
        sweep.kind = SignalType::Kind::LogSweep;
        sweep.start_freq = p.start_freq;
        sweep.end_freq = p.end_freq;
        sweep.length_samples = p.length_samples;
        // The generator takes the length as requested and returns the output rate it runs at; the
        // length actually played can only be worked out after this call.
        const auto generated =
            ports.generator([&](GeneratorOps& g) { return g.start(p.output_device, sweep, p.level_dbfs); });
        if (!generated) throw SweepError(generated.error());
        running.generator = true;
        output_rate = generated.value();

        played = played_length(p.length_samples, output_rate);
        const double duration = static_cast<double>(played) / static_cast<double>(output_rate ? output_rate : 48000);
        log->info("[Sweep] Playing sweep: {} samples at {} Hz ({:.1f}s, 48 kHz length {})", played, output_rate,
                  duration, p.length_samples);

        const auto wait_ms = static_cast<std::uint64_t>(std::floor(duration * 1000.0));
        // Waits 500 ms past the sweep in steps of 100 ms, so a cancel is noticed within about one
        // step. A sweep of 1234 ms gives 1734 ms: 17 ticks here and the remaining 34 ms after the
        // loop. The added 500 also guarantees at least 5 ticks, so the division by ticks is never
        // by zero.
        const std::uint64_t ticks = (wait_ms + 500) / 100;
        for (std::uint64_t k = 1; k <= ticks; ++k) {
            if (cancel.load()) cancel_now();
            clock.sleep_for(100ms);
            const double frac = static_cast<double>(k) / static_cast<double>(ticks);
            // Elapsed time is capped at the duration because the loop continues past the end of
            // the sweep.
            emit_progress_timed(app, "playing", std::min(static_cast<double>(k) * 0.1, duration), duration,
                                base + (0.05 + 0.65 * frac) / a);
        }
        clock.sleep_for(std::chrono::milliseconds((wait_ms + 500) % 100));

        ports.generator([](GeneratorOps& g) { g.stop(); });
        running.generator = false;
        emit_progress_timed(app, "capturing", duration, duration, base + 0.75 / a);
        // Capture is still on after playback stops, so late output and room decay are recorded
        // too.
        clock.sleep_for(300ms);

        std::vector<double> mic;
        // All signals are read in one callback, before the capture is stopped. channel_signals and
        // loopback_signal are replaced on each run, so after the loop they describe the last run
        // only.
        ports.capture([&](CaptureOps& c) {
            c.set_capture_mode(false);
            mic = c.captured_samples();
            if (!mics.empty()) {
                channel_signals.clear();
                for (auto ch : mics) channel_signals.push_back(c.captured_channel(ch));
            }
            if (loopback_channel) loopback_signal = c.captured_channel(*loopback_channel);
            c.stop();
        });
        running.capture = false;
        // With chosen microphone channels, their mean replaces the mono samples as the signal to
        // deconvolve.
        if (!channel_signals.empty()) mic = channel_mean(channel_signals);
        log->info("[Sweep] Captured {} mono samples, {} mic channels, loopback={}", mic.size(), channel_signals.size(),
                  loopback_signal ? loopback_signal->size() : 0);
        if (mic.empty()) throw SweepError("No audio captured during sweep");
        // Both devices are already stopped here, so a plain throw is enough and cancel_now is not
        // needed.
        if (cancel.load()) throw SweepError(kCancelled);

        emit_progress(app, "deconvolving", base + 0.85 / a);
        inv_len = inverse_length(played, output_rate, capture_rate);
        log->info("[Sweep] Inverse filter: {} samples (output_sr={}, capture_sr={})", inv_len, output_rate,
                  capture_rate);
        inverse = LogSweepGen::generate_inverse_filter(inv_len, p.start_freq, p.end_freq, capture_rate);
        std::vector<double> ir = deconvolve(mic, inverse);
        log->info("[Sweep] Deconvolution complete, IR length={}", ir.size());

        if (averaging) {
            // Capture and playback restart every run, so their offset differs
            // from run to run: each run is moved onto run 0's time base by its
            // loopback peak (else its microphone peak) before it is summed.
            std::optional<std::vector<double>> loopback_ir;
            if (loopback_signal && !loopback_signal->empty()) {
                // A loopback failure is only logged, and alignment falls back on the microphone
                // peak; a failed microphone deconvolution above ends the measurement.
                try {
                    loopback_ir = deconvolve(*loopback_signal, inverse);
                } catch (const std::exception& e) {
                    log->error("[Sweep] Loopback deconvolution failed: {}", e.what());
                }
            }
            const std::size_t mic_peak = peak_index(ir);
            const std::optional<std::size_t> lb_peak =
                loopback_ir ? std::optional<std::size_t>(peak_index(*loopback_ir)) : std::nullopt;
            if (i == 0) {
                first_mic_peak = mic_peak;
                first_loopback_peak = lb_peak;
                first_loopback_ir = std::move(loopback_ir);
            } else {
                // Loopback alignment needs a peak from this run and from run 0. If either is
                // missing, both sides of the difference use microphone peaks, so the two kinds are
                // never mixed. With run 0 at 1000 and this run at 1240, the shift is 240 and
                // sample 1240 lands on 1000.
                const bool by_loopback = lb_peak && first_loopback_peak;
                const std::int64_t shift =
                    by_loopback ? static_cast<std::int64_t>(*lb_peak) - static_cast<std::int64_t>(*first_loopback_peak)
                                : static_cast<std::int64_t>(mic_peak) - static_cast<std::int64_t>(first_mic_peak);
                log->info("[Sweep] Run {} aligned on its {} peak: {} samples", i + 1, by_loopback ? "loopback" : "mic",
                          shift);
                ir = shifted(ir, shift);
            }
            coherence.add(ir);
        }

        if (!summed) {
            summed = std::move(ir);
        } else {
            // Runs can differ in length, so only the part they share is added.
            const std::size_t n = std::min(summed->size(), ir.size());
            for (std::size_t k = 0; k < n; ++k) (*summed)[k] += ir[k];
        }
    }

    if (cancel.load()) throw SweepError(kCancelled);
    emit_progress(app, "analyzing", 0.95);
    if (!summed) throw SweepError("No impulse response computed");
    std::vector<double> ir = std::move(*summed);
    if (averaging) {
        for (double& v : ir) v *= 1.0 / a;
    }
    const std::size_t peak = peak_index(ir);

    std::optional<std::vector<double>> loopback_ir;
    // The window is placed by the microphone peak unless a loopback response exists. Placing it by
    // the loopback peak keeps the delay between the two visible: with loopback at 1000 and
    // microphone at 1300, the microphone peak sits 300 samples after the loopback peak in the
    // result.
    std::size_t anchor = peak;
    if (loopback_signal && !loopback_signal->empty()) {
        emit_progress(app, "analyzing_loopback", 0.955);
        if (averaging) {
            loopback_ir = std::move(first_loopback_ir);  // the time base the runs were aligned to
        } else {
            try {
                loopback_ir = deconvolve(*loopback_signal, inverse);
            } catch (const std::exception& e) {
                log->error("[Sweep] Loopback deconvolution failed: {}", e.what());
            }
        }
        if (loopback_ir) anchor = peak_index(*loopback_ir);
    }
    const std::size_t ws = anchor >= kIrWindowLead ? anchor - kIrWindowLead : 0;
    SweepResult result;
    result.impulse_response = extract_window(ir, ws, kIrWindow);
    log->info("[Sweep] IR peak at {} (of {}), anchor {} ({}), windowing [{}, {})", peak, ir.size(), anchor,
              loopback_ir ? "loopback" : "mic", ws, ws + kIrWindow);

    // Gets the whole response, not the window: deconvolving a logarithmic sweep puts the harmonic
    // responses ahead of the main peak, where the window keeps at most kIrWindowLead samples.
    result.thd = compute_thd(ir, peak, inv_len, capture_rate, p.start_freq, p.end_freq);
    if (result.thd) log->info("[Sweep] THD curve: {} points", result.thd->frequencies.size());

    Spectrum spectrum = compute_spectrum(result.impulse_response, capture_rate);
    if (auto reference = stimulus_reference_db(inv_len, capture_rate, kIrWindow, p.start_freq, p.end_freq))
        apply_stimulus_reference(spectrum.magnitude, *reference);

    // Channel results are built for single runs only, because channel_signals holds just the last
    // run's raw samples and not an average.
    if (!averaging && !channel_signals.empty()) {
        emit_progress(app, "analyzing_channels", 0.96);
        for (std::size_t j = 0; j < channel_signals.size(); ++j) {
            const auto& signal = channel_signals[j];
            if (signal.empty()) {
                log->warn("[Sweep] Channel {} has no samples, skipping", j);
                continue;
            }
            std::string why;
            auto c = channel_result(signal, inverse, ws, inv_len, capture_rate, p.start_freq, p.end_freq, why);
            if (!c) {
                log->error("[Sweep] Channel {} deconvolution failed: {}", j, why);
                continue;
            }
            result.channels.push_back(std::move(*c));
        }
    }
    // The same window start as the microphone response keeps both on one time axis.
    if (loopback_ir) result.loopback_impulse = extract_window(*loopback_ir, ws, kIrWindow);

    set_spectrum(result, std::move(spectrum), capture_rate);

    emit_progress(app, "done", 1.0);
    log->info("[Sweep] Complete: {} freq bins, IR={}, {} channel results, loopback={}, sr={}", result.bin_count,
              result.impulse_response.size(), result.channels.size(), result.loopback_impulse.has_value(),
              capture_rate);
    // Coherence compares runs with each other, and a single run would give 1 in every bin. The
    // count is of runs that contributed, which can be below the requested averages.
    if (coherence.runs >= 2) {
        result.coherence = coherence_from_sums(coherence.re, coherence.im, coherence.pow, coherence.runs);
        log->info("[Sweep] Coherence from {} runs: {} bins", coherence.runs, result.coherence->size());
    }
    return result;
}

}  // namespace

// The body reports cancellation and device errors by throwing SweepError, and marks active devices
// in running, which belongs to run_guarded.
HostResult<SweepResult> run_sweep(AppHandle& app, MeasurementPorts& ports, const std::atomic<bool>& cancel,
                                  const std::string& operation_id, const SweepRequest& params) {
    return run_guarded<SweepResult>(ports, operation_id, [&](RunningDevices& running) {
        return run_sweep_body(app, ports, cancel, params, running);
    });
}

}  // namespace zuno::sweep_engine
