#include "shell/window_relay.h"

namespace zuno {

Json stamp_relay_sender(Json payload, const std::string& sender_label) {
    if (payload.is_object()) payload[kRelaySenderKey] = sender_label;
    return payload;
}

}  // namespace zuno
