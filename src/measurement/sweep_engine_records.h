#pragma once

// The records every sweep-type measurement produces, their JSON form (keys
// sorted, non-finite numbers as null), the progress and segment events, and
// the per-thread operation id that ties events to the run that sent them.

#include "measurement/sweep_engine_thd.h"
#include "shell/app_handle.h"
#include "shell/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuno::sweep_engine {

struct ChannelResult {
    std::vector<double> impulse_response;
    std::vector<double> frequencies;
    std::vector<double> magnitude;
    std::vector<double> phase;
    std::optional<ThdData> thd;
};

struct SweepResult {
    std::vector<double> impulse_response;
    std::vector<double> frequencies;
    std::vector<double> magnitude;
    std::vector<double> phase;
    std::uint32_t sample_rate = 0;
    std::size_t bin_count = 0;
    std::vector<ChannelResult> channels;                  // omitted when empty
    std::optional<std::vector<double>> loopback_impulse;  // omitted when absent
    std::optional<ThdData> thd;
    std::optional<std::vector<double>> coherence;
};

struct SweepSequenceResult {
    std::vector<SweepResult> segments;
    std::uint32_t sample_rate = 0;
    std::vector<std::uint64_t> segment_starts;
};

struct SweepProgress {
    std::string stage;
    double progress = 0.0;
    std::optional<double> elapsed_s;
    std::optional<double> duration_s;
};

Json to_json(const ThdData& thd);
Json to_json(const ChannelResult& channel);
Json to_json(const SweepResult& result);
Json to_json(const SweepSequenceResult& result);
Json to_json(const SweepProgress& progress);

// The thread's current operation id (empty until set).
void set_operation_id(const std::string& id);
std::string operation_id();

// Emits `sweep-progress` to every window with the thread's operation id.
// Every call emits; a failed emission is ignored.
void emit_progress_timed(AppHandle& app, const std::string& stage, std::optional<double> elapsed,
                         std::optional<double> duration, double progress);
inline void emit_progress(AppHandle& app, const std::string& stage, double progress) {
    emit_progress_timed(app, stage, std::nullopt, std::nullopt, progress);
}
// Emits `sweep-segment` {index, total}.
void emit_segment(AppHandle& app, std::size_t index, std::size_t total);

}  // namespace zuno::sweep_engine
