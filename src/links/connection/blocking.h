#pragma once

// Runs a link command's body that may wait on a device on the blocking pool,
// so the runtime's threads stay free for the read loops.

#include "links/connection/connection_state.h"
#include "shell/command_registry.h"
#include "shell/runtime.h"

#include <type_traits>
#include <utility>

namespace zuno {

// Runs body(state, caller) on the blocking pool and answers with its value;
// records built as ordered JSON keep their key order.
template <class Body>
void answer_blocking(CommandContext& ctx, Reply reply, Body body) {
    auto state = ctx.state<ConnectionState>();
    ctx.app().runtime().post_blocking([state, caller = ctx.caller(), reply, body = std::move(body)] {
        try {
            if constexpr (std::is_same_v<std::invoke_result_t<Body&, ConnectionState&, const WindowRef&>,
                                         OrderedJson>) {
                reply.ok_ordered(body(*state, caller));
            } else {
                reply.ok(Json(body(*state, caller)));
            }
        } catch (const std::exception& e) {
            reply.fail(e.what());
        }
    });
}

// A list of ordered records as one JSON array.
inline OrderedJson json_list(const std::vector<OrderedJson>& items) {
    OrderedJson out = OrderedJson::array();
    for (const auto& item : items) out.push_back(item);
    return out;
}

}  // namespace zuno
