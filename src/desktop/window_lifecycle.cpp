/*
 * Handles windows being closed or destroyed and the application being reopened. While other
 * windows exist, closing main only hides it, and the destruction of the last of them brings it
 * back. The resources of a destroyed window are released by a posted task, which runs the
 * registered steps in order and goes on after one that throws a standard exception.
 */
#include "desktop/window_lifecycle.h"

#include "shell/logging.h"
#include "shell/runtime.h"
#include "shell/window_release.h"

#include <future>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::window_lifecycle"); }

// main is left out whatever except is, so an empty result means that no window besides main and
// the excepted one is open.
std::vector<std::string> other_labels(AppHandle& app, const std::string& except) {
    std::vector<std::string> out;
    for (auto& label : app.window_labels()) {
        if (label != "main" && label != except) out.push_back(label);
    }
    return out;
}

}  // namespace

bool on_close_requested(AppHandle& app, const std::string& label) {
    if (label != "main") return false;
    const auto others = other_labels(app, "main");
    if (others.empty()) return false;
    if (auto main = app.window("main")) {
        if (auto e = main->hide()) log()->warn("[Window] hiding the launcher failed: {}", *e);
    }
    std::string list;
    for (const auto& l : others) list += (list.empty() ? "" : ", ") + l;
    log()->info("[Window] launcher hidden instead of closed — {} other window(s) open: [{}]", others.size(), list);
    return true;
}

void show_launcher(AppHandle& app) {
    auto main = app.window("main");
    if (!main) return;
    if (auto e = main->show()) log()->warn("[Window] showing the launcher failed: {}", *e);
    (void)main->set_focus();
}

void on_window_destroyed(AppHandle& app, const WindowRef& window) {
    log()->info("[Window] {} destroyed", window.label);
    if (window.label != "main" && other_labels(app, window.label).empty()) {
        if (auto main = app.window("main")) {
            // Both parts are needed: a visibility that can't be read leaves main as it is.
            if (auto visible = main->is_visible(); visible && !*visible) {
                log()->info("[Window] last window besides the launcher closed — showing the launcher again");
                show_launcher(app);
            }
        }
    }
    // The task gets its own copy of the window reference, as the caller's may be gone when it
    // runs; the app handle is kept by address and must outlive it.
    AppHandle* handle = &app;
    app.runtime().post_task([handle, window] { release_window(*handle, window); });
}

void on_reopen(AppHandle& app) {
    auto main = app.window("main");
    if (!main) return;
    if (auto visible = main->is_visible(); visible && !*visible) show_launcher(app);
}

void release_window(AppHandle& app, const WindowRef& window) {
    const auto steps = app.states().try_get<ReleaseSteps>();
    if (!steps) return;
    for (const auto& step : steps->ordered()) {
        // Exceptions are caught inside run, so a step that throws one on the worker still lets the
        // code there reach set_value.
        auto run = [&] {
            try {
                step.run(app, window);
            } catch (const std::exception& e) {
                log()->warn("[Window] release of {} for {} failed: {}", step.name, window.label, e.what());
            }
        };
        if (step.order == ReleaseOrder::Audio) {
            // It may wait on the capture thread: keep it off the runtime.
            std::promise<void> done;
            auto finished = done.get_future();
            // The closure can capture by reference because the wait below keeps this frame in
            // place until the step has run. The wait also keeps later steps from starting early.
            app.runtime().post_blocking([&] {
                run();
                done.set_value();
            });
            finished.wait();
        } else {
            run();
        }
    }
}

}  // namespace zuno
