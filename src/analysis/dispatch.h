#pragma once

#include <nlohmann/json.hpp>

namespace zuno::audio_compute {

// The fixed word "ping" answers as the engine's name.
inline constexpr const char* kBackendName = "native";
inline constexpr int kProtocolVersion = 1;

// Runs one analysis request ({"op": …, arguments…}) and shapes its answer.
// Stateless. Throws zuno::CommandError with the failure text.
nlohmann::json dispatch(const nlohmann::json& request);

// Body of the audio_compute command: its arguments object carries `request`.
nlohmann::json run(const nlohmann::json& args);

}  // namespace zuno::audio_compute
