#pragma once

// The files through which the host and the virtual-measurement simulator
// talk: the simulator's per-channel profiles, the processing the host
// publishes (per channel and current), and the simulator's acknowledgement.
// They live in one folder, /tmp unless ZUNO_VIRTUAL_MEASUREMENT_DIR names
// another (tests, parallel runs). Files are published atomically: written
// to a fresh temporary file (never through a link, owner-writable only,
// readable by the simulator) and renamed over the target.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zuno::virtual_measurement {

inline constexpr const char* kFolderVariable = "ZUNO_VIRTUAL_MEASUREMENT_DIR";

std::filesystem::path folder();
std::filesystem::path simulator_profile_path(std::uint32_t channel);
std::filesystem::path channel_processing_path(std::uint32_t channel);
std::filesystem::path processing_path();
std::filesystem::path ack_path();

// Replaces `target` with `text`; the error text names the failed step.
std::optional<std::string> publish_processing_file(const std::filesystem::path& target, const std::string& text);

struct SimulatorProfile {
    std::optional<std::string> semantic_id;
    bool has_impulse = false;
};
// The simulator's profile of a channel; nothing when it cannot be read.
std::optional<SimulatorProfile> read_simulator_profile(std::uint32_t channel);

// The acknowledgement text; nothing when there is none. Throws
// std::runtime_error("read virtual processing acknowledgement: …") for other
// read failures.
std::optional<std::string> read_ack();

}  // namespace zuno::virtual_measurement
