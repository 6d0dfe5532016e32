#pragma once

// The sweep engine: the four measurement runs (single sweep, sweep sequence,
// capture-only and head-unit sequence) over the capture manager and the
// signal generator, and the engine object the sweep lifecycle drives.
// The signal mathematics lives in sweep_engine_dsp.h, the distortion in
// sweep_engine_thd.h, the records and events in sweep_engine_records.h and
// the head-unit marker in sweep_engine_marker.h.

#include "measurement/sweep_engine_dsp.h"
#include "measurement/sweep_engine_ports.h"
#include "measurement/sweep_engine_records.h"
#include "measurement/sweep_lifecycle.h"
#include "shell/app_handle.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuno::sweep_engine {

// Each run takes the lifecycle's request and the operation id it reports
// under (stored first as the thread's operation id).

// The microphone channels and the loopback channel of a selection (absent: none).
std::vector<std::uint32_t> mic_channels_of(const std::optional<MicSelection>& mics);
std::optional<std::uint32_t> loopback_of(const std::optional<MicSelection>& mics);

// ---- single sweep --------------------------------------------------------------------

HostResult<SweepResult> run_sweep(AppHandle& app, MeasurementPorts& ports, const std::atomic<bool>& cancel,
                                  const std::string& operation_id, const SweepRequest& request);

// Stops playback and capture after a cancellation (each lock skipped when broken).
void cleanup(MeasurementPorts& ports);

// Sweep length played at `output_rate` for a length counted at 48 kHz.
std::uint64_t played_length(std::uint64_t length_samples, std::uint32_t output_rate);
// Inverse-filter length at the capture rate for `played` output samples.
std::uint64_t inverse_length(std::uint64_t played, std::uint32_t output_rate, std::uint32_t capture_rate);

// ---- sweep sequence (segment lengths in output samples) ----------------------------------

HostResult<SweepSequenceResult> run_sweep_sequence(AppHandle& app, MeasurementPorts& ports,
                                                   const std::atomic<bool>& cancel, std::atomic<bool>& continue_flag,
                                                   const std::string& operation_id,
                                                   const SweepSequenceRequest& request);

// ---- capture-only ----------------------------------------------------------------------------

HostResult<SweepResult> run_capture_only(AppHandle& app, MeasurementPorts& ports, const std::atomic<bool>& cancel,
                                         const std::string& operation_id, const CaptureOnlyRequest& request);

// ---- head-unit sequence ---------------------------------------------------------------------

// How long the head-unit sequence waits for new samples before it gives up
// on a capture that stopped delivering.
struct OemTimings {
    std::chrono::milliseconds stall_limit{10000};
};

HostResult<SweepSequenceResult> run_oem_sweep_sequence(AppHandle& app, MeasurementPorts& ports,
                                                       const std::atomic<bool>& cancel,
                                                       std::atomic<bool>& continue_flag,
                                                       const std::string& operation_id,
                                                       const OemSweepSequenceRequest& request, OemTimings timings = {});

// The analysis after the head-unit cycles were recorded: each cycle's
// samples (from a quarter second before its sweep), their absolute capture
// start and cycle slot; deconvolution, SNR gate, a reference impulse on the
// cycle grid, spectrum, distortion. Throws SweepError.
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
// `inverse` may carry the inverse filter already made for the sweep.
SweepSequenceResult analyse_oem_cycles(AppHandle& app, const std::atomic<bool>& cancel, const OemAnalysis& analysis,
                                       std::vector<OemCycleRecording>& cycles,
                                       const std::vector<double>* inverse = nullptr);

// The mean of the listed channels over [start, end) (absolute capture
// indexes), or the mono mix without channels.
std::vector<double> captured_mix_range(CaptureOps& capture, const std::vector<std::uint32_t>& channels,
                                       std::uint64_t start, std::uint64_t end);
std::string oem_low_snr_error(bool reference, std::uint64_t cycle, double snr_db);

// The engine that the sweep lifecycle drives: each measurement kind on the
// application's locked capture manager and generator.
std::shared_ptr<SweepEngine> make_engine();

}  // namespace zuno::sweep_engine
