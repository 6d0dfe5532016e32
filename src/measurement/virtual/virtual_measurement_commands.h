#pragma once

// The commands that mirror an output channel's processing to the virtual
// measurement simulator: `set_virtual_measurement_processing`,
// `set_virtual_measurement_processing_group` and
// `get_virtual_measurement_processing_ack`.

#include "shell/command_registry.h"
#include "shell/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuno::virtual_measurement {

struct VirtualCrossover {
    double freq = 0.0;
    double slope = 0.0;
    std::string filter_type = "Butterworth";
    double q = 0.0;
    bool bypass = false;
};

struct VirtualEqBand {
    double freq = 0.0;
    double gain = 0.0;
    double q = 0.0;
    std::string mode = "Parametric";
};

struct VirtualProcessing {
    std::string generation;
    double output_level_db = 0.0;
    bool mute = false;
    bool polarity_inverted = false;
    double delay_frames = 0.0;
    bool delay_bypass = false;
    bool xover_bypass = false;
    std::optional<VirtualCrossover> hpf;
    std::optional<VirtualCrossover> lpf;
};

// Decoders of the records, as objects (camel-case keys) or arrays of their
// values in field order; std::invalid_argument names what is wrong.
VirtualProcessing processing_from_json(const Json& value);
VirtualCrossover crossover_from_json(const Json& value);
VirtualEqBand eq_band_from_json(const Json& value);

inline const char* default_mode() { return "Parametric"; }

struct ProcessingRequest {
    std::uint32_t channel_index = 0;
    std::vector<VirtualEqBand> eq_bands;
    VirtualProcessing processing;
    bool eq_bypass = false;
    std::optional<bool> movement_enabled;
    std::optional<std::string> profile_file;
    std::optional<std::string> profile_id;
};

// The channel whose simulator profile serves `requested` for a profile id.
std::uint32_t resolve_channel(std::uint32_t requested, const std::optional<std::string>& profile_id);
// The processing text for the resolved channel.
std::string processing_text(const ProcessingRequest& request, std::uint32_t resolved);
// Publishes the processing (per-channel copy, then current) and returns the
// resolved channel; throws CommandError with the failed step's text.
std::uint32_t set_processing(const ProcessingRequest& request);
// Publishes a group; throws CommandError with the validation texts.
void set_processing_group(const std::vector<std::uint32_t>& channels, const std::string& generation,
                          std::optional<bool> movement_enabled);

// Installs the virtual-measurement processing commands.
void install_commands(CommandRegistry& commands);

}  // namespace zuno::virtual_measurement
