#pragma once

// The lab end-to-end self-test: with ZUNO_LAB_E2E_DIR set, the start-up
// runs it once on the "lab-e2e" thread. It finds the virtual-measurement
// devices, publishes the built-in processing profile, plays and records pink
// noise, runs one sweep measurement against the simulator, and writes what
// it found into the folder.

#include "measurement/devices/sweep_engine_ports.h"
#include "shell/app_handle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuno {

// Body of the "lab-e2e" thread: runs the self-test, logs and writes the
// short failure log when it fails.
void run_lab_e2e(const std::string& output_dir, AppHandle& app);

namespace lab_e2e {

inline constexpr const char* kDeviceMarker = "zuno virtual measurement";
inline constexpr const char* kProfileId = "LAB-HT-R";
inline constexpr const char* kSweepOperation = "lab-e2e-sweep";

// Runs the self-test; the failure text, or nothing.
std::optional<std::string> run(AppHandle& app, const std::string& folder,
                               sweep_engine::MeasurementClock& clock = sweep_engine::real_clock());

// Creates the missing parent folders, then replaces the file whole.
std::optional<std::string> write_text(const std::filesystem::path& path, const std::string& text);

// The built-in HT-R profile: from the source tree of the build, else
// installed next to the executable.
std::filesystem::path builtin_profile_path();

// Publishes the built-in profile's processing text for `generation`.
std::optional<std::string> publish_processing(const std::string& generation);

// The first name containing the marker (any letter case); names flagged as
// monitors (recordings of an output) are only taken when nothing else matches.
std::optional<std::string> pick_device(const std::vector<std::string>& names,
                                       const std::vector<std::string>& monitors = {});

}  // namespace lab_e2e

}  // namespace zuno
