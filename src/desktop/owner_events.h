#pragma once

#include "shell/app_handle.h"
#include "shell/json.h"

#include <string>
#include <string_view>

namespace zuno {

// True when an event name is made only of letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

// Sends a link event to the window that owns the link, and only there. An
// object payload gets `owner` = the owner's label (replacing any it had).
// Never fails towards the caller: a bad name or a failed send is logged once.
void emit_to_owner(AppHandle& app, const std::string& owner, const std::string& event, Json payload);

}  // namespace zuno
