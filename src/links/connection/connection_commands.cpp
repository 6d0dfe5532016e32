// The link commands of every kind: listing candidates, writing, closing and
// inspecting a window's link, and the release of a destroyed window's link.
// Each kind's connect command lives with the kind.
#include "base/command_error.h"
#include "links/connection/blocking.h"
#include "links/connection/commands.h"
#include "links/connection/connection_state.h"
#include "links/connection/connection_traffic_log.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/window_release.h"

namespace zuno {

namespace {

// This name is also the logger of the connection state's own lines, so reads, writes and releases
// of links can be filtered together.
std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::connection_commands"); }

// A write in the debug log, its secret bytes masked (the link's sent stream
// is followed in the connection state).
void log_outgoing(ConnectionState& state, const WindowRef& window, const LinkBytes& data) {
    // With debug off nothing is scanned or formatted, so the window's mask moves on only with the
    // writes that are logged.
    auto lg = log();
    if (!lg->should_log(spdlog::level::debug)) return;
    // The scan advances the window's mask, so it runs once per write; a second call would feed the
    // same bytes into the followed stream twice.
    const auto secret = state.scan_outgoing(window, data);
    if (is_log_text(data)) {
        lg->debug("[CMD] write_data: {} bytes ascii={}", data.size(), escaped_text(data, secret, true));
    } else {
        lg->debug("[CMD] write_data: {} bytes hex={}", data.size(), hex_text(data, secret));
    }
}

void install(CommandRegistry& registry) {
    registry.add_async({"list_devices", CommandMode::Task}, [](CommandContext& ctx, Reply reply) {
        answer_blocking(ctx, reply,
                        [](ConnectionState& state, const WindowRef&) { return json_list(state.list_devices()); });
    });

    registry.add_async({"write_data", CommandMode::Task, "data:bytes"}, [](CommandContext& ctx, Reply reply) {
        // The bytes are taken from the context here and moved into the body, which runs later on
        // the blocking pool and gets just the state and the caller.
        auto data = ctx.args().required<LinkBytes>("data");
        answer_blocking(ctx, reply, [data = std::move(data)](ConnectionState& state, const WindowRef& caller) {
            // Logged before the write, so bytes whose write then fails still show in the debug
            // log.
            log_outgoing(state, caller, data);
            state.write(caller, data);
            return Json(nullptr);
        });
    });

    registry.add_async({"disconnect", CommandMode::Task}, [](CommandContext& ctx, Reply reply) {
        answer_blocking(ctx, reply, [](ConnectionState& state, const WindowRef& caller) {
            // A close that fails throws CommandError here and becomes the failed reply, but by
            // then the window's record is already cleared, so it can connect again.
            state.release_owner(caller);
            return Json(nullptr);
        });
    });

    registry.add({"is_connected", CommandMode::Task}, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        auto state = ctx.state<ConnectionState>();
        // active_of creates no entry, so asking about a window without a recorded link answers
        // false and leaves the registry as it was.
        auto active = state->active_of(ctx.window());
        return Json(active ? state->active_still_live(ctx.caller(), *active) : false);
    });

    registry.add({"get_connection_type", CommandMode::Task}, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        auto active = ctx.state<ConnectionState>()->active_of(ctx.window());
        // This is the recorded kind, not a check of the link: after a link drops by itself it can
        // still name that kind while is_connected answers false.
        return active ? Json(*active) : Json(nullptr);
    });

    registry.add_ordered({"list_connections", CommandMode::Task}, [](CommandContext& ctx) {
        std::vector<OrderedJson> out;
        for (const auto& info : ctx.state<ConnectionState>()->live_connections())
            out.push_back(connection_info_json(info));
        // Both the array and its records stay ordered JSON, so the keys arrive as owner, kind,
        // handle.
        return json_list(out);
    });
}

// A destroyed window's link goes first in its release.
ReleaseStep release_step() {
    return ReleaseStep{ReleaseOrder::Links, "device links", [](AppHandle& app, const WindowRef& window) {
                           if (auto state = app.states().try_get<ConnectionState>()) {
                               state->release_window(window);
                           }
                       }};
}

}  // namespace

void install_connection_commands(CommandRegistry& commands, ReleaseSteps& release) {
    install(commands);
    release.add(release_step());
}

}  // namespace zuno
