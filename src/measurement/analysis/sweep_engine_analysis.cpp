/*
 * Turns recordings of logarithmic sweeps into impulse responses, spectra, distortion curves and
 * coherence. Each path deconvolves the recording with the sweep's inverse filter, finds the
 * strongest peak and cuts a window of kIrWindow samples that begins kIrWindowLead before a peak;
 * the spectrum comes from that window. Single and averaged sweeps go through SweepAnalysis: an
 * optional `prepare`, one `add` for each run, then `finish` once. Sweep sequences, capture-only
 * recordings and head-unit cycles have functions of their own. Where a sequence has no loopback
 * recording, a single unit impulse is written in its place as the timing reference.
 */
#include "measurement/analysis/sweep_engine_analysis.h"

#include "analysis/common.h"
#include "dsp/fft.h"
#include "shell/logging.h"
#include "signal/sample_generators.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zuno::sweep_engine {

namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get(logging::kSweepEngineTarget); }

// Index in the impulse window from which analyse_oem_cycles takes the noise level. It has to stay
// below kIrWindow, since the mean is taken over the samples from here to the window's end.
constexpr std::size_t kSnrTailStart = 26214;

std::uint64_t round_u(double x) { return audio_compute::saturating_u64(audio_compute::round_half_away(x)); }

// Samples of `ir` shifted so that index `shift` lands on 0 (zeros outside).
std::vector<double> shifted(const std::vector<double>& ir, std::int64_t shift) {
    if (shift == 0) return ir;
    std::vector<double> out(ir.size(), 0.0);
    const auto n = static_cast<std::int64_t>(ir.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t src = i + shift;
        // Signed indices let the shift go both ways. For {a, b, c, d} a shift of 2 gives {c, d, 0,
        // 0} and a shift of -1 gives {0, a, b, c}.
        if (src >= 0 && src < n) out[static_cast<std::size_t>(i)] = ir[static_cast<std::size_t>(src)];
    }
    return out;
}

// Stops at 0 because the subtraction is unsigned and would wrap for a peak closer to the start
// than the lead.
std::size_t window_start_before(std::size_t peak) { return peak >= kIrWindowLead ? peak - kIrWindowLead : 0; }

}  // namespace

// Cancelling works by exception, so it unwinds through whatever analysis step is running. Without
// a callback the work can't be cancelled.
void AnalysisHooks::check() const {
    if (cancelled && cancelled()) throw SweepError(cancelled_message);
}

// Both counts must be at the capture rate, so callers convert the sweep length before passing it.
void require_full_sweep(std::size_t captured, std::uint64_t sweep_length, const std::string& what) {
    if (captured < sweep_length)
        throw SweepError(
            fmt::format("{} holds {} samples, shorter than the {}-sample sweep: the sweep was not "
                        "recorded completely",
                        what, captured, sweep_length));
}

// Each kernel sits behind a pointer of its own, so a returned reference stays good while further
// filters are added. There is no lock here: SweepAnalysis waits for its background task before it
// calls this from `add`.
const dsp::Kernel& InverseFilters::get(double f1, double f2, std::uint64_t length, std::uint32_t sample_rate) {
    const auto key = std::make_tuple(f1, f2, length, sample_rate);
    auto it = filters_.find(key);
    if (it == filters_.end())
        it = filters_
                 .emplace(key, std::make_unique<dsp::Kernel>(
                                   LogSweepGen::generate_inverse_filter(length, f1, f2, sample_rate)))
                 .first;
    return *it->second;
}

// Converts a length counted at 48 kHz to the output rate: 96000 samples become 88200 at 44.1 kHz.
// An output rate of 0 is treated as unknown and leaves the length as it is, and the result is at
// least 2.
std::uint64_t played_length(std::uint64_t length_samples, std::uint32_t output_rate) {
    if (length_samples <= 1) return 2;
    if (output_rate == 0 || output_rate == 48000) return length_samples;
    return std::max<std::uint64_t>(
        2, round_u(static_cast<double>(output_rate) * static_cast<double>(length_samples) / 48000.0));
}

// The same duration counted at the capture rate: 88200 samples played at 44.1 kHz are 96000 at 48
// kHz. An unknown rate on either side leaves the length unchanged.
std::uint64_t inverse_length(std::uint64_t played, std::uint32_t output_rate, std::uint32_t capture_rate) {
    if (output_rate == capture_rate || output_rate == 0 || capture_rate == 0) return played;
    return std::max<std::uint64_t>(
        2, round_u(static_cast<double>(capture_rate) * static_cast<double>(played) / static_cast<double>(output_rate)));
}

// Analyses one channel with the window start of the main signal instead of the channel's own peak,
// so time differences between channels survive. A failing deconvolution comes back as an empty
// result with its text in `error`; exceptions from the later steps pass through. The magnitude has
// no stimulus reference applied.
std::optional<ChannelResult> channel_result(const std::vector<double>& signal, const dsp::Kernel& inverse,
                                            std::size_t window_start, std::uint64_t sweep_length,
                                            std::uint32_t sample_rate, double f1, double f2, std::string& error) {
    std::vector<double> ir;
    try {
        ir = deconvolve(signal, inverse);
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
    ChannelResult c;
    c.impulse_response = extract_window(ir, window_start, kIrWindow);
    Spectrum spectrum = compute_spectrum(c.impulse_response, sample_rate);
    c.frequencies = std::move(spectrum.frequencies);
    c.magnitude = std::move(spectrum.magnitude);
    c.phase = std::move(spectrum.phase);
    // Needs the whole response and the channel's own peak: the harmonics of a logarithmic sweep
    // land ahead of the main peak, where the window may not reach.
    c.thd = compute_thd(ir, peak_index(ir), sweep_length, sample_rate, f1, f2);
    return c;
}

void set_spectrum(SweepResult& result, Spectrum&& spectrum, std::uint32_t sample_rate) {
    result.frequencies = std::move(spectrum.frequencies);
    result.magnitude = std::move(spectrum.magnitude);
    result.phase = std::move(spectrum.phase);
    result.sample_rate = sample_rate;
    // Read from the result, because the vectors in `spectrum` have been moved out by now.
    result.bin_count = result.frequencies.size();
}

// Averages over the length of the shortest channel: {1, 2, 3} and {3, 4} give {2, 3}.
std::vector<double> channel_mean(const std::vector<std::vector<double>>& channels) {
    if (channels.empty()) return {};
    std::size_t n = channels[0].size();
    for (const auto& c : channels) n = std::min(n, c.size());
    std::vector<double> out(n, 0.0);
    for (const auto& c : channels)
        for (std::size_t i = 0; i < n; ++i) out[i] += c[i];
    const double k = static_cast<double>(channels.size());
    for (double& v : out) v /= k;
    return out;
}

// ---- single sweep --------------------------------------------------------------------

void SweepAnalysis::Coherence::add(const std::vector<double>& ir) {
    // The first run fixes the window for all later ones. A window placed anew for each run would
    // change the phases that the sums compare.
    if (!window_start) window_start = window_start_before(peak_index(ir));
    if (*window_start >= ir.size()) return;
    std::vector<double> w = extract_window(ir, *window_start, kIrWindow);
    // A Hann window, 0 at the first sample and 1 in the middle, which fades both ends of the cut
    // so that its edges do not spread over the spectrum.
    for (std::size_t n = 0; n < kIrWindow; ++n)
        w[n] *= 0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(n) / static_cast<double>(kIrWindow)));
    dsp::Bins bins;
    try {
        bins = dsp::forward(w, kIrWindow);
    } catch (const std::exception&) {
        return;  // a failing transform only skips this run's contribution
    }
    // The first transform that succeeds sets the size of the sums; later runs must have the same
    // number of bins to be counted.
    if (runs == 0) {
        re.assign(bins.size(), 0.0);
        im.assign(bins.size(), 0.0);
        pow.assign(bins.size(), 0.0);
    } else if (bins.size() != pow.size()) {
        return;
    }
    // Keeps the complex sum and the power sum apart. Two equal runs with a bin of 2 give a sum of
    // 4 and a power of 8, and 4² equals 2 * 8, full agreement; bins of 2 and -2 cancel to 0 while
    // the power stays 8.
    for (std::size_t j = 0; j < bins.size(); ++j) {
        re[j] += bins[j].real();
        im[j] += bins[j].imag();
        pow[j] += std::norm(bins[j]);
    }
    // Counts only the runs that entered the sums, so it can be lower than the number of runs
    // added.
    ++runs;
}

// `runs` has to match the number of later `add` calls, because `finish` divides the sum by it. It
// is raised to at least 1 so that the division is defined.
SweepAnalysis::SweepAnalysis(const SweepRequest& request, std::uint32_t runs)
    : request_(request), runs_(std::max<std::uint32_t>(runs, 1)), averaging_(runs >= 2) {}

// The background task works on this object's members, so they may not be destroyed before it has
// ended.
SweepAnalysis::~SweepAnalysis() {
    if (prepared_.valid()) prepared_.wait();
}

// Warms the caches on another thread while the sweep is still being recorded. It yields no result
// of its own: `add` asks for the filter again and finds it ready if the rates turn out as given
// here.
void SweepAnalysis::prepare(std::uint32_t output_rate, std::uint32_t capture_rate) {
    // Runs at most once and only before the first `add`, since the task and `add` use the same
    // filter store.
    if (prepared_.valid() || added_ > 0 || capture_rate == 0) return;
    const std::uint64_t length =
        inverse_length(played_length(request_.length_samples, output_rate), output_rate, capture_rate);
    // A recording holds the sweep and about a second of lead and tail; half a
    // second more may cross into the next transform size, which is then made too.
    const std::uint64_t captured = length + capture_rate;
    // A recording of N samples convolved with a filter of L is N + L - 1 long. With L = 96000 at
    // 48 kHz, 144000 recorded samples need 239999 and so a transform of 262144; half a second more
    // needs 263999 and so 524288, and both sizes are prepared.
    const auto size = [&](std::uint64_t recorded) { return dsp::next_pow2(recorded + length - 1); };
    std::vector<std::size_t> sizes{size(captured)};
    if (size(captured + capture_rate / 2) != sizes[0]) sizes.push_back(size(captured + capture_rate / 2));
    const double f1 = request_.start_freq, f2 = request_.end_freq;
    // The numbers are captured by value because this function returns before the task is done;
    // `this` stays valid thanks to the wait in the destructor.
    prepared_ = std::async(std::launch::async, [this, f1, f2, length, capture_rate, sizes] {
        try {
            const dsp::Kernel& inverse = inverses_.get(f1, f2, length, capture_rate);
            for (std::size_t n : sizes) {
                if (n > dsp::kMaxFftSize) continue;
                dsp::prepare(n);
                inverse.spectrum(n);
            }
            dsp::prepare(kIrWindow);
            stimulus_reference_db(length, capture_rate, kIrWindow, f1, f2);  // kept in its cache
        } catch (const std::exception& e) {
            // A failure costs only time, because everything made here is made on demand later.
            log()->warn("[Sweep] Preparing the analysis failed, it is made after the capture: {}", e.what());
        }
    });
}

void SweepAnalysis::add(SweepCapture run) {
    auto lg = log();
    // Must come before the filter store is touched, since the task may still be writing to it.
    if (prepared_.valid()) prepared_.wait();
    if (run.mic.empty()) throw SweepError(kNoSweepAudio);
    const std::uint64_t played = played_length(request_.length_samples, run.output_rate);
    // This length, the capture rate and the filter are kept from the latest run and used by
    // `finish`, which expects all runs to share the same rates.
    inverse_length_ = inverse_length(played, run.output_rate, run.capture_rate);
    capture_rate_ = run.capture_rate;
    require_full_sweep(run.mic.size(), inverse_length_, "The recording");
    lg->info("[Sweep] Inverse filter: {} samples (output_sr={}, capture_sr={})", inverse_length_, run.output_rate,
             run.capture_rate);
    inverse_ = &inverses_.get(request_.start_freq, request_.end_freq, inverse_length_, run.capture_rate);
    std::vector<double> ir = deconvolve(run.mic, *inverse_);
    lg->info("[Sweep] Deconvolution complete, IR length={}", ir.size());

    if (averaging_) {
        // Capture and playback restart every run, so their offset differs
        // from run to run: each run is moved onto run 0's time base by its
        // loopback peak (else its microphone peak) before it is summed.
        std::optional<std::vector<double>> loopback_ir;
        if (run.loopback && !run.loopback->empty()) {
            try {
                loopback_ir = deconvolve(*run.loopback, *inverse_);
            } catch (const std::exception& e) {
                // Not fatal: the run is then aligned by its microphone peak.
                lg->error("[Sweep] Loopback deconvolution failed: {}", e.what());
            }
        }
        const std::size_t mic_peak = peak_index(ir);
        const std::optional<std::size_t> lb_peak =
            loopback_ir ? std::optional<std::size_t>(peak_index(*loopback_ir)) : std::nullopt;
        // Run 0 is the time base. Its peaks are kept for aligning later runs, and its loopback
        // response is kept for `finish` to place the window.
        if (added_ == 0) {
            first_mic_peak_ = mic_peak;
            first_loopback_peak_ = lb_peak;
            first_loopback_ir_ = std::move(loopback_ir);
        } else {
            // The loopback is used only when both this run and run 0 have one, because a loopback
            // peak can't be compared with a microphone peak.
            const bool by_loopback = lb_peak && first_loopback_peak_;
            // Signed, as a run may start earlier or later than run 0. With run 0's peak at 96000
            // and this one at 96240 the shift is 240, which moves sample 96240 back to 96000.
            const std::int64_t shift =
                by_loopback ? static_cast<std::int64_t>(*lb_peak) - static_cast<std::int64_t>(*first_loopback_peak_)
                            : static_cast<std::int64_t>(mic_peak) - static_cast<std::int64_t>(first_mic_peak_);
            lg->info("[Sweep] Run {} aligned on its {} peak: {} samples", added_ + 1, by_loopback ? "loopback" : "mic",
                     shift);
            ir = shifted(ir, shift);
        }
        // Has to follow the alignment, since an uncorrected offset would turn the phases and look
        // like poor coherence.
        coherence_.add(ir);
    }

    if (!summed_) {
        summed_ = std::move(ir);
    } else {
        // The sum keeps the length of the first run; what a longer run has beyond it is dropped,
        // and a shorter run adds nothing to the end.
        const std::size_t n = std::min(summed_->size(), ir.size());
        for (std::size_t k = 0; k < n; ++k) (*summed_)[k] += ir[k];
    }
    // Only the latest run's channels and loopback are kept. That is enough because `finish`
    // analyses them for a single sweep, and for averaged runs takes the loopback response of run 0
    // instead.
    channels_ = std::move(run.channels);
    loopback_ = std::move(run.loopback);
    ++added_;
}

SweepResult SweepAnalysis::finish(const AnalysisHooks& hooks) {
    auto lg = log();
    hooks.check();
    hooks.report("analyzing", 0.95);
    if (!summed_) throw SweepError("No impulse response computed");
    // Taken out and cleared, so a second call to `finish` throws instead of analysing an emptied
    // sum.
    std::vector<double> ir = std::move(*summed_);
    summed_.reset();
    if (averaging_) {
        const double a = static_cast<double>(runs_);
        for (double& v : ir) v *= 1.0 / a;
    }
    const std::size_t peak = peak_index(ir);
    const double f1 = request_.start_freq, f2 = request_.end_freq;

    std::optional<std::vector<double>> loopback_ir;
    // The window follows the loopback peak when there is one, which keeps the delay up to the
    // microphone visible in the response. Otherwise it follows the microphone peak.
    std::size_t anchor = peak;
    if (loopback_ && !loopback_->empty()) {
        hooks.report("analyzing_loopback", 0.955);
        if (averaging_) {
            // Stays empty when run 0 had no usable loopback; the window then follows the
            // microphone peak.
            loopback_ir = std::move(first_loopback_ir_);  // the time base the runs were aligned to
        } else {
            try {
                loopback_ir = deconvolve(*loopback_, *inverse_);
            } catch (const std::exception& e) {
                // The sweep is still analysed without its loopback, only with the microphone peak
                // as anchor.
                lg->error("[Sweep] Loopback deconvolution failed: {}", e.what());
            }
        }
        if (loopback_ir) anchor = peak_index(*loopback_ir);
    }
    const std::size_t ws = window_start_before(anchor);
    SweepResult result;
    result.impulse_response = extract_window(ir, ws, kIrWindow);
    lg->info("[Sweep] IR peak at {} (of {}), anchor {} ({}), windowing [{}, {})", peak, ir.size(), anchor,
             loopback_ir ? "loopback" : "mic", ws, ws + kIrWindow);

    // Uses the full response and the microphone's own peak rather than the anchor, because the
    // harmonics are found relative to the main peak.
    result.thd = compute_thd(ir, peak, inverse_length_, capture_rate_, f1, f2);
    if (result.thd) lg->info("[Sweep] THD curve: {} points", result.thd->frequencies.size());

    Spectrum spectrum = compute_spectrum(result.impulse_response, capture_rate_);
    // When no reference can be had, the magnitude stays as measured.
    if (auto reference = stimulus_reference_db(inverse_length_, capture_rate_, kIrWindow, f1, f2))
        apply_stimulus_reference(spectrum.magnitude, *reference);

    // Only for a single sweep, because the stored channels belong to one run and would not match
    // an averaged response.
    if (!averaging_ && !channels_.empty()) {
        hooks.report("analyzing_channels", 0.96);
        for (std::size_t j = 0; j < channels_.size(); ++j) {
            const auto& signal = channels_[j];
            // Skipped channels leave no gap in the result: if channel 1 of three is empty, the
            // second entry of `result.channels` is channel 2.
            if (signal.empty()) {
                lg->warn("[Sweep] Channel {} has no samples, skipping", j);
                continue;
            }
            std::string why;
            auto c = channel_result(signal, *inverse_, ws, inverse_length_, capture_rate_, f1, f2, why);
            if (!c) {
                lg->error("[Sweep] Channel {} deconvolution failed: {}", j, why);
                continue;
            }
            result.channels.push_back(std::move(*c));
        }
    }
    // Cut at the same start as the microphone's response, so the distance between the two peaks is
    // the real delay.
    if (loopback_ir) result.loopback_impulse = extract_window(*loopback_ir, ws, kIrWindow);
    set_spectrum(result, std::move(spectrum), capture_rate_);
    // One run always agrees with itself, so coherence says something only from two contributing
    // runs on.
    if (coherence_.runs >= 2) {
        result.coherence = coherence_from_sums(coherence_.re, coherence_.im, coherence_.pow, coherence_.runs);
        lg->info("[Sweep] Coherence from {} runs: {} bins", coherence_.runs, result.coherence->size());
    }
    return result;
}

// Runs a finished set of recordings through SweepAnalysis. Each recording is moved into `add`, so
// its samples can be freed once it is summed, and a cancel is noticed between runs.
SweepResult analyse_sweep(std::vector<SweepCapture> runs, const SweepRequest& request, const AnalysisHooks& hooks) {
    if (runs.empty()) throw SweepError("No impulse response computed");
    SweepAnalysis analysis(request, static_cast<std::uint32_t>(runs.size()));
    for (auto& run : runs) {
        hooks.check();
        analysis.add(std::move(run));
    }
    return analysis.finish(hooks);
}

// ---- sweep sequence -------------------------------------------------------------------

SweepSequenceResult analyse_sweep_sequence(const SequenceCapture& capture, const SweepSequenceRequest& p,
                                           const AnalysisHooks& hooks) {
    const std::uint32_t count = p.count;
    const auto& starts = capture.segment_starts;
    // These size checks come first because the loop below indexes all the lists with the same
    // segment number.
    if (starts.size() != count)
        throw SweepError(
            fmt::format("Sequence bookkeeping mismatch: {} of {} segments recorded", starts.size(), count));
    if (capture.release_positions.size() != count || p.segment_start_freqs.size() != count ||
        p.segment_end_freqs.size() != count || p.segment_length_samples.size() != count)
        throw SweepError(fmt::format("Sequence shape mismatch: {} release positions for {} segments",
                                     capture.release_positions.size(), count));
    const auto& mic = capture.mic;
    if (mic.empty()) throw SweepError("No audio captured during sweep sequence");
    if (capture.output_rate == 0 || capture.capture_rate == 0) throw SweepError("Sweep sequence rate is zero");

    hooks.report("deconvolving", 0.9);
    const std::uint32_t capture_rate = capture.capture_rate;
    // Segment lengths and starts are counted at the output rate and multiplied by this; release
    // positions are already positions in the recording. A segment of 96000 samples played at 48
    // kHz is 88200 in a 44.1 kHz capture.
    const double ratio = static_cast<double>(capture_rate) / static_cast<double>(capture.output_rate);
    const std::uint64_t pre_roll = static_cast<std::uint64_t>(std::floor(capture_rate * 0.5));
    const std::uint64_t post_roll = capture_rate;
    // Places the synthetic emission a tenth of a second into the first segment's window, 4800
    // samples at 48 kHz.
    const auto reference_offset = static_cast<std::int64_t>(std::floor(capture_rate * 0.1));
    InverseFilters inverses;
    std::optional<std::int64_t> first_window;

    SweepSequenceResult result;
    result.sample_rate = capture_rate;
    for (std::uint32_t s = 0; s < count; ++s) {
        hooks.check();
        const double f1 = p.segment_start_freqs[s], f2 = p.segment_end_freqs[s];
        const std::uint64_t lc = round_u(static_cast<double>(p.segment_length_samples[s]) * ratio);
        const std::uint64_t pos = capture.release_positions[s];
        // Each segment is cut out with half a second before it and one second after. At 48 kHz,
        // position 100000 and length 96000 give the slice from 76000 to 244000, clipped to the
        // recording.
        const std::uint64_t a = pos >= pre_roll ? pos - pre_roll : 0;
        const std::uint64_t b = std::min<std::uint64_t>(pos + lc + post_roll, mic.size());
        // Also protects the unsigned `b - a` below from wrapping.
        if (b <= a) throw SweepError(fmt::format("Segment {} slice out of range", s));
        const auto& inverse = inverses.get(f1, f2, lc, capture_rate);

        const std::vector<double> ir =
            deconvolve(std::span<const double>(mic).subspan(static_cast<std::size_t>(a), b - a), inverse);
        const std::size_t peak = peak_index(ir);
        const std::size_t w = window_start_before(peak);
        SweepResult seg;
        seg.impulse_response = extract_window(ir, w, kIrWindow);
        Spectrum spectrum = compute_spectrum(seg.impulse_response, capture_rate);
        if (auto ref = stimulus_reference_db(lc, capture_rate, kIrWindow, f1, f2))
            apply_stimulus_reference(spectrum.magnitude, *ref);

        // The peak was found inside the slice, so the slice start is added to make window
        // positions comparable between segments.
        const std::int64_t window_start = static_cast<std::int64_t>(w) + static_cast<std::int64_t>(a);
        if (!first_window) first_window = window_start;
        if (capture.loopback) {
            const auto& loopback = *capture.loopback;
            const std::uint64_t lb_end = std::min<std::uint64_t>(b, loopback.size());
            if (lb_end <= a) throw SweepError(fmt::format("Segment {} loopback slice is empty", s));
            std::vector<double> lb_ir;
            try {
                lb_ir = deconvolve(std::span<const double>(loopback).subspan(static_cast<std::size_t>(a), lb_end - a),
                                   inverse);
            } catch (const std::exception& e) {
                // Unlike in a single sweep, a loopback failure ends the whole analysis.
                throw SweepError(fmt::format("Segment {} loopback deconvolution failed: {}", s, e.what()));
            }
            seg.loopback_impulse = extract_window(lb_ir, w, kIrWindow);
        } else {
            // Puts the emission where the playback schedule says it was, as seen from this
            // segment's window. With ratio 1, starts 0 and 200000, a first window at 70000, this
            // one at 270010 and an offset of 4800, q is 4790: the sound came 10 samples late, so
            // the impulse lies 10 samples earlier. For the first segment q is the offset itself.
            const double q = audio_compute::round_half_away(
                (static_cast<double>(starts[s]) - static_cast<double>(starts[0])) * ratio +
                static_cast<double>(*first_window) + static_cast<double>(reference_offset) -
                static_cast<double>(window_start));
            // The negated test also refuses NaN, so the index used below is always inside the
            // window.
            if (!(q >= 0.0) || q >= static_cast<double>(kIrWindow))
                throw SweepError(
                    fmt::format("Synthetic emit reference out of window for sequence segment {} (index {})", s,
                                static_cast<std::int64_t>(q)));
            std::vector<double> reference(kIrWindow, 0.0);
            reference[static_cast<std::size_t>(q)] = 1.0;
            seg.loopback_impulse = std::move(reference);
        }
        set_spectrum(seg, std::move(spectrum), capture_rate);
        result.segments.push_back(std::move(seg));
        // Moves from 0.9 to 1.0 over the segments; after the second of four it reports 0.95.
        hooks.report("deconvolving", 0.9 + 0.1 * static_cast<double>(s + 1) / count);
    }
    // Passed on as received, in samples at the output rate, while `sample_rate` is that of the
    // capture.
    result.segment_starts = starts;
    return result;
}

// ---- capture-only ------------------------------------------------------------------------

std::uint64_t capture_only_sweep_length(const CaptureOnlyRequest& p, std::uint32_t sr) {
    // Equal rates return the length untouched by rounding. Otherwise 88200 samples at 44.1 kHz
    // become 96000 at 48 kHz.
    if (sr == p.sweep_sample_rate) return p.sweep_length_samples;
    return round_u(static_cast<double>(p.sweep_length_samples) * static_cast<double>(sr) /
                   static_cast<double>(p.sweep_sample_rate));
}

// Analyses a sweep that something else played, so there is no loopback and the result carries no
// timing reference. The main response comes from the mean of the channels, or from the mono
// recording when no channels were kept.
SweepResult analyse_capture_only(const CaptureOnlyCapture& capture, const CaptureOnlyRequest& p,
                                 const AnalysisHooks& hooks) {
    auto lg = log();
    const std::uint32_t sr = capture.capture_rate;
    const std::uint64_t ls = capture_only_sweep_length(p, sr);
    const std::vector<double> analysed = capture.channels.empty() ? capture.mono : channel_mean(capture.channels);
    if (analysed.empty()) throw SweepError("No audio captured — is the head unit playing the sweep?");
    hooks.check();

    hooks.report("deconvolving", 0.8);
    // One filter serves the mean and every channel, as they share rate and sweep.
    const dsp::Kernel inverse(LogSweepGen::generate_inverse_filter(ls, p.start_freq, p.end_freq, sr));
    const std::vector<double> h = deconvolve(analysed, inverse);
    const std::size_t peak = peak_index(h);
    const std::size_t w0 = window_start_before(peak);
    SweepResult result;
    result.impulse_response = extract_window(h, w0, kIrWindow);
    result.thd = compute_thd(h, peak, ls, sr, p.start_freq, p.end_freq);
    hooks.report("analyzing", 0.95);
    Spectrum spectrum = compute_spectrum(result.impulse_response, sr);

    // The channels are cut at the window of the mean, so their arrival times can be compared.
    // Empty or failing channels are left out, and later ones move up in the result.
    for (std::size_t i = 0; i < capture.channels.size(); ++i) {
        if (capture.channels[i].empty()) continue;
        std::string why;
        auto c = channel_result(capture.channels[i], inverse, w0, ls, sr, p.start_freq, p.end_freq, why);
        if (!c) {
            lg->error("[Capture] Channel {} deconvolution failed: {}", i, why);
            continue;
        }
        result.channels.push_back(std::move(*c));
    }
    set_spectrum(result, std::move(spectrum), sr);
    return result;
}

// ---- head-unit sequence ------------------------------------------------------------------

SweepSequenceResult analyse_oem_cycles(const OemAnalysis& a, std::vector<OemCycleRecording>& cycles,
                                       const AnalysisHooks& hooks, const dsp::Kernel* inverse) {
    // Holds the filter when the caller gives none, and has to live as long as the loop uses the
    // pointer. A filter passed in must have been made for the sweep length, frequencies and rate
    // in `a`.
    std::optional<dsp::Kernel> own_inverse;
    if (!inverse) {
        own_inverse.emplace(
            LogSweepGen::generate_inverse_filter(a.sweep_length, a.start_freq, a.end_freq, a.sample_rate));
        inverse = &*own_inverse;
    }
    const auto reference_offset = static_cast<double>(round_u(0.1 * a.sample_rate));
    SweepSequenceResult result;
    result.sample_rate = a.sample_rate;
    const std::size_t n = cycles.size();
    std::optional<std::int64_t> a0;
    for (std::size_t k = 0; k < n; ++k) {
        hooks.check();
        hooks.report("deconvolving", std::min(1.0, static_cast<double>(k) / static_cast<double>(n)));
        const std::vector<double> x(cycles[k].samples.begin(), cycles[k].samples.end());
        // Frees each recording once it is copied, to limit memory use. The caller's cycles have no
        // samples left afterwards.
        cycles[k].samples = {};
        const std::vector<double> h = deconvolve(x, *inverse);
        const std::size_t peak = peak_index(h);
        const std::size_t w = window_start_before(peak);
        SweepResult seg;
        seg.impulse_response = extract_window(h, w, kIrWindow);

        double top = 0.0;
        for (double v : seg.impulse_response) top = std::max(top, std::fabs(v));
        double noise = 0.0;
        for (std::size_t i = kSnrTailStart; i < kIrWindow; ++i)
            noise += seg.impulse_response[i] * seg.impulse_response[i];
        noise /= static_cast<double>(kIrWindow - kSnrTailStart);
        // Peak over tail RMS in dB, rounded to a tenth: a ratio of 20 is 26.02 dB and gives 26.0.
        // The two special cases avoid the logarithm of 0 and a division by 0. The limit is tested
        // on the rounded value, so 24.96 counts as 25.0 and passes.
        const double snr = top <= 0.0 ? 0.0
                           : noise == 0.0
                               ? 99.0
                               : audio_compute::round_half_away(200.0 * std::log10(top / std::sqrt(noise))) / 10.0;
        // The flag lists may be shorter than the cycles; a missing entry counts as false.
        const bool reference = k < a.reference_segments.size() && a.reference_segments[k];
        const bool subwoofer = k < a.subwoofer_segments.size() && a.subwoofer_segments[k];
        // A subwoofer target passes from 12 dB, but a subwoofer cycle that is also a reference has
        // to reach 25 dB. One cycle below its limit fails the whole sequence.
        const double limit = subwoofer && !reference ? 12.0 : 25.0;
        if (snr < limit) throw SweepError(oem_low_snr_error(reference, k + 1, snr));

        // Every segment's reference lies on the nominal cycle grid counted from the first.
        const std::int64_t ak = static_cast<std::int64_t>(cycles[k].start + w);
        if (!a0) a0 = ak;
        // Multiplying the slot difference by the cycle length, which may be fractional, avoids
        // adding up rounding errors and allows for skipped slots. Two slots of 48000.5 samples, a
        // first window at 5000, an offset of 4800 and this window at 101013 give 96001 + 5000 +
        // 4800 - 101013 = 4788, so this cycle came 12 samples late.
        const double i =
            audio_compute::round_half_away(static_cast<double>(cycles[k].slot - cycles[0].slot) * a.cycle_length +
                                           static_cast<double>(*a0) + reference_offset - static_cast<double>(ak));
        // Drift is tolerated as long as the impulse still falls inside the window; NaN is refused
        // too.
        if (!(i >= 0.0) || i >= static_cast<double>(kIrWindow))
            throw SweepError(fmt::format("OEM clock drift exceeded the timing window at cycle {}", k + 1));
        std::vector<double> ref(kIrWindow, 0.0);
        ref[static_cast<std::size_t>(i)] = 1.0;
        seg.loopback_impulse = std::move(ref);

        Spectrum spectrum = compute_spectrum(seg.impulse_response, a.sample_rate);
        if (auto level = stimulus_reference_db(a.sweep_length, a.sample_rate, kIrWindow, a.start_freq, a.end_freq))
            apply_stimulus_reference(spectrum.magnitude, *level);
        seg.thd = compute_thd(h, peak, a.sweep_length, a.sample_rate, a.start_freq, a.end_freq);
        set_spectrum(seg, std::move(spectrum), a.sample_rate);
        result.segments.push_back(std::move(seg));
        // Nominal starts on the program's own cycle grid, not measured positions; the measured
        // deviation is in the impulse placed above.
        result.segment_starts.push_back((cycles[k].slot - cycles[0].slot) * a.program_cycle_length);
    }
    return result;
}

// The cycle number is expected to count from 1. Only the text for a reference cycle begins with
// the bracketed tag.
std::string oem_low_snr_error(bool reference, std::uint64_t cycle, double snr_db) {
    if (reference)
        return fmt::format("[oem-reference-snr] OEM reference cycle {} SNR too low ({:.1f} dB)", cycle, snr_db);
    return fmt::format("OEM target cycle {} SNR too low ({:.1f} dB)", cycle, snr_db);
}

}  // namespace zuno::sweep_engine
