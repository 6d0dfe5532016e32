#pragma once

// The records every sweep-type measurement produces and their JSON form (keys
// sorted, non-finite numbers as null), and the reporter a run tells its
// progress and finished segments to. The records never send anything; the
// caller chooses where a report goes (the host sends it as events).

#include "measurement/analysis/sweep_engine_thd.h"
#include "shell/json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Where a run reports its progress and its finished segments; either may be
// empty. Reports never fail the run.
struct SweepReporter {
    std::function<void(const SweepProgress& progress)> progress;
    std::function<void(std::size_t index, std::size_t total)> segment;

    void stage(const std::string& stage, double value) const { timed(stage, std::nullopt, std::nullopt, value); }
    void timed(const std::string& stage, std::optional<double> elapsed, std::optional<double> duration,
               double value) const {
        if (progress) progress(SweepProgress{stage, value, elapsed, duration});
    }
    void segment_done(std::size_t index, std::size_t total) const {
        if (segment) segment(index, total);
    }
};

}  // namespace zuno::sweep_engine
