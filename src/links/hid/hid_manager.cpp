// The USB-HID commands of the Quella link: list, open, write, read, close and
// ask, each for the calling window, and the release of a destroyed window's device.
#include "base/path_argument.h"
#include "links/connection/connection_state.h"
#include "links/hid/hid_quella_state.h"
#include "links/hid/install.h"
#include "shell/command_registry.h"
#include "shell/runtime.h"
#include "shell/window_release.h"

namespace zuno {

namespace {

OrderedJson devices_json(const std::vector<QuellaHidDeviceInfo>& devices) {
    OrderedJson out = OrderedJson::array();
    for (const auto& d : devices) out.push_back(quella_hid_device_info_json(d));
    return out;
}

void register_commands(CommandRegistry& registry) {
    using Result = std::variant<Json, Bytes>;

    // Listing asks the devices: on the blocking pool, so a device that does
    // not answer never holds up the other inline commands (saves, the cache).
    registry.add_async({"quella_hid_list", CommandMode::Inline}, [](CommandContext& ctx, Reply reply) {
        auto state = ctx.state<QuellaHidState>();
        ctx.app().runtime().post_blocking([state, reply] {
            try {
                reply.ok_ordered(devices_json(state->list()));
            } catch (const std::exception& e) {
                reply.fail(e.what());
            }
        });
    });

    // Opening asks the devices as well: the path is checked in call order, the
    // device is opened on the blocking pool.
    registry.add_async({"quella_hid_open", CommandMode::Inline, "path:string"}, [](CommandContext& ctx, Reply reply) {
        auto path = ctx.args().required<std::string>("path");
        require_clean_path_argument(path);
        auto state = ctx.state<QuellaHidState>();
        ctx.app().runtime().post_blocking([state, caller = ctx.caller(), path, reply] {
            try {
                reply.ok_ordered(quella_hid_device_info_json(state->open(caller, path)));
            } catch (const std::exception& e) {
                reply.fail(e.what());
            }
        });
    });

    registry.add({"quella_hid_close", CommandMode::Inline}, [](CommandContext& ctx) -> Result {
        ctx.state<QuellaHidState>()->close(ctx.window());
        return Json(nullptr);
    });

    registry.add({"quella_hid_is_open", CommandMode::Inline}, [](CommandContext& ctx) -> Result {
        return Json(ctx.state<QuellaHidState>()->is_open(ctx.window()));
    });

    // The write is checked here, in call order, and then handed to the
    // handle's own write queue on the blocking pool: a write that waits for
    // the device (behind a read slice, or a slow device) never holds up the
    // other inline commands.
    registry.add_async({"quella_hid_write", CommandMode::Inline, "frame:bytes"}, [](CommandContext& ctx, Reply reply) {
        auto frame = ctx.args().required<Bytes>("frame");
        auto state = ctx.state<QuellaHidState>();
        auto report = QuellaHidState::report_for(frame);
        auto handle = state->device_of(ctx.window());
        auto job = [state, handle, report = std::move(report), reply] {
            try {
                state->write_report(*handle, report);
                reply.ok(nullptr);
            } catch (const std::exception& e) {
                reply.fail(e.what());
            }
        };
        if (handle->queue_write(std::move(job))) {
            ctx.app().runtime().post_blocking([handle] { handle->run_queued(); });
        }
    });

    // The read waits on the device: on the blocking pool, not the runtime.
    registry.add_async({"quella_hid_read", CommandMode::Task, "timeoutMs:integer"},
                       [](CommandContext& ctx, Reply reply) {
                           auto timeout = ctx.args().required<std::uint32_t>("timeoutMs");
                           auto state = ctx.state<QuellaHidState>();
                           const std::string owner = ctx.window();
                           state->device_of(owner);  // "hid have not opened" before any wait
                           try {
                               ctx.app().runtime().post_blocking([state, owner, timeout, reply] {
                                   try {
                                       reply.bytes(state->read(owner, timeout));
                                   } catch (const std::exception& e) {
                                       reply.fail(e.what());
                                   }
                               });
                           } catch (const std::exception& e) {
                               reply.fail(std::string("hid read task failed: ") + e.what());
                           }
                       });
}

ReleaseStep release_step() {
    return {ReleaseOrder::HidHandles, "quella-hid", [](AppHandle& app, const WindowRef& window) {
                if (auto state = app.states().try_get<QuellaHidState>()) state->close_owner(window);
            }};
}

// Open devices appear in `list_connections` as "hid" links.
ConnectionSource connection_source() {
    return [](AppHandle& app) {
        std::vector<ConnectionInfo> out;
        if (auto state = app.states().try_get<QuellaHidState>()) {
            for (auto& [owner, path] : state->open_handles()) out.push_back({owner, "hid", path});
        }
        return out;
    };
}

}  // namespace

void install_hid(CommandRegistry& commands, ReleaseSteps& release, LinkPlugins& plugins) {
    register_commands(commands);
    release.add(release_step());
    plugins.sources.push_back(connection_source());
}

}  // namespace zuno
