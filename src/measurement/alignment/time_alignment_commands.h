#pragma once

// The time-of-flight measurement: `measure_channel_time_of_flight` plays a
// sweep and records it (PC path) or waits for the head unit's sweep in a
// free-running capture (head-unit path); `cancel_time_alignment` stops it.

#include "audio/host.h"
#include "measurement/analysis/time_alignment.h"
#include "measurement/devices/sweep_engine_ports.h"
#include "shell/command_registry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zuno::time_alignment {

struct TofRequest {
    std::optional<std::string> input_device;
    std::optional<std::string> output_device;
    std::string source_mode = "headUnit";
    std::optional<std::uint32_t> mic_channel;
    std::optional<std::uint32_t> loopback_channel;
    double start_freq = 0.0;
    double end_freq = 0.0;
    double length_seconds = 0.0;
    double level_dbfs = -12.0;
    std::uint64_t timeout_ms = 0;
    double correlation_threshold = 0.0;

    bool pc() const { return source_mode == "pc"; }
};

// The argument checks in order; the first failing one's text.
std::optional<std::string> check_request(const TofRequest& request);

using CancelCheck = std::function<bool()>;

HostResult<ToFResult> run_pc_measurement(sweep_engine::MeasurementPorts& ports, const CancelCheck& cancelled,
                                         const TofRequest& request);
HostResult<ToFResult> run_head_unit_measurement(sweep_engine::MeasurementPorts& ports, const CancelCheck& cancelled,
                                                const TofRequest& request);

// The operation id under which a time-of-flight measurement holds the
// measurement hardware in the sweep lifecycle.
inline constexpr const char* kTofOperationId = "time-of-flight";

// Installs the two time-of-flight commands.
void install_commands(CommandRegistry& commands);

}  // namespace zuno::time_alignment
