// The head-unit sweep sequence: while the car's head unit plays the sweep
// program, find each cycle's sync marker on a grid of cycle slots, record
// the sweep after it, hand the output switch to the front end, and finally
// analyse every recorded cycle on one time reference built from the grid.

#include "analysis/common.h"
#include "measurement/analysis/sweep_engine_marker.h"
#include "measurement/sweep/sweep_engine.h"
#include "measurement/sweep/sweep_engine_run_support.h"
#include "measurement/sweep/sweep_events.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zuno::sweep_engine {

using namespace std::chrono_literals;

namespace {

// Lowest confidence that may set or move the grid anchor; exactly 0.15 is enough. Weaker
// detections are refused until an anchor exists.
constexpr double kAnchorConfidence = 0.15;
// Seconds. This is both the shortest limit for the output-switch wait and the duration above which
// a finished switch is logged as slow.
constexpr double kNominalSwitchS = 8.0;

// Signed, because a grid position minus the search margin can fall below zero near the start of
// the capture.
std::int64_t round_i(double x) { return static_cast<std::int64_t>(std::llround(x)); }
std::uint64_t round_u(double x) { return audio_compute::saturating_u64(audio_compute::round_half_away(x)); }

// One recorded cycle waiting for the analysis.
struct PendingOemSegment {
    // Narrowed from the double samples of the capture. start is the absolute index of the first
    // one, which lies in the pre-roll before the sweep.
    std::vector<float> samples;
    std::uint64_t start = 0;
};

// Search figures for the current slot, used for log text and not for decisions. They are reset
// whenever the slot is left.
struct SlotStats {
    std::uint64_t runs = 0;
    std::uint64_t widest = 0;
    double best_raw = 0.0;
    double best_gated = 0.0;
    double best_accepted = 0.0;
};

// A marker offered by judge() that take() may still refuse. bypassed means the envelope gate had
// turned it down and its place on the grid let it through.
struct Detection {
    std::uint64_t position = 0;  // absolute
    double confidence = 0.0;
    std::size_t band = 0;
    bool bypassed = false;
};

// Runs one sequence over a single uninterrupted capture. For each cycle find_marker() yields an
// absolute marker position and record() copies the sweep after it, then waits for the output
// switch. A strong marker becomes the anchor, and later ones are expected at anchor + slots passed
// * c_. Slots that go by unused are paid for from a limited number of spare cycles. The object
// keeps references to the constructor's arguments, so these must outlive it.
class OemRun {
public:
    OemRun(const SweepReporter& report, MeasurementPorts& ports, const std::atomic<bool>& cancel,
           std::atomic<bool>& advance, const OemSweepSequenceRequest& p, OemTimings timings)
        : report_(report),
          ports_(ports),
          clock_(ports.clock()),
          cancel_(cancel),
          advance_(advance),
          p_(p),
          timings_(timings),
          log_(engine_log()),
          mic_channels_(mic_channels_of(p.mics)) {}

    // The request is checked before the device starts, while derive() has to come after, since its
    // lengths depend on the actual capture rate. If derive() throws, capture_running_ is still
    // true and run_oem_sweep_sequence() stops the device.
    SweepSequenceResult run() {
        validate();
        // Drops an acknowledgement left over from before this run, which would otherwise end the
        // first switch wait at once.
        advance_.store(false);
        report_.stage("preparing", 0.0);
        sr_ = start_measurement_capture(ports_, p_.input_device);
        capture_running_ = true;
        clock_.sleep_for(250ms);
        derive();
        started_ = clock_.now();
        std::optional<std::string> failure;
        try {
            for (std::uint32_t c = 0; c < p_.count; ++c) cycle(c);
        } catch (const std::exception& e) {
            // Only the text is kept, so that the capture can be stopped before the failure is
            // thrown again below.
            failure = e.what();
        }
        // The capture is stopped whether the cycles succeeded or not.
        if (capture_running_) {
            ports_.capture([](CaptureOps& cap) {
                cap.set_capture_mode(false);
                cap.stop();
            });
            capture_running_ = false;
        }
        if (failure) throw SweepError(*failure);
        return analyse();
    }

    bool capture_running() const { return capture_running_; }

private:
    // Each cycle needs its own reference and subwoofer entry, and a cycle must be longer than the
    // sweep it contains.
    void validate() const {
        if (p_.count == 0 || p_.reference_segments.size() != p_.count || p_.subwoofer_segments.size() != p_.count)
            throw SweepError("OEM sequence shape mismatch");
        if (p_.sweep_sample_rate == 0 || p_.sweep_length_samples < 2 ||
            p_.cycle_length_samples <= p_.sweep_length_samples)
            throw SweepError("OEM sequence timing is invalid");
    }

    // Converts the program's lengths from its own sample rate to the capture rate. A 240000-sample
    // sweep made for 48000 Hz and captured at 44100 Hz gives q = 0.91875 and ls_ = 220500.
    void derive() {
        const double sr = sr_;
        const double q = sr / static_cast<double>(p_.sweep_sample_rate);
        ls_ = round_u(q * static_cast<double>(p_.sweep_length_samples));
        // Kept fractional on purpose: a rounded cycle length would add its error again for each
        // slot counted from the anchor.
        c_ = q * static_cast<double>(p_.cycle_length_samples);
        tc_ = sr_ ? c_ / sr : 0.0;
        templates_.emplace(oem_sync_markers(sr_));
        m_ = templates_->templates()[0].size();
        // Half-width of the search around an expected marker: 0.4 s, or just over half a template
        // if that is longer.
        margin_ = std::max<std::uint64_t>(round_u(0.4 * sr), m_ / 2 + 1);
        post_ = round_u(0.9 * sr);
        // Overlap kept with audio already scanned, so a marker that was incomplete at the end of
        // one search is whole in the next.
        rescan_ = post_ + m_;
        min_input_ = m_ + post_;
        tolerance_ = round_u(0.03 * sr);
        half_ = round_u(0.5 * sr);
        pre_roll_ = round_u(0.25 * sr);
        reference_offset_ = round_u(0.1 * sr);
        // An unset value means 3 spare cycles; an explicit 0 is kept and allows none.
        allowance_ = p_.spare_cycles.value_or(3);
        // Seconds allowed for finding the first anchor. With 3 spares, 10 s cycles give the 60 s
        // minimum and 25 s cycles give 75 s.
        tf_ = std::max(tc_ * allowance_, 60.0);
        inverse_ =
            std::make_unique<dsp::Kernel>(LogSweepGen::generate_inverse_filter(ls_, p_.start_freq, p_.end_freq, sr_));
    }

    double elapsed() { return std::chrono::duration<double>(clock_.now() - started_).count(); }
    void check_cancel() const {
        if (cancel_.load()) throw SweepError(kCaptureCancelled);
    }

    // Fails when the captured end has not moved for the stall limit: a
    // device that stopped delivering (unplugged, server gone) would
    // otherwise keep the run waiting until the user cancels.
    void watch_progress(std::uint64_t end) {
        // The first call only stores a starting point. Waiting for the output switch does not call
        // this, but the next call then sees a larger end and restarts the stall timer.
        const auto now = clock_.now();
        if (!last_end_ || end > *last_end_) {
            last_end_ = end;
            last_growth_ = now;
            return;
        }
        if (now - last_growth_ >= timings_.stall_limit) {
            throw SweepError(
                fmt::format("Audio capture stopped delivering samples during the OEM sequence "
                            "(nothing new for {} s)",
                            std::chrono::duration<double>(timings_.stall_limit).count()));
        }
    }

    void reset_stats() { stats_ = {}; }

    std::string cycle_label(std::uint32_t c) const { return fmt::format("{}/{}", c + 1, p_.count); }

    void cycle(std::uint32_t c) {
        const std::uint64_t taken = find_marker(c);
        record(c, taken);
    }

    // Each pass reads the captured range, picks a window, searches it if there is new audio and
    // then decides. It ends with an accepted marker, a position computed from the grid, or an
    // exception.
    std::uint64_t find_marker(std::uint32_t c) {
        while (true) {
            check_cancel();
            std::uint64_t o = 0, e = 0;
            ports_.capture([&](CaptureOps& cap) { std::tie(o, e) = cap.captured_range(); });
            watch_progress(e);

            double expected = 0.0;
            std::uint64_t start = 0, end = e;
            bool complete = false;
            if (anchor_) {
                // With the anchor at 100000 in slot 1 and a cycle of 480000 samples, slot 3 is
                // expected at 2 * 480000 + 100000 = 1060000.
                expected = static_cast<double>(slot_ - anchor_slot_) * c_ + static_cast<double>(*anchor_);
                // A marker due over half a second before the switch was acknowledged belongs to a
                // sweep that began too early for the new output. At 48000 Hz with the
                // acknowledgement at 1000000, one due at 960000 is skipped and one due at 980000
                // is kept.
                if (ack_ && spares_used_ < allowance_ && expected < static_cast<double>(*ack_) - half_) {
                    ++spares_used_;
                    log_->warn(
                        "[OEMSeq] marker {} in slot {} was due at {} while the output switch was still in progress "
                        "(ack "
                        "at {}) - skipping the slot ({}/{} spare cycles used)",
                        cycle_label(c), slot_, round_i(expected), *ack_, spares_used_, allowance_);
                    ++slot_;
                    reset_stats();
                    // Goes on without sleeping, so several overdue slots can be skipped in a row.
                    continue;
                }
                const std::int64_t centre = round_i(expected);
                // Computed in signed numbers so that an early centre cannot wrap around. The
                // window also never starts before the oldest sample still held.
                start = static_cast<std::uint64_t>(std::max<std::int64_t>(
                    {centre - static_cast<std::int64_t>(margin_), static_cast<std::int64_t>(o), 0}));
                const std::uint64_t full_end =
                    static_cast<std::uint64_t>(std::max<std::int64_t>(centre, 0)) + margin_ + post_;
                // True once all the audio this slot can offer has arrived. Until then a miss only
                // means waiting longer.
                complete = e >= full_end;
                end = std::min(full_end, e);
            } else {
                // Without an anchor there is no expected position, so at most the last 3 s are
                // searched, and nothing from more than half a second before the last switch
                // acknowledgement.
                start = o;
                const std::uint64_t back = round_u(3.0 * sr_);
                if (e >= back) start = std::max(start, e - back);
                if (ack_ && *ack_ >= half_) start = std::max(start, *ack_ - half_);
                // Here giving up depends on time since the start of the run, as there is no slot
                // window to fill.
                complete = elapsed() >= tf_;
            }
            // Skips audio that was already scanned without result, except for the overlap. With
            // rescan_ at 50000 and a scan up to 200000, the search starts no earlier than 150000.
            if (last_scanned_end_ >= rescan_) start = std::max(start, last_scanned_end_ - rescan_);
            std::vector<double> input;
            // If nothing new has arrived the input stays empty and the detector is not run, but
            // the checks for giving up below still apply.
            if (start < end && end > last_searched_end_)
                input =
                    ports_.capture([&](CaptureOps& cap) { return captured_mix_range(cap, mic_channels_, start, end); });
            stats_.widest = std::max<std::uint64_t>(stats_.widest, input.size());

            std::optional<Detection> detection;
            if (input.size() >= min_input_) {
                ++stats_.runs;
                last_searched_end_ = end;
                const OemMarkerDetection d = detect_oem_sync_marker_probed(input, *templates_);
                stats_.best_raw = std::max(stats_.best_raw, d.raw_confidence);
                stats_.best_gated = std::max(stats_.best_gated, d.gated_found ? d.gated_confidence : 0.0);
                detection = judge(c, d, start, expected);
                // Moves on only when judge() offered nothing. After a weak detection refused by
                // take() the same audio stays within reach of the next search.
                if (!detection) last_scanned_end_ = std::max(last_scanned_end_, end);
            }
            if (detection) {
                if (auto p = take(c, *detection)) return *p;
            }
            if (complete) {
                if (!anchor_) {
                    // Tells a marker that was heard too faintly apart from one that was not heard
                    // at all, because the user can act on the first.
                    if (weak_ > 0)
                        throw SweepError(fmt::format(
                            "No trustworthy OEM sync marker for cycle {} in {} s - {} detection(s) were too weak to "
                            "rely "
                            "on (needed confidence >= {:.2f}). Raise the playback level or reduce background noise.",
                            c + 1, tf_, weak_, kAnchorConfidence));
                    throw SweepError(fmt::format("No OEM sync marker detected for cycle {}", c + 1));
                }
                // Comes before the grid fallback, so once the spare cycles are used up a missed
                // marker ends the run even in a slot close to the anchor.
                if (spares_used_ >= allowance_)
                    throw SweepError(fmt::format("No OEM sync marker detected for cycle {}", c + 1));
                // The grid may stand in for a missing marker up to two slots past the anchor. With
                // the anchor in slot 4, slots 5 and 6 can be filled in; from slot 7 on a miss
                // costs a spare cycle instead.
                if (slot_ <= anchor_slot_ + 2) {
                    const std::uint64_t grid =
                        round_u(static_cast<double>(slot_ - anchor_slot_) * c_ + static_cast<double>(*anchor_));
                    log_->info(
                        "[OEMSeq] marker {} NOT detectable in slot {} (detector ran {}x, raw confidence {:.3f}, best "
                        "gated-out {:.3f}) - using the anchored grid position {} ({} slot(s) after the anchor)",
                        cycle_label(c), slot_, stats_.runs, stats_.best_raw, stats_.best_gated, grid,
                        slot_ - anchor_slot_);
                    return grid;
                }
                ++spares_used_;
                log_->warn(
                    "[OEMSeq] no marker in slot {} for cycle {}; advancing one cycle ({}/{} spare cycles used) "
                    "[detector "
                    "ran {}x, widest window {} of {} needed samples, raw confidence {:.3f}, best gated-out {:.3f}]",
                    slot_, cycle_label(c), spares_used_, allowance_, stats_.runs, stats_.widest, min_input_,
                    stats_.best_raw, stats_.best_gated);
                reset_stats();
                ++slot_;
                continue;
            }
            report_.stage("waiting-for-sync", std::min(static_cast<double>(c) / p_.count, 0.95));
            clock_.sleep_for(100ms);
        }
    }

    // What a detector result offers: an accepted marker, or a gated-out one
    // that lies on the grid (only once a grid exists).
    std::optional<Detection> judge(std::uint32_t c, const OemMarkerDetection& d, std::uint64_t start, double expected) {
        if (d.found) return Detection{start + d.position, d.confidence, d.band, false};
        if (!d.gated_found || !anchor_) return std::nullopt;
        const double offset = static_cast<double>(start + d.gated_position) - expected;
        const double offset_ms = offset * 1000.0 / sr_;
        // The tolerance is 30 ms either way, 1440 samples at 48000 Hz. An offset of 960 samples
        // (20 ms) is accepted, one of 1920 (40 ms) is not.
        if (std::fabs(offset) <= static_cast<double>(tolerance_)) {
            log_->info(
                "[OEMSeq] marker {} in slot {} accepted ON-GRID despite the envelope gate (confidence={:.3f}, band={}, "
                "{:+.1f} ms off the grid) - filled-in marker gaps, position still on the grid",
                cycle_label(c), slot_, d.gated_confidence, d.gated_band, offset_ms);
            return Detection{start + d.gated_position, d.gated_confidence, d.gated_band, true};
        }
        log_->warn(
            "[OEMSeq] marker {} in slot {} rejected by the envelope gate AND {} ms off the grid (confidence={:.3f}, "
            "limit {} ms) - not trusting the position",
            cycle_label(c), slot_, round_i(offset_ms), d.gated_confidence,
            round_i(static_cast<double>(tolerance_) * 1000.0 / sr_));
        return std::nullopt;
    }

    // Decides whether a detection is used and whether it also moves the anchor. An empty result
    // sends find_marker() on to its checks for giving up.
    std::optional<std::uint64_t> take(std::uint32_t c, const Detection& d) {
        stats_.best_accepted = std::max(stats_.best_accepted, d.confidence);
        const char* suffix = "";
        if (d.confidence >= kAnchorConfidence && !d.bypassed) {
            if (!anchor_) {
                // The cycles that went by before the first marker count as used.
                const double gone = tc_ > 0 ? std::floor(elapsed() / tc_) : 0.0;
                // With 10 s cycles and a first marker after 25 s, two spare cycles are charged.
                // The sum stops at the largest value, since wrapping around would make spares look
                // unused.
                const std::uint64_t add = audio_compute::saturating_u64(gone);
                spares_used_ = add > std::numeric_limits<std::uint64_t>::max() - spares_used_
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : spares_used_ + add;
            }
            // Each strong marker that passed the gate replaces the anchor, so a small error in the
            // cycle length is not carried across the whole sequence.
            anchor_ = d.position;
            anchor_slot_ = slot_;
        } else if (d.confidence >= kAnchorConfidence) {
            // Good enough to record from, but it was accepted because of the grid, so it must not
            // redefine that grid.
            suffix = " [gate bypassed, did NOT re-anchor]";
        } else if (!anchor_) {
            ++weak_;
            log_->warn(
                "[OEMSeq] rejected a weak detection for cycle {} at {} (confidence={:.3f} < {:.2f}, band={}) - no "
                "trusted grid yet, so it must not define one",
                cycle_label(c), d.position, d.confidence, kAnchorConfidence, d.band);
            return std::nullopt;
        } else {
            // A weak marker is usable here because the search window around the expected position
            // already limits where it can lie.
            suffix = d.bypassed ? " [gate bypassed, did NOT re-anchor]" : " [weak but on-grid]";
        }
        log_->info("[OEMSeq] marker {} at {} (slot {}), confidence={:.3f}, band={}{}", cycle_label(c), d.position,
                   slot_, d.confidence, d.band, suffix);
        return d.position;
    }

    // Waits until the sweep after marker p is fully captured, copies it out and, except after the
    // last cycle, waits for the front end to confirm the output switch.
    void record(std::uint32_t c, std::uint64_t p) {
        reset_stats();
        // Stored in step with pending_, since analyse() pairs the two lists by index.
        slots_.push_back(slot_);
        ++slot_;
        // One second lies between marker and sweep, and recording goes on for one second after it.
        const std::uint64_t sweep_start = p + sr_;
        const std::uint64_t v = sweep_start + ls_ + sr_;
        while (true) {
            const std::uint64_t e = ports_.capture([](CaptureOps& cap) { return cap.captured_range().second; });
            if (e >= v) break;
            watch_progress(e);
            const double got = e > sweep_start ? static_cast<double>(e - sweep_start) : 0.0;
            // The finished cycles plus the current fraction: halfway through the second of four
            // cycles this is (0.5 + 1) / 4 = 0.375.
            report_.stage("capturing",
                          (std::min(1.0, got / static_cast<double>(sr_ + ls_)) + c) / static_cast<double>(p_.count));
            check_cancel();
            clock_.sleep_for(50ms);
        }
        const std::uint64_t from = sweep_start > pre_roll_ ? sweep_start - pre_roll_ : 0;
        std::vector<double> copy;
        ports_.capture([&](CaptureOps& cap) {
            copy = captured_mix_range(cap, mic_channels_, from, v);
            // Must follow the copy. It drops everything up to the end of this recording, so the
            // next search cannot find this marker again.
            cap.discard_before(v);
        });
        if (copy.empty()) throw SweepError(fmt::format("OEM cycle {} captured no microphone samples", c + 1));
        PendingOemSegment seg;
        seg.samples.assign(copy.begin(), copy.end());
        seg.start = from;
        pending_.push_back(std::move(seg));
        report_.segment_done(c, p_.count);

        if (c + 1 < p_.count) {
            const double left = allowance_ > spares_used_ ? static_cast<double>(allowance_ - spares_used_) : 0.0;
            // Seconds the switch may take: the spare cycles left times the cycle time, but at
            // least 8. Two spares of 10 s allow 20 s, none left allows 8 s.
            const double limit = std::max(left * tc_, kNominalSwitchS);
            const auto wait_start = clock_.now();
            while (true) {
                check_cancel();
                // Reads and clears the flag in one step, so an acknowledgement serves a single
                // cycle.
                if (advance_.exchange(false)) {
                    const double waited = std::chrono::duration<double>(clock_.now() - wait_start).count();
                    log_->info("[OEMSeq] output switch ack after {:.3f} s (cycle {})", waited, cycle_label(c));
                    if (waited > kNominalSwitchS)
                        log_->warn(
                            "[OEMSeq] output switch took {:.1f} s after cycle {} (over the {} s nominal) - the next "
                            "segment will land in a later cycle slot",
                            waited, cycle_label(c), kNominalSwitchS);
                    // The captured end when the acknowledgement is noticed. find_marker() uses it
                    // to skip slots and to limit its search.
                    ack_ = ports_.capture([](CaptureOps& cap) { return cap.captured_range().second; });
                    break;
                }
                if (std::chrono::duration<double>(clock_.now() - wait_start).count() >= limit)
                    throw SweepError(fmt::format("OEM output switch never finished: waited {} s after cycle {}", limit,
                                                 cycle_label(c)));
                clock_.sleep_for(20ms);
            }
        }
    }

    // Runs after the capture has stopped. It moves the recordings out of pending_ and passes each
    // one's slot along, so that skipped cycles still count in the timing.
    SweepSequenceResult analyse() {
        OemAnalysis a;
        a.sample_rate = sr_;
        a.sweep_length = ls_;
        a.cycle_length = c_;
        a.program_cycle_length = p_.cycle_length_samples;
        a.start_freq = p_.start_freq;
        a.end_freq = p_.end_freq;
        a.reference_segments = p_.reference_segments;
        a.subwoofer_segments = p_.subwoofer_segments;
        std::vector<OemCycleRecording> cycles(pending_.size());
        for (std::size_t k = 0; k < pending_.size(); ++k) {
            cycles[k].samples = std::move(pending_[k].samples);
            cycles[k].start = pending_[k].start;
            cycles[k].slot = slots_[k];
        }
        pending_.clear();
        AnalysisHooks hooks = run_hooks(report_, cancel_, kCaptureCancelled);
        SweepSequenceResult result = analyse_oem_cycles(a, cycles, hooks, inverse_.get());
        report_.stage("done", 1.0);
        return result;
    }

    const SweepReporter& report_;
    MeasurementPorts& ports_;
    MeasurementClock& clock_;
    const std::atomic<bool>& cancel_;
    std::atomic<bool>& advance_;
    const OemSweepSequenceRequest& p_;
    OemTimings timings_;
    std::shared_ptr<spdlog::logger> log_;
    std::vector<std::uint32_t> mic_channels_;

    std::uint32_t sr_ = 0;
    std::uint64_t ls_ = 0;
    double c_ = 0.0;
    double tc_ = 0.0;
    // Empty until derive() runs, because the templates are built for the capture rate.
    std::optional<MarkerTemplates> templates_;
    std::uint64_t m_ = 0, margin_ = 0, post_ = 0, rescan_ = 0, min_input_ = 0, tolerance_ = 0, half_ = 0, pre_roll_ = 0,
                  reference_offset_ = 0;
    std::uint64_t allowance_ = 3;
    double tf_ = 60.0;
    std::unique_ptr<dsp::Kernel> inverse_;  // with its spectrum, made once for all cycles
    MeasurementClock::time_point started_;
    bool capture_running_ = false;

    // Counts program cycles rather than recorded ones. It stays 0 until the first marker is taken,
    // then advances with each recording and each skipped or missed slot.
    std::uint64_t slot_ = 0;
    std::optional<std::uint64_t> anchor_;
    std::uint64_t anchor_slot_ = 0;
    std::uint64_t spares_used_ = 0;
    std::optional<std::uint64_t> ack_;
    // End of the last search whatever its result; it prevents searching again without new audio.
    // last_scanned_end_ moves only after searches that offered nothing and sets where the next one
    // may start.
    std::uint64_t last_searched_end_ = 0;
    std::uint64_t last_scanned_end_ = 0;
    // Counted only while there is no anchor, and used to choose the error text.
    std::uint64_t weak_ = 0;
    SlotStats stats_;
    std::vector<std::uint64_t> slots_;
    std::vector<PendingOemSegment> pending_;
    std::optional<std::uint64_t> last_end_;
    MeasurementClock::time_point last_growth_;
};

}  // namespace

// An empty channel list means the mono mix; otherwise the result is the mean of the listed
// channels over the same range.
std::vector<double> captured_mix_range(CaptureOps& capture, const std::vector<std::uint32_t>& channels,
                                       std::uint64_t start, std::uint64_t end) {
    if (channels.empty()) return capture.mono_range(start, end);
    std::vector<std::vector<double>> parts;
    for (auto ch : channels) parts.push_back(capture.channel_range(ch, start, end));
    return channel_mean(parts);
}

// The run object lives outside the try block so that the handler can still ask it whether the
// capture needs stopping.
HostResult<SweepSequenceResult> run_oem_sweep_sequence(AppHandle& app, MeasurementPorts& ports,
                                                       const std::atomic<bool>& cancel,
                                                       std::atomic<bool>& continue_flag,
                                                       const std::string& operation_id,
                                                       const OemSweepSequenceRequest& params, OemTimings timings) {
    const SweepReporter report = events_reporter(app, operation_id);
    OemRun run(report, ports, cancel, continue_flag, params, timings);
    try {
        return run.run();
    } catch (const std::exception& e) {
        if (run.capture_running()) {
            ports.try_with_capture([](CaptureOps& c) {
                c.set_capture_mode(false);
                c.stop();
            });
        }
        return HostResult<SweepSequenceResult>::fail(e.what());
    }
}

}  // namespace zuno::sweep_engine
