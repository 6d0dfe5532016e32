/*
 * Sends an event to a single window, chosen by its label. Both ways of failing end in one lambda
 * that logs a warning, so the caller learns nothing of them.
 */
#include "desktop/owner_events.h"

#include "shell/logging.h"

#include <algorithm>
#include <cctype>

namespace zuno {

bool is_valid_event_name(std::string_view name) {
    // The parameter is unsigned char because std::isalnum has undefined behaviour for negative
    // values, such as UTF-8 bytes in a signed char.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

void emit_to_owner(AppHandle& app, const std::string& owner, const std::string& event, Json payload) {
    if (payload.is_object()) payload["owner"] = owner;
    auto fail = [&](const std::string& error) {
        logging::get("app_lib::owner_events")->warn("[events] emit {} to {} failed: {}", event, owner, error);
    };
    if (!is_valid_event_name(event)) {
        fail("invalid event name");
        return;
    }
    if (!app.emit_to(owner, event, payload)) fail("no window with label " + owner);
}

}  // namespace zuno
