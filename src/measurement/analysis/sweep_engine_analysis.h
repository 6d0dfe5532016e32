#pragma once

// The analysis half of each measurement run: what was recorded and what was
// asked for in, the record out. Nothing here touches a device, a window or
// a clock; the runs in sweep_engine_*.cpp do the playing and recording and
// hand their captures to these functions. Progress and cancellation reach
// the analysis through `AnalysisHooks`, so tests call it without any I/O.

#include "measurement/analysis/sweep_engine_records.h"
#include "measurement/analysis/sweep_requests.h"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace zuno::sweep_engine {

inline constexpr const char* kSweepCancelled = "Sweep cancelled";
inline constexpr const char* kCaptureCancelled = "Capture cancelled";
inline constexpr const char* kNoSweepAudio = "No audio captured during sweep";

// How an analysis reports progress and learns that it should stop; both are
// optional (an analysis without hooks runs to the end silently).
struct AnalysisHooks {
    std::function<void(const std::string& stage, double progress)> progress;
    std::function<bool()> cancelled;
    std::string cancelled_message = kSweepCancelled;

    void report(const std::string& stage, double value) const {
        if (progress) progress(stage, value);
    }
    // Throws SweepError(cancelled_message) once the run was cancelled.
    void check() const;
};

// Throws SweepError when a recording of `captured` samples cannot hold the
// whole sweep of `sweep_length` samples (its deconvolution would be wrong).
void require_full_sweep(std::size_t captured, std::uint64_t sweep_length, const std::string& what);

// Inverse filters by (f1, f2, length, rate), each made once per analysis.
class InverseFilters {
public:
    // The filter with its spectrum kept for every recording it deconvolves.
    const dsp::Kernel& get(double f1, double f2, std::uint64_t length, std::uint32_t sample_rate);

private:
    std::map<std::tuple<double, double, std::uint64_t, std::uint32_t>, std::unique_ptr<dsp::Kernel>> filters_;
};

// ---- single sweep --------------------------------------------------------------------

// One averaging run as recorded: the analysed signal (the mono mix, or the
// mean of the microphone channels), each microphone channel, the loopback
// channel when one was selected, and the rates the devices ran at.
struct SweepCapture {
    std::vector<double> mic;
    std::vector<std::vector<double>> channels;
    std::optional<std::vector<double>> loopback;
    std::uint32_t capture_rate = 48000;
    std::uint32_t output_rate = 48000;
};

// Folds the runs of one sweep measurement as they arrive (each run is
// deconvolved when added and its recording dropped), then builds the record:
// runs after the first are moved onto run 0's time base by their loopback
// peak (else their microphone peak) and averaged; the window sits on the
// loopback peak when there is one; spectrum with the stimulus reference,
// distortion, per-channel results (single runs only), loopback window and
// coherence (two runs or more).
class SweepAnalysis {
public:
    SweepAnalysis(const SweepRequest& request, std::uint32_t runs);
    ~SweepAnalysis();  // waits for a preparation still running
    SweepAnalysis(const SweepAnalysis&) = delete;
    SweepAnalysis& operator=(const SweepAnalysis&) = delete;
    // Once the devices run (their rates known) and while the sweep plays:
    // makes the inverse filter, its spectrum at the transform size the
    // recording will most likely need, the transform plans and the stimulus
    // reference, on a thread
    // of its own, so the analysis after the capture starts warm. Only the
    // first call prepares; anything it did not make, add() makes.
    void prepare(std::uint32_t output_rate, std::uint32_t capture_rate);
    // Throws SweepError for an empty or too short recording or a failed transform.
    void add(SweepCapture run);
    SweepResult finish(const AnalysisHooks& hooks = {});

private:
    struct Coherence {
        std::vector<double> re, im, pow;
        std::size_t runs = 0;
        std::optional<std::size_t> window_start;
        void add(const std::vector<double>& ir);
    };

    SweepRequest request_;
    std::uint32_t runs_;
    bool averaging_;
    std::uint32_t added_ = 0;
    InverseFilters inverses_;  // touched by the preparation until prepared_ is done
    std::future<void> prepared_;
    const dsp::Kernel* inverse_ = nullptr;
    std::uint32_t capture_rate_ = 0;
    std::uint64_t inverse_length_ = 0;
    std::optional<std::vector<double>> summed_;
    std::vector<std::vector<double>> channels_;    // the last run's
    std::optional<std::vector<double>> loopback_;  // the last run's
    std::optional<std::size_t> first_loopback_peak_;
    std::size_t first_mic_peak_ = 0;
    std::optional<std::vector<double>> first_loopback_ir_;
    Coherence coherence_;
};

// All runs at once (max(averages, 1) of them).
SweepResult analyse_sweep(std::vector<SweepCapture> runs, const SweepRequest& request, const AnalysisHooks& hooks = {});

// ---- sweep sequence -------------------------------------------------------------------

// One continuous recording of a sweep sequence: the analysed signal, the
// loopback channel when one was selected, where the generator started each
// segment (output samples), where each segment was released in the capture
// (capture samples) and the two rates.
struct SequenceCapture {
    std::vector<double> mic;
    std::optional<std::vector<double>> loopback;
    std::vector<std::uint64_t> segment_starts;
    std::vector<std::uint64_t> release_positions;
    std::uint32_t capture_rate = 48000;
    std::uint32_t output_rate = 48000;
};

// Cuts each segment out and analyses it; a segment without a loopback gets a
// synthetic reference on the generator's segment grid.
SweepSequenceResult analyse_sweep_sequence(const SequenceCapture& capture, const SweepSequenceRequest& request,
                                           const AnalysisHooks& hooks = {});

// ---- capture-only ------------------------------------------------------------------------

// The sweep length at the capture rate for a request counted at its own rate.
std::uint64_t capture_only_sweep_length(const CaptureOnlyRequest& request, std::uint32_t capture_rate);

// The recording from the sweep's start to one second past its end: the
// mono mix and each listed microphone channel.
struct CaptureOnlyCapture {
    std::vector<double> mono;
    std::vector<std::vector<double>> channels;
    std::uint32_t capture_rate = 48000;
};

// Analyses the cut like a single sweep (no loopback, no coherence).
SweepResult analyse_capture_only(const CaptureOnlyCapture& capture, const CaptureOnlyRequest& request,
                                 const AnalysisHooks& hooks = {});

// ---- head-unit sequence ------------------------------------------------------------------

// Each cycle's samples (from a quarter second before its sweep), their
// absolute capture start and cycle slot.
struct OemCycleRecording {
    std::vector<float> samples;
    std::uint64_t start = 0;
    std::uint64_t slot = 0;
};
struct OemAnalysis {
    std::uint32_t sample_rate = 48000;
    std::uint64_t sweep_length = 0;          // at the capture rate
    double cycle_length = 0.0;               // at the capture rate
    std::uint64_t program_cycle_length = 0;  // in the program file
    double start_freq = 20.0;
    double end_freq = 20000.0;
    std::vector<bool> reference_segments;
    std::vector<bool> subwoofer_segments;
};

// Deconvolution, SNR gate, a reference impulse on the cycle grid, spectrum
// and distortion of every recorded cycle (their samples are released as
// they are used). `inverse` may carry the inverse filter already made for
// the sweep. Throws SweepError.
SweepSequenceResult analyse_oem_cycles(const OemAnalysis& analysis, std::vector<OemCycleRecording>& cycles,
                                       const AnalysisHooks& hooks = {}, const dsp::Kernel* inverse = nullptr);
std::string oem_low_snr_error(bool reference, std::uint64_t cycle, double snr_db);

// ---- shared -----------------------------------------------------------------------------

// Sweep length played at `output_rate` for a length counted at 48 kHz.
std::uint64_t played_length(std::uint64_t length_samples, std::uint32_t output_rate);
// Inverse-filter length at the capture rate for `played` output samples.
std::uint64_t inverse_length(std::uint64_t played, std::uint32_t output_rate, std::uint32_t capture_rate);

// A microphone channel's result on the measurement's shared window start
// (one time base for all channels), with its own distortion. Nothing when
// its deconvolution fails; `error` then holds why. Spectrum failures throw.
std::optional<ChannelResult> channel_result(const std::vector<double>& signal, const dsp::Kernel& inverse,
                                            std::size_t window_start, std::uint64_t sweep_length,
                                            std::uint32_t sample_rate, double f1, double f2, std::string& error);

// Moves a spectrum into a result with its rate and bin count.
void set_spectrum(SweepResult& result, Spectrum&& spectrum, std::uint32_t sample_rate);

// Sample-by-sample mean of the channel recordings over the shortest one.
std::vector<double> channel_mean(const std::vector<std::vector<double>>& channels);

}  // namespace zuno::sweep_engine
