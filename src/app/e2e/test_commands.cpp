/*
 * Adds test commands, release-step log lines and, if asked for, a simulated HID device to the
 * application's composition. e2e_extension returns a callable that reads the environment when it
 * runs and leaves the composition alone unless ZUNO_TEST_COMMANDS is exactly "1". Past that check
 * it may replace the HID backend factory, then registers the commands and release steps. The
 * command handlers keep no state of their own: each takes what it needs from its CommandContext
 * and answers with JSON or bytes.
 */
#include "app/e2e/test_commands.h"

#include "app/e2e/hid_socket_backend.h"
#include "desktop/owner_events.h"
#include "shell/logging.h"
#include "shell/permissions.h"
#include "shell/window_release.h"

#include <cstdlib>
#include <cstring>

namespace zuno {

// Only the exact text "1" turns test mode on; "true" or "01" leaves it off. The null test comes
// first because strcmp must not be given a null pointer.
bool test_commands_enabled() {
    const char* v = std::getenv("ZUNO_TEST_COMMANDS");
    return v && std::strcmp(v, "1") == 0;
}

namespace {

using Result = std::variant<Json, Bytes>;

// In test mode, each release step of a destroyed window leaves a log line so
// the order can be checked from outside.
ReleaseStep test_step(ReleaseOrder order, const char* name) {
    // The lambda keeps the bare pointer, so name must outlive the step; the callers below pass
    // string literals.
    return {order, std::string("test-") + name, [name](AppHandle&, const WindowRef& w) {
                if (test_commands_enabled()) {
                    logging::get("app_lib::window_lifecycle")->info("[Test] release {} {}", name, w.label);
                }
            }};
}
}  // namespace

void install_test_release_steps(ReleaseSteps& release) {
    release.add(test_step(ReleaseOrder::Links, "links"));
    release.add(test_step(ReleaseOrder::HidHandles, "hid"));
    release.add(test_step(ReleaseOrder::McpHost, "mcp"));
    release.add(test_step(ReleaseOrder::Audio, "audio"));
}

void install_test_commands(CommandRegistry& registry) {
    registry.add({"test_echo", CommandMode::Task}, [](CommandContext& ctx) -> Result {
        return Json{{"args", ctx.args().object()}, {"window", ctx.window()}};
    });
    registry.add({"test_echo_raw", CommandMode::Inline}, [](CommandContext& ctx) -> Result {
        // Checked before the dereference on the next line: a call with ordinary JSON arguments has
        // no raw body.
        if (!ctx.call().raw) throw CommandError("test_echo_raw expects a raw binary invoke body");
        const auto& raw = *ctx.call().raw;
        unsigned long sum = 0;
        for (auto b : raw.bytes) sum += b;
        // A request without the header answers with an empty Json value for "path", which the
        // caller can tell from a header that was sent.
        auto header = raw.headers.find("x-save-path");
        return Json{{"size", raw.bytes.size()},
                    {"sum", sum},
                    {"path", header == raw.headers.end() ? Json() : Json(header->second)}};
    });
    registry.add({"test_bytes", CommandMode::Inline},
                 [](CommandContext& ctx) -> Result { return ctx.args().required<Bytes>("data"); });
    registry.add({"test_emit_all", CommandMode::Task}, [](CommandContext& ctx) -> Result {
        ctx.app().emit_all(ctx.args().required<std::string>("event"), ctx.args().required<Json>("payload"));
        return Json();
    });
    // An event whose payload (a string of `bytes` characters) the host makes
    // itself: the delivery from host to page, without a large request before it.
    registry.add({"test_emit_text", CommandMode::Task}, [](CommandContext& ctx) -> Result {
        const auto bytes = ctx.args().required<std::uint32_t>("bytes");
        // dump() puts the quotes on here, so bytes = 3 sends the five characters "xxx" with its
        // quotes as the payload text.
        ctx.app().emit_all_serialized(ctx.args().required<std::string>("event"), Json(std::string(bytes, 'x')).dump());
        return Json();
    });
    registry.add({"test_emit_owner", CommandMode::Task}, [](CommandContext& ctx) -> Result {
        emit_to_owner(ctx.app(), ctx.args().required<std::string>("owner"), ctx.args().required<std::string>("event"),
                      ctx.args().required<Json>("payload"));
        return Json();
    });
    registry.add({"test_admitted_shell_operations", CommandMode::Task}, [](CommandContext&) -> Result {
        Json out = Json::array();
        for (auto op : admitted_shell_operations()) out.push_back(std::string(op));
        return out;
    });
    registry.add({"test_channel", CommandMode::Task}, [](CommandContext& ctx) -> Result {
        auto channel = ctx.channel("onEvent");
        const auto count = ctx.args().required<std::uint32_t>("count");
        // A count of 3 sends seq 0, 1 and 2 in that order and then returns 3; a count of 0 sends
        // nothing.
        for (std::uint32_t i = 0; i < count; ++i) channel.send(ctx.app(), Json{{"seq", i}});
        return Json(count);
    });
}

CompositionExtension e2e_extension() {
    return [](Composition& parts) {
        if (!test_commands_enabled()) return;
        // An empty variable counts as unset. The path is copied into the factory because the
        // pointer from getenv may not survive later changes to the environment.
        if (const char* socket = std::getenv(kTestHidSocketVariable); socket && *socket) {
            parts.hid_backend = [path = std::string(socket)] { return make_socket_hid_backend(path); };
        }
        install_test_commands(parts.commands);
        install_test_release_steps(*parts.release_steps);
    };
}

}  // namespace zuno
