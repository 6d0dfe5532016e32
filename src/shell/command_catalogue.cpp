/*
 * Describes the host's commands and events as JSON. Commands come from the registry in the order
 * declarations() returns, while events come from the fixed table, which has to be extended by hand
 * when an event is added.
 */
#include "shell/command_catalogue.h"

namespace zuno {

namespace {

constexpr std::string_view kEvents[] = {
    "connection:connected",
    "connection:data",
    "connection:error",
    "connection:disconnected",
    "connection:device_discovered",
    "audio-rms",
    "audio-fft",
    "sweep-progress",
    "sweep-segment",
    "sweep-result",
    "sweep-sequence-result",
    "sweep-error",
    "mcp:call",
    "mcp:cancel",
};

}  // namespace

// The span refers to static storage, so it stays valid for the whole run.
std::span<const std::string_view> event_catalogue() { return kEvents; }

Json catalogue_json(const CommandRegistry& registry) {
    Json commands = Json::array();
    for (const auto& decl : registry.declarations()) {
        commands.push_back(
            {{"name", decl.name}, {"mode", decl.mode == CommandMode::Inline ? "inline" : "task"}, {"args", decl.args}});
    }
    Json events = Json::array();
    for (auto event : kEvents) events.push_back(event);
    return Json{{"commands", std::move(commands)}, {"events", std::move(events)}};
}

}  // namespace zuno
