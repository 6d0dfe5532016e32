#pragma once
// Events that one page sends to another window (or to all windows) travel
// through the host. The host marks each with the label of the window that
// really sent it, so a receiving page can trust who is speaking: a page
// cannot write to a device or end a link in another window's name.

#include <string>

#include "shell/json.h"

namespace zuno {

/** The key under which a relayed event names its sending window. */
inline constexpr const char* kRelaySenderKey = "sender";

/** The payload as relayed: an object gets `sender` set to the sending window's label (whatever the page put there). */
Json stamp_relay_sender(Json payload, const std::string& sender_label);

}  // namespace zuno
