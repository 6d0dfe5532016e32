#pragma once

// The sweep engine: the four measurement runs (single sweep, sweep sequence,
// capture-only and head-unit sequence) over the capture manager and the
// signal generator, and the engine object the sweep lifecycle drives.
// Each run records and hands its captures to the pure analysis in
// sweep_engine_analysis.h. The signal mathematics lives in sweep_engine_dsp.h, the distortion in
// sweep_engine_thd.h, the records and events in sweep_engine_records.h and
// the head-unit marker in sweep_engine_marker.h.

#include "measurement/analysis/sweep_engine_analysis.h"
#include "measurement/analysis/sweep_engine_dsp.h"
#include "measurement/analysis/sweep_engine_records.h"
#include "measurement/devices/sweep_engine_ports.h"
#include "measurement/operations/sweep_lifecycle.h"
#include "shell/app_handle.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuno::sweep_engine {

// Each run takes the lifecycle's request and the operation id it reports
// under: its progress and segments go to every window as events in an
// envelope with that id (sweep_events.h).

// The microphone channels and the loopback channel of a selection (absent: none).
std::vector<std::uint32_t> mic_channels_of(const std::optional<MicSelection>& mics);
std::optional<std::uint32_t> loopback_of(const std::optional<MicSelection>& mics);

// ---- single sweep --------------------------------------------------------------------

HostResult<SweepResult> run_sweep(AppHandle& app, MeasurementPorts& ports, const std::atomic<bool>& cancel,
                                  const std::string& operation_id, const SweepRequest& request);

// Stops playback and capture after a cancellation (each lock skipped when broken).
void cleanup(MeasurementPorts& ports);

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

// The mean of the listed channels over [start, end) (absolute capture
// indexes), or the mono mix without channels.
std::vector<double> captured_mix_range(CaptureOps& capture, const std::vector<std::uint32_t>& channels,
                                       std::uint64_t start, std::uint64_t end);

// The engine that the sweep lifecycle drives: each measurement kind on the
// application's locked capture manager and generator.
std::shared_ptr<SweepEngine> make_engine();

}  // namespace zuno::sweep_engine
