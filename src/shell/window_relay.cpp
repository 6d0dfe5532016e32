/*
 * Reads a page's relay call as text and decides what may be forwarded. The body is split into
 * members, the event name is decoded and checked against the host's own events, and only an object
 * payload is rewritten, to carry the sender's label.
 */
#include "shell/window_relay.h"

#include "shell/command_catalogue.h"
#include "shell/json.h"
#include "shell/json_members.h"

#include <stdexcept>

namespace zuno {

namespace {

std::string string_member(const std::vector<JsonMember>& members, std::string_view key) {
    const auto text = find_member(members, key);
    if (!text) return {};
    if (text->empty() || text->front() != '"') throw std::invalid_argument(std::string(key) + " must be a string");
    return Json::parse(*text).get<std::string>();
}

// Families of events only the application itself sends: device links, audio
// levels and sweeps, calls of the MCP server, log lines and window events.
constexpr std::string_view kHostEventPrefixes[] = {"connection:", "audio-", "sweep-", "mcp:", "log://", "window:"};

}  // namespace

bool is_host_event(std::string_view event) {
    for (const auto prefix : kHostEventPrefixes)
        if (event.substr(0, prefix.size()) == prefix) return true;
    // Catalogue names must match in full, unlike the prefixes above.
    for (const auto name : event_catalogue())
        if (event == name) return true;
    return false;
}

RelayRequest read_relay_body(std::string_view body, const std::string& sender_label) {
    RelayRequest out;
    // A blank body is accepted as an event with no name, no target and a null payload.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        out.payload_json = "null";
        return out;
    }
    const auto members = json_object_members(body);
    out.event = string_member(members, "event");
    if (is_host_event(out.event))
        throw std::invalid_argument("event " + out.event + " is sent by the application only");
    out.target = string_member(members, "target");
    const auto payload = find_member(members, "payload");
    if (!payload) {
        out.payload_json = "null";
    } else if (payload->front() == '{') {
        // dump() quotes and escapes the label, so main goes in as "main".
        out.payload_json = with_member(*payload, kRelaySenderKey, Json(sender_label).dump());
    } else {
        out.payload_json = std::string(*payload);
    }
    return out;
}

}  // namespace zuno
