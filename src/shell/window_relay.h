#pragma once
// Events that one page sends to another window (or to all windows) travel
// through the host. The host marks each with the label of the window that
// really sent it, so a receiving page can trust who is speaking: a page
// cannot write to a device or end a link in another window's name.
//
// The host only forwards these payloads, so it never builds them: the body
// is checked and split as text, and the payload goes on as it was written.

#include <string>
#include <string_view>

namespace zuno {

/** The key under which a relayed event names its sending window. */
inline constexpr const char* kRelaySenderKey = "sender";

/**
 * True for the events only the application sends (device links, audio and
 * sweep results, MCP calls, log lines, window events): no page may relay them.
 */
bool is_host_event(std::string_view event);

/** One `event|emit` or `event|emit_to` call as read from its body. */
struct RelayRequest {
    std::string event;         // "" when the body names none
    std::string target;        // the receiving window's label ("" for emit)
    std::string payload_json;  // the payload's JSON text, stamped with its sender
};

/**
 * Reads the body `{"event", "target"?, "payload"?}`. An object payload gets
 * `sender` set to the sending window's label (whatever the page put there);
 * other payloads stay as they are; a missing one is null. Throws
 * std::invalid_argument for a body that is no well-formed JSON object, when
 * `event` or `target` is there but no string, and for a host event's name.
 */
RelayRequest read_relay_body(std::string_view body, const std::string& sender_label);

}  // namespace zuno
