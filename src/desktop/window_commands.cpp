/*
 * Switches the main window between two fixed layouts, app and launcher. The command handler hands
 * the work to a blocking worker, where a layout is applied, left to settle and measured, up to
 * twice. If the size is still off, it is set in physical pixels. Errors travel upwards as optional
 * strings, with nullopt for success, until the handler turns them into the reply.
 */
#include "desktop/window_commands.h"

#include "desktop/install.h"
#include "shell/app_context.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/runtime.h"

#include <cmath>
#include <limits>
#include <thread>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::window_commands"); }

// Logical pixels by which the measured width or height may miss the layout; a difference of
// exactly 8 still passes.
constexpr double kTolerance = 8.0;

// Scales a logical length to whole pixels, held within the range of uint32: 1001 at scale 1.5 is
// 1501.5 and becomes 1502.
std::uint32_t to_physical(double logical, double scale) {
    const double v = std::round(logical * scale);  // halves away from zero
    // Written as a negation so that NaN gives 0 too; casting NaN or a negative whole number to an
    // unsigned type is undefined.
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

}  // namespace

bool is_app_layout(const std::string& mode) { return mode == "app"; }

std::optional<std::string> apply_layout(WindowOps& window, bool app_layout) {
    const MainLayout& l = app_layout ? kAppLayout : kLauncherLayout;
    // A state that can't be read counts as not full screen, so the layout goes on without this
    // step.
    if (window.is_fullscreen().value_or(false)) {
        if (auto e = window.set_fullscreen(false)) return e;
    }
    if (window.is_maximized().value_or(false)) {
        if (auto e = window.unmaximize()) return e;
    }
    if (auto e = window.set_resizable(true)) return e;
    // The previous layout's minimum could hold the window above the new size, so it is lifted here
    // and the new one is set after the resize.
    if (auto e = window.set_min_size(std::nullopt)) return e;
    const Size size{static_cast<double>(l.width), static_cast<double>(l.height)};
    // The size is set, made one pixel narrower and set again, so the last call asks for a real
    // change even if the window already had this size. A failure of the narrower step is ignored.
    if (auto e = window.set_size(size)) return e;
    (void)window.set_size({size.width - 1, size.height});
    if (auto e = window.set_size(size)) return e;
    if (auto e = window.restore_overlay_titlebar()) return e;
    if (auto e = window.set_min_size(Size{static_cast<double>(l.min_width), static_cast<double>(l.min_height)}))
        return e;
    (void)window.center();
    if (auto e = window.restore_overlay_titlebar()) return e;
    log()->info("[Window] layout={} size={}x{} min={}x{}", app_layout ? "app" : "launcher", l.width, l.height,
                l.min_width, l.min_height);
    return std::nullopt;
}

std::optional<std::string> set_main_window_layout(AppHandle& app, const std::string& mode, const LayoutTiming& timing) {
    const bool app_layout = is_app_layout(mode);
    const MainLayout& l = app_layout ? kAppLayout : kLauncherLayout;
    auto window = app.window("main");
    if (!window) return std::string("main window not found");
    // An empty function, which a default LayoutTiming holds, means blocking the calling thread.
    auto sleep = timing.sleep ? timing.sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };

    if (auto e = apply_layout(*window, app_layout)) return e;
    sleep(timing.settle);
    // Read once and used for both measurements and the final physical size; an unknown scale
    // counts as 1.
    const double scale = window->scale_factor().value_or(1.0);
    auto measure = [&](std::string* error) -> std::optional<Size> {
        auto physical = window->inner_size_physical(error);
        if (!physical) return std::nullopt;
        // The layout is in logical pixels: at scale 2, a physical width of 1600 is compared as
        // 800.
        return Size{physical->width / scale, physical->height / scale};
    };
    auto close_enough = [&](const Size& s) {
        return std::abs(s.width - l.width) <= kTolerance && std::abs(s.height - l.height) <= kTolerance;
    };

    std::string error;
    auto got = measure(&error);
    if (!got) return error.empty() ? std::string("inner size unavailable") : error;
    if (close_enough(*got)) return std::nullopt;

    log()->warn("[Window] retry {}: got {}x{}, want {}x{}", app_layout ? "app" : "launcher",
                static_cast<long>(std::round(got->width)), static_cast<long>(std::round(got->height)), l.width,
                l.height);
    if (auto e = apply_layout(*window, app_layout)) return e;
    sleep(timing.settle);
    got = measure(&error);
    if (!got) return error.empty() ? std::string("inner size unavailable") : error;
    if (close_enough(*got)) return std::nullopt;

    // The outcome of this last attempt isn't measured again; only a failing call is reported.
    if (auto e = window->set_size_physical(to_physical(l.width, scale), to_physical(l.height, scale))) return e;
    if (auto e = window->restore_overlay_titlebar()) return e;
    return std::nullopt;
}

void ensure_overlay_titlebar(WindowOps& window) {
    if (auto e = window.restore_overlay_titlebar()) log()->warn("[Window] overlay titlebar restore failed: {}", *e);
}

namespace {

void register_commands(CommandRegistry& registry) {
    registry.add_async({"set_main_window_layout", CommandMode::Task, "mode:string"},
                       [](CommandContext& ctx, Reply reply) {
                           const std::string mode = ctx.args().required<std::string>("mode");
                           // The closure copies mode and reply because this handler can return
                           // before the worker runs; app is held by reference and must outlive the
                           // task.
                           AppHandle& app = ctx.app();
                           // The layout waits between its steps: keep that off the runtime threads.
                           app.runtime().post_blocking([&app, mode, reply] {
                               if (auto e = set_main_window_layout(app, mode, LayoutTiming{})) {
                                   reply.fail(*e);
                               } else {
                                   reply.ok(nullptr);
                               }
                           });
                       });
}

}  // namespace

void install_window_commands(CommandRegistry& commands) { register_commands(commands); }

}  // namespace zuno
