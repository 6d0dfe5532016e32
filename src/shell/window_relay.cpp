#include "shell/window_relay.h"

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

}  // namespace

RelayRequest read_relay_body(std::string_view body, const std::string& sender_label) {
    RelayRequest out;
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        out.payload_json = "null";
        return out;
    }
    const auto members = json_object_members(body);
    out.event = string_member(members, "event");
    out.target = string_member(members, "target");
    const auto payload = find_member(members, "payload");
    if (!payload) {
        out.payload_json = "null";
    } else if (payload->front() == '{') {
        out.payload_json = with_member(*payload, kRelaySenderKey, Json(sender_label).dump());
    } else {
        out.payload_json = std::string(*payload);
    }
    return out;
}

}  // namespace zuno
