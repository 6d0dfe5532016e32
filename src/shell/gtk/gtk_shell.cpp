/*
 * Runs the application's windows with GTK and WebKitGTK, serves their pages from a private URI
 * scheme and turns posts under /ipc/ into commands or shell operations. A request is matched to
 * its window and checked on the main thread; window and dialog operations run there, while
 * application commands and relayed events go to the runtime. Answers, events and channel messages
 * come back through one PageQueue, which delivers them on the main thread. Windows are entered and
 * removed on that thread under a mutex, so other threads can read the map under the same mutex.
 */
#include "shell/gtk/gtk_shell.h"

#include "shell/gtk/window_icons.h"
#include "shell/process_restart.h"

#include "product.h"
#include "shell/asset_provider.h"
#include "shell/call_queue.h"
#include "shell/ipc_shim.h"
#include "shell/logging.h"
#include "shell/permissions.h"
#include "shell/save_grants.h"
#include "shell/user_dirs.h"
#include "shell/window_relay.h"
#include "shell/window_release.h"

#include <future>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> window_log() { return logging::get("app_lib::window_lifecycle"); }

// Runs fn on the GTK main loop (at once when already there).
void run_on_main(std::function<void()> fn) {
    // The function moves to the heap because a call from another thread returns before the main
    // loop has run it; GLib deletes it through the destroy callback after the run. Code that needs
    // a result waits in on_main_sync instead.
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Moves the window to the middle of its monitor's work area, once; later
// resizes and moves are the user's. With a size change pending the window
// is centred again when that size arrives.
void center_once(GtkWindow* window, int width, int height) {
    // A window that is not yet realised has no GdkWindow, so the monitor falls back to the primary
    // one and then to the first; a display without monitors leaves the window where it is.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    // On a work area of 1920 by 1040 at 0,0 a window of 800 by 600 goes to 560,220. A window
    // larger than the area would give a negative offset, which max turns into 0, so its top left
    // corner stays within the work area.
    gtk_window_move(window, area.x + std::max(0, (area.width - width) / 2),
                    area.y + std::max(0, (area.height - height) / 2));
}

// Every window of the application carries the application's icon.
void set_default_window_icons() {
    GList* icons = nullptr;
    for (auto png : window_icon_pngs()) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (!loader) continue;
        const bool written =
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) != 0;
        // The close comes first in the test so that it runs even after a failed write: a loader
        // has to be closed before its last reference goes.
        if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
                icons = g_list_append(icons, g_object_ref(pixbuf));
        }
        g_object_unref(loader);
    }
    if (!icons) {
        window_log()->warn("[Window] the application icons could not be read");
        return;
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

// Answers a scheme request with a body held in memory, on the main thread. Requests refused or
// served at once come here directly, command answers through PageQueue::answer. The caller keeps
// its own reference to the request; the response, stream and bytes made here are released before
// the return, since WebKit holds what it still reads.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
                    const std::optional<std::string>& csp = std::nullopt) {
    // The body is not copied again: the GBytes points into this heap string and deletes it when
    // its last reference goes, which may be after this function has returned.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A command's outcome as the response it becomes: status, content type, body.
// Written out on the thread that finished the command, not the windowing thread.
struct Answer {
    int status = 200;
    const char* content_type = "application/json";
    std::string body;
};

// Picks the response by what the outcome holds, the error first: a failure text becomes status 400
// with the text as its body, whatever the value is. Bytes and already written JSON pass as they
// are, and a Json value is dumped with broken UTF-8 replaced, because the strict dump would throw.
Answer answer_of(CommandOutcome outcome) {
    if (outcome.error) return {400, "text/plain; charset=utf-8", std::move(*outcome.error)};
    if (auto* bytes = std::get_if<Bytes>(&outcome.value))
        return {200, "application/octet-stream", std::string(bytes->begin(), bytes->end())};
    if (auto* text = std::get_if<SerializedJson>(&outcome.value))
        return {200, "application/json", std::move(text->text)};
    return {200, "application/json",
            std::get<Json>(outcome.value).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// What the runtime hands to the pages (answers of commands, events, channel
// messages), in one queue in the order it was handed over: the first item of
// a batch wakes the windowing thread once, and that wake-up delivers every
// item that arrived until it ran. A level event and the spectrum behind it,
// or an event and the answer after it, cost one wake-up, and none overtakes
// another.
class PageQueue {
public:
    // Wakes the main loop only for the first item of a batch. If a runtime thread pushes three
    // items before the loop gets to run, the first finds the queue empty and wakes it, the other
    // two find it filled, and one drain delivers all three.
    void push(std::function<void()> deliver) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            wake = pending_.empty();
            pending_.push_back(std::move(deliver));
        }
        // Done after the lock is released: on the main thread run_on_main calls drain at once, and
        // drain locks the same mutex, which is not recursive.
        if (wake) run_on_main([this] { drain(); });
    }

    // Takes over the caller's reference to `request`.
    void answer(WebKitURISchemeRequest* request, Answer answer) {
        // Behind the shared pointer the answer can still be moved from inside a const lambda, and
        // copying the std::function does not copy a large body.
        push([request, answer = std::make_shared<Answer>(std::move(answer))] {
            finish_request(request, answer->status, answer->content_type, std::move(answer->body));
            g_object_unref(request);
        });
    }

private:
    void drain() {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            // The swap leaves the queue empty, so the next push wakes the loop again. The items
            // run without the lock, which keeps pushing threads from waiting on page work and lets
            // an item push in its turn.
            batch.swap(pending_);
        }
        for (auto& deliver : batch) deliver();
    }

    std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
};

PageQueue& to_pages() {
    static auto* queue = new PageQueue();  // never destroyed: runtime threads may answer during exit
    return *queue;
}

// Reads a request body in large steps through a buffer left uninitialised:
// most bodies are small, and clearing a 64 KB string for each request on the
// windowing thread cost more than reading it.
std::string read_stream(GInputStream* stream) {
    std::string out;
    if (!stream) return out;
    constexpr std::size_t kStep = std::size_t{1} << 16;
    const std::unique_ptr<char[]> buffer(new char[kStep]);
    for (;;) {
        const gssize n = g_input_stream_read(stream, buffer.get(), kStep, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buffer.get(), static_cast<std::size_t>(n));
    }
    return out;
}

std::string executable_path() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("/proc/self/exe") : path.string();
}

}  // namespace

// The state of one GtkShell and the callbacks GTK and WebKit call into. Signal handlers are static
// and get the Impl as their data pointer, so it must outlive the windows, the views and the web
// context. The GTK and WebKit objects it holds belong to the main thread.
struct GtkShell::Impl {
    // One open window. The pointers are not counted references: on_destroy removes the entry when
    // GTK destroys the window, so code that finds no entry must not touch the widgets.
    struct Window {
        WindowRef ref;
        GtkWindow* window = nullptr;
        WebKitWebView* view = nullptr;
        std::set<std::string> listened;  // window events the page listens for
        // Set once the page has been asked to close; the next request that is not blocked then
        // goes through without asking it again.
        bool close_pending = false;
        bool center_pending = false;  // centre again when the next size arrives
    };

    // Centres now and once more at the next configure, which carries any size
    // requested just before.
    void center(GtkWindow* window) {
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        center_once(window, width, height);
        // The size read above can still be the old one after a resize request; on_configure
        // repeats the centring with the size that arrives, and clears the flag.
        if (Window* w = find_by_window(window)) w->center_pending = true;
    }

    GtkShell* self = nullptr;
    AppContext context;
    CommandRegistry registry;
    std::unique_ptr<CallQueue> calls;  // commands on their way to the runtime
    ShellOptions options;
    WindowHooks hooks;
    std::map<std::string, ShellPluginHandler> plugins;
    // The executable as started: a restart runs what is installed there now
    // (after an update, /proc/self/exe still names the replaced file).
    std::string executable = executable_path();
    GtkApplication* app = nullptr;
    WebKitWebContext* web_context = nullptr;
    std::atomic<std::uint64_t> next_instance{1};
    int exit_code = 0;
    bool main_created = false;
    // The main window's view until the automation session asks for its first view and is given it;
    // null afterwards, and null without automation.
    WebKitWebView* automation_view_pending = nullptr;

    // Held on the main thread to add or remove a window or to change `listened`, and on other
    // threads to read them. The main thread reads without it, which works because these changes
    // happen on that thread.
    mutable std::mutex windows_mutex;
    std::map<std::string, Window> windows;  // by label; touched on the main thread, read elsewhere

    std::string scheme() const { return product::kScheme; }
    // The slash at the end matters to the prefix tests in on_decide_policy and handle_ipc: without
    // it a host whose name merely begins with "localhost" would match too.
    std::string page_base() const { return scheme() + "://localhost/"; }

    // ---- windows ---------------------------------------------------------------

    Window* find_by_view(WebKitWebView* view) {
        // Takes no lock, so it belongs on the main thread. The pointer stays good while other
        // windows come and go, since map nodes do not move, and ends with this window's
        // on_destroy.
        for (auto& [label, w] : windows) {
            if (w.view == view) return &w;
        }
        return nullptr;
    }
    Window* find_by_window(GtkWindow* window) {
        for (auto& [label, w] : windows) {
            if (w.window == window) return &w;
        }
        return nullptr;
    }

    GtkWindow* gtk_window_of(const std::string& label) {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.window;
    }

    WebKitWebView* new_web_view(const std::string& label) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        const std::string shim = ipc_shim_script(label, scheme());
        // Added at document start so that the shim runs before the page's own scripts, and in
        // every frame, not just the top one. The script is made for one label, so each view needs
        // its own content manager.
        WebKitUserScript* script =
            webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        // Context, content manager and automation flag can only be given at construction, hence
        // g_object_new with properties; the view then holds its own reference to the manager.
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                  "user-content-manager", content, "is-controlled-by-automation",
                                                  options.automation ? TRUE : FALSE, nullptr));
        g_object_unref(content);
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        // The presence of the variable counts, not its value: ZUNO_DEVTOOLS=0 turns the tools on
        // as well, and ZUNO_WEB_CONSOLE works the same way.
        webkit_settings_set_enable_developer_extras(settings, std::getenv("ZUNO_DEVTOOLS") != nullptr);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                    std::getenv("ZUNO_WEB_CONSOLE") != nullptr);
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
        g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
        g_signal_connect(view, "script-dialog", G_CALLBACK(&Impl::on_script_dialog), this);
        g_signal_connect(view, "run-file-chooser", G_CALLBACK(&Impl::on_run_file_chooser), this);
        return view;
    }

    // Creates a window with its view, enters it in the map and starts loading. The label must be
    // free, because an entry under the same label would be replaced. The returned reference points
    // into the map and ends with on_destroy.
    Window& create_window(const std::string& label, const std::string& url, const std::string& title, int width,
                          int height, int min_w, int min_h, bool resizable, bool center, bool visible) {
        GtkWidget* gtk_window = gtk_application_window_new(app);
        auto* window = GTK_WINDOW(gtk_window);
        gtk_window_set_title(window, title.c_str());
        gtk_window_set_resizable(window, resizable);
        gtk_window_set_default_size(window, width, height);
        GdkGeometry hints{};
        hints.min_width = min_w;
        hints.min_height = min_h;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        if (center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

        WebKitWebView* view = new_web_view(label);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

        Window entry;
        entry.ref = {label, next_instance++};
        entry.window = window;
        entry.view = view;
        {
            std::lock_guard lock(windows_mutex);
            // Entered before the page is loaded: handle_ipc finds the caller by its view and
            // refuses a view it cannot find. The lock covers just the insertion, as other threads
            // may be reading the map.
            windows[label] = entry;
        }
        g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete_event), this);
        g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), this);
        g_signal_connect(window, "configure-event", G_CALLBACK(&Impl::on_configure), this);

        webkit_web_view_load_uri(view, url.c_str());
        // show_all marks the view inside as visible too, so after the hide a plain gtk_widget_show
        // on the window is enough to bring up both.
        gtk_widget_show_all(gtk_window);
        if (!visible) gtk_widget_hide(gtk_window);
        window_log()->info("[Window] created {}", label);
        return windows[label];
    }

    void create_main_window() {
        const auto& cfg = context.windows.front();
        create_window(cfg.label, page_base() + cfg.page, cfg.title, cfg.width, cfg.height, cfg.min_width,
                      cfg.min_height, cfg.resizable, cfg.centered, cfg.visible);
        main_created = true;
    }

    // Decides what a close request does; TRUE keeps the window open, FALSE lets GTK destroy it.
    // The close_requested hook comes first and can take the request over. Otherwise a listening
    // page is asked: an unblocked first request sets close_pending, sends the event and returns
    // TRUE, and a second one returns FALSE, so a page that does not react cannot hold an unblocked
    // window. While blocked, each request is refused and close_pending stays false, so the first
    // one after the block asks the page again.
    static gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        Window* w = impl->find_by_window(GTK_WINDOW(widget));
        if (!w) return FALSE;
        if (impl->hooks.close_requested && impl->hooks.close_requested(*impl->self, w->ref.label)) return TRUE;
        // While the window runs a critical operation no request ends it, however
        // often it comes; the page is told each time so it can say why.
        const bool blocked = impl->hooks.close_blocked && impl->hooks.close_blocked(*impl->self, w->ref);
        if (w->listened.count("window:close-requested") && (!w->close_pending || blocked)) {
            // The page decides: it finishes its work and destroys the window. A
            // refused request leaves nothing pending.
            w->close_pending = !blocked;
            impl->deliver(*w, "window:close-requested", "{}");
            return TRUE;
        }
        return blocked ? TRUE : FALSE;
    }

    static void on_destroy(GtkWidget* widget, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        Window* w = impl->find_by_window(GTK_WINDOW(widget));
        if (!w) return;
        // Copied first, because w points into the entry that is erased next, while the ref is
        // still needed for the grants and the hook.
        const WindowRef ref = w->ref;
        {
            std::lock_guard lock(impl->windows_mutex);
            impl->windows.erase(ref.label);
        }
        if (auto grants = impl->self->states().try_get<SaveGrants>()) grants->release(ref);
        // Called after the entry is gone, so the hook already finds the window missing from
        // window_exists and window_labels. It runs outside the lock, which both of these take.
        if (impl->hooks.destroyed) impl->hooks.destroyed(*impl->self, ref);
    }

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        Window* w = impl->find_by_window(GTK_WINDOW(widget));
        if (w && w->center_pending) {
            // Cleared before the move, since moving the window can bring another configure event,
            // which must not centre it again.
            w->center_pending = false;
            center_once(GTK_WINDOW(widget), event->width, event->height);
        }
        if (w && w->listened.count("window:resized")) {
            Json payload{{"width", event->width}, {"height", event->height}};
            impl->deliver(*w, "window:resized", payload.dump());
        }
        return FALSE;
    }

    // Keeps navigation in a view to pages under page_base. An http or https target goes to the
    // desktop's handler for it and is ignored here; other targets are just ignored, and so is a
    // request for a new window on an app page, because windows are made by create_window.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string target = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.rfind(impl->page_base(), 0) == 0) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
            GError* error = nullptr;
            if (!gtk_show_uri_on_window(nullptr, target.c_str(), GDK_CURRENT_TIME, &error)) {
                window_log()->warn("[Window] could not open {}: {}", target, error ? error->message : "unknown");
                if (error) g_error_free(error);
            }
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // The page's own alert() and confirm() become native message dialogs.
    static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        const auto type = webkit_script_dialog_get_dialog_type(dialog);
        if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
        Window* w = impl->find_by_view(view);
        // The message goes in through "%s", so a percent sign in the page's text is not read as a
        // format.
        GtkWidget* box =
            gtk_message_dialog_new(w ? w->window : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                   type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
                                   webkit_script_dialog_get_message(dialog));
        gtk_window_set_title(GTK_WINDOW(box), impl->context.product_name.c_str());
        // gtk_dialog_run turns a nested main loop until the user answers, so other main-thread
        // callbacks can run meanwhile. Closing the box counts as no: only GTK_RESPONSE_OK
        // confirms.
        const gint response = gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
        return TRUE;
    }

    // A page's file input opens its chooser where the application's own dialogs
    // open (the user's documents folder, else home), not in whatever folder GTK
    // used last; the page's accepted types stay the chooser's filter.
    static gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        Window* w = impl->find_by_view(view);
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, w ? w->window : nullptr,
                                                                    GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        auto* fc = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_select_multiple(fc, webkit_file_chooser_request_get_select_multiple(request));
        if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
            gtk_file_chooser_set_filter(fc, filter);
        const std::string folder = start_folder();
        if (!folder.empty()) gtk_file_chooser_set_current_folder(fc, folder.c_str());
        window_log()->info("[Window] a page's file chooser opens in {}", folder);
        g_object_ref(request);
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(fc);
            std::vector<gchar*> names;
            for (GSList* it = files; it; it = it->next) names.push_back(static_cast<gchar*>(it->data));
            // WebKit expects an array that ends in null. The names still belong to the list, so
            // the list is freed after the call.
            names.push_back(nullptr);
            webkit_file_chooser_request_select_files(request, names.data());
            g_slist_free_full(files, g_free);
        } else {
            webkit_file_chooser_request_cancel(request);
        }
        g_object_unref(request);
        g_object_unref(chooser);
        return TRUE;
    }

    /** Where file dialogs open when the caller names no folder: the documents folder, else home. */
    static std::string start_folder() {
        const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        return documents != nullptr ? documents : g_get_home_dir();
    }

    // ---- events ----------------------------------------------------------------

    // Hands one event to a page inside the script that delivers it. (Large
    // payloads too: a page evaluates a 5 MB script faster than it fetches the
    // same body from the app scheme, whose responses arrive in small pieces.)
    void deliver(Window& w, const std::string& event, const std::string& payload_json) {
        // For the event "window:resized" and the payload {"width":800} the script calls
        // __event("window:resized",{"width":800}). Dumping the name quotes and escapes it; the
        // payload goes in unchanged and so must be valid JSON text. The && makes the script do
        // nothing in a page without the host object.
        std::string script = "window.__ZUNO_HOST__&&window.__ZUNO_HOST__.__event(" + Json(event).dump() + ",";
        script.reserve(script.size() + payload_json.size() + 1);
        script += payload_json;
        script += ")";
        webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    // ---- the app scheme --------------------------------------------------------

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        static_cast<Impl*>(data)->handle_request(request);
    }

    void handle_request(WebKitURISchemeRequest* request) {
        const std::string path = webkit_uri_scheme_request_get_path(request);
        // "/ipc/" has five characters, so "/ipc/plugin%3Awindow%7Cshow" gives the command
        // "plugin:window|show" after decoding. Other paths are looked up as assets.
        if (path.rfind("/ipc/", 0) == 0) {
            handle_ipc(request, percent_decode(path.substr(5)));
            return;
        }
        auto asset = context.assets.serve(path, context.content_security_policy);
        if (!asset) {
            finish_request(request, 404, "text/plain", "not found: " + path);
            return;
        }
        finish_request(request, 200, asset->mime_type, std::move(asset->bytes), asset->content_security_policy);
    }

    // Takes one posted command from a page. Early refusals are answered on the spot; from the
    // g_object_ref on, answers go through `reply`. Shell operations are admitted and run here on
    // the main thread, except relayed events, and application commands are pushed to the call
    // queue with their body unread.
    void handle_ipc(WebKitURISchemeRequest* request, const std::string& command) {
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        // The label and ref come from the view that sent the request, not from anything the page
        // says about itself.
        Window* w = view ? find_by_view(view) : nullptr;
        if (!w) {
            finish_request(request, 403, "text/plain", std::string(kRefusalPrefix) + command + ": unknown window");
            return;
        }
        const char* page_uri = webkit_web_view_get_uri(view);
        // Judged by the address of the page the view shows; a missing address counts as foreign.
        const bool local_origin = page_uri && std::string(page_uri).rfind(page_base(), 0) == 0;

        CommandCall call;
        call.name = command;
        call.caller = w->ref;
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        if (!method || std::string(method) != "POST") {
            finish_request(request, 405, "text/plain", "commands are posted");
            return;
        }
        // The body stream is handed over with full ownership: released here,
        // or every command would leave it behind.
        std::string body;
        if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
            body = read_stream(stream);
            g_object_unref(stream);
        }
        // Only a raw body needs its headers (they carry its parameters); a
        // JSON call reads just its content type.
        SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
        const char* content_type = h ? soup_message_headers_get_one(h, "Content-Type") : nullptr;
        const bool raw = content_type && std::string_view(content_type).starts_with("application/octet-stream");
        std::map<std::string, std::string> headers;
        if (raw) {
            SoupMessageHeadersIter iter;
            soup_message_headers_iter_init(&iter, h);
            const char* name = nullptr;
            const char* value = nullptr;
            while (soup_message_headers_iter_next(&iter, &name, &value)) {
                std::string key = name;
                // The parameter is unsigned char because tolower is undefined for negative values,
                // which a plain char can hold.
                std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
                headers[key] = value;
            }
        }

        // Keeps the request alive until its answer is delivered, where PageQueue::answer releases
        // it. One reference stands against one answer, so `reply` must be called exactly once on
        // each path.
        g_object_ref(request);
        // May be called on any thread: answer_of writes the text out on the calling thread, and
        // only the finished answer crosses to the main one.
        auto reply = [request](CommandOutcome outcome) { to_pages().answer(request, answer_of(std::move(outcome))); };

        // Bad JSON and arguments of the wrong type throw and end as a 400 with the exception's
        // text. An operation must therefore read its arguments before it answers, or a late throw
        // would answer twice.
        try {
            if (command.rfind("plugin:", 0) == 0) {
                const std::string op = command.substr(7);
                if (admit_shell_operation(op, w->ref.label, local_origin) != Admission::Allowed) {
                    reply(CommandOutcome::fail(std::string(kRefusalPrefix) + op + " for window " + w->ref.label));
                    return;
                }
                if (op == "event|emit" || op == "event|emit_to") {
                    // Goes ahead of the parsing below, so a large event body is not parsed on this
                    // thread.
                    relay(op, std::move(body), w->ref.label, reply);
                    return;
                }
                Json args = parse_command_arguments(command, body);
                handle_plugin(op, args, *w, reply);
                return;
            }
            if (admit_app_command(local_origin) != Admission::Allowed) {
                reply(CommandOutcome::fail(std::string(kRefusalPrefix) + command + " from a foreign origin"));
                return;
            }
            if (raw) {
                call.raw = RawBody{Bytes(body.begin(), body.end()), headers};
            } else {
                call.body = std::move(body);
            }
        } catch (const std::exception& e) {
            reply(CommandOutcome::fail(e.what()));
            return;
        }
        calls->push([this, call = std::move(call), reply]() mutable {
            // Copied out because dispatch takes the call by move, and the name is still needed for
            // the failure text. A false result means that dispatch ran nothing, so this is then
            // the call's only answer.
            const std::string name = call.name;
            if (!registry.dispatch(std::move(call), *self, reply))
                reply(CommandOutcome::fail(CommandRegistry::not_found_message(name)));
        });
    }

    // ---- shell operations ------------------------------------------------------

    // An event one page sends to others: read, stamped with its sender and
    // passed on as text, off the windowing thread and in the order sent.
    void relay(const std::string& op, std::string body, const std::string& sender, const ReplyFn& reply) {
        GtkShell* shell = self;
        shell->runtime().post_relay([shell, op, body = std::move(body), sender, reply] {
            RelayRequest request;
            try {
                request = read_relay_body(body, sender);
            } catch (const std::exception& e) {
                return reply(CommandOutcome::fail("invalid arguments for command plugin:" + op + ": " + e.what()));
            }
            if (op == "event|emit") {
                shell->emit_all_serialized(request.event, std::move(request.payload_json));
            } else if (!shell->emit_to_serialized(request.target, request.event, std::move(request.payload_json))) {
                return reply(CommandOutcome::fail("no window with label " + request.target));
            }
            reply(CommandOutcome::ok(nullptr));
        });
    }

    Window* target_window(const Json& args, Window& caller) {
        // A label that names no window gives null, which handle_plugin reports; a call without a
        // label, or with one that is not a string, means the caller's own window.
        if (args.contains("label") && args["label"].is_string()) {
            auto it = windows.find(args["label"].get<std::string>());
            return it == windows.end() ? nullptr : &it->second;
        }
        return &caller;
    }

    // ---- plug-in operations: one row per operation, like the command registry ----

    // What an operation's body sees of its call.
    struct PluginCall {
        // These references hold only while the operation's function runs on the main thread. An
        // operation that answers later must copy the reply, as message_dialog does.
        Impl& shell;
        const std::string& op;
        const Json& args;
        Window& caller;
        const ReplyFn& reply;
        void ok(Json v = nullptr) const { reply(CommandOutcome::ok(std::move(v))); }
        void fail(const std::string& m) const { reply(CommandOutcome::fail(m)); }
    };
    using PluginOp = void (*)(const PluginCall& call);
    // A window operation acts on the window named by `label` (the caller without one).
    using WindowOp = void (*)(const PluginCall& call, GtkWindow* win);

    // The lambdas capture nothing, so they convert to plain function pointers and the table is
    // built once for the whole process; whatever an operation needs comes through the PluginCall.
    static const std::map<std::string_view, PluginOp>& plugin_ops() {
        static const std::map<std::string_view, PluginOp> ops = {
            {"app|name", [](const PluginCall& c) { c.ok(c.shell.context.product_name); }},
            {"app|version", [](const PluginCall& c) { c.ok(c.shell.context.version); }},
            {"app|identifier", [](const PluginCall& c) { c.ok(c.shell.context.identifier); }},
            {"event|listen",
             [](const PluginCall& c) {
                 {
                     std::lock_guard lock(c.shell.windows_mutex);  // has_listeners reads it from other threads
                     c.caller.listened.insert(c.args.value("event", ""));
                 }
                 c.ok();
             }},
            {"event|unlisten",
             [](const PluginCall& c) {
                 {
                     std::lock_guard lock(c.shell.windows_mutex);
                     c.caller.listened.erase(c.args.value("event", ""));
                 }
                 c.ok();
             }},
            {"webview|create_webview_window", [](const PluginCall& c) { c.shell.create_webview_window(c); }},
            {"window|get_all_windows",
             [](const PluginCall& c) {
                 Json labels = Json::array();
                 for (const auto& [label, _] : c.shell.windows) labels.push_back(label);
                 c.ok(labels);
             }},
            {"dialog|message", [](const PluginCall& c) { c.shell.message_dialog(c.args, "ok", c.caller, c.reply); }},
            {"dialog|ask", [](const PluginCall& c) { c.shell.message_dialog(c.args, "yesNo", c.caller, c.reply); }},
            {"dialog|confirm",
             [](const PluginCall& c) { c.shell.message_dialog(c.args, "okCancel", c.caller, c.reply); }},
            {"dialog|save", [](const PluginCall& c) { c.shell.file_dialog(true, c.args, c.caller, c.reply); }},
            {"dialog|open", [](const PluginCall& c) { c.shell.file_dialog(false, c.args, c.caller, c.reply); }},
            {"process|exit",
             [](const PluginCall& c) {
                 // Stored before the quit, because run returns it once the loop has ended.
                 c.shell.exit_code = c.args.value("code", 0);
                 c.ok();
                 g_application_quit(G_APPLICATION(c.shell.app));
             }},
            {"process|restart",
             [](const PluginCall& c) {
                 // Never cut a firmware write short, whichever window runs it.
                 if (c.shell.hooks.restart_blocked && c.shell.hooks.restart_blocked(*c.shell.self))
                     return c.fail("restart refused: a critical operation is running");
                 c.ok();
                 // Runs at once, as this is already the main thread. A successful exec does not
                 // return, so the line after it is reached only on failure.
                 run_on_main([executable = c.shell.executable] {
                     // The new instance inherits no descriptor: it binds the MCP
                     // port and opens the links itself.
                     const std::string error = exec_without_descriptors({executable});
                     window_log()->error("restart failed: {}", error);
                 });
             }},
        };
        return ops;
    }

    static const std::map<std::string_view, WindowOp>& window_ops() {
        static const std::map<std::string_view, WindowOp> ops = {
            {"window|show",
             [](const PluginCall& c, GtkWindow* win) {
                 gtk_widget_show(GTK_WIDGET(win));
                 c.ok();
             }},
            {"window|hide",
             [](const PluginCall& c, GtkWindow* win) {
                 gtk_widget_hide(GTK_WIDGET(win));
                 c.ok();
             }},
            {"window|set_focus",
             [](const PluginCall& c, GtkWindow* win) {
                 gtk_widget_show(GTK_WIDGET(win));
                 gtk_window_present(win);
                 c.ok();
             }},
            {"window|close",
             [](const PluginCall& c, GtkWindow* win) {
                 // Answered first, since closing can take away the caller's own window.
                 // gtk_window_close goes through on_delete_event, so the hooks or the page can
                 // still hold the window back.
                 c.ok();
                 gtk_window_close(win);
             }},
            {"window|destroy",
             [](const PluginCall& c, GtkWindow* win) {
                 // Destroying skips the delete-event and with it on_delete_event; a page that was
                 // asked to close ends its window this way. The answer goes first because the
                 // caller's entry may be gone afterwards.
                 c.ok();
                 gtk_widget_destroy(GTK_WIDGET(win));
             }},
            {"window|set_title",
             [](const PluginCall& c, GtkWindow* win) {
                 gtk_window_set_title(win, c.args.value("title", "").c_str());
                 c.ok();
             }},
            {"window|title", [](const PluginCall& c,
                                GtkWindow* win) { c.ok(gtk_window_get_title(win) ? gtk_window_get_title(win) : ""); }},
            {"window|minimize",
             [](const PluginCall& c, GtkWindow* win) {
                 gtk_window_iconify(win);
                 c.ok();
             }},
            {"window|toggle_maximize",
             [](const PluginCall& c, GtkWindow* win) {
                 if (gtk_window_is_maximized(win))
                     gtk_window_unmaximize(win);
                 else
                     gtk_window_maximize(win);
                 c.ok();
             }},
            {"window|unmaximize",
             [](const PluginCall& c, GtkWindow* win) {
                 gtk_window_unmaximize(win);
                 c.ok();
             }},
            {"window|is_maximized",
             [](const PluginCall& c, GtkWindow* win) { c.ok(static_cast<bool>(gtk_window_is_maximized(win))); }},
            {"window|is_visible",
             [](const PluginCall& c, GtkWindow* win) {
                 // The cast makes it a JSON boolean; a gboolean is an int and would arrive as 0 or
                 // 1.
                 c.ok(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(win))));
             }},
            {"window|center",
             [](const PluginCall& c, GtkWindow* win) {
                 c.shell.center(win);
                 c.ok();
             }},
            {"window|set_size",
             [](const PluginCall& c, GtkWindow* win) {
                 // Sizes are in GTK's logical pixels here and in inner_size, unlike the physical
                 // ones of GtkWindowOps::set_size_physical; a missing side falls back to 800 or
                 // 600.
                 gtk_window_resize(win, c.args.value("width", 800), c.args.value("height", 600));
                 c.ok();
             }},
            {"window|set_min_size",
             [](const PluginCall& c, GtkWindow* win) {
                 GdkGeometry hints{};
                 hints.min_width = c.args.value("width", 0);
                 hints.min_height = c.args.value("height", 0);
                 gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
                 c.ok();
             }},
            {"window|inner_size",
             [](const PluginCall& c, GtkWindow* win) {
                 int w = 0, h = 0;
                 gtk_window_get_size(win, &w, &h);
                 c.ok(Json{{"width", w}, {"height", h}});
             }},
            {"window|set_resizable",
             [](const PluginCall& c, GtkWindow* win) {
                 gtk_window_set_resizable(win, c.args.value("value", true));
                 c.ok();
             }},
        };
        return ops;
    }

    void create_webview_window(const PluginCall& c) {
        const Json& args = c.args;
        const std::string label = args.value("label", "");
        if (label.empty()) return c.fail("window create failed: a label is required");
        if (windows.count(label))
            return c.fail("window create failed: a window with label " + label + " already exists");
        std::string url = args.value("url", std::string("index.html"));
        // An address that is not under page_base is taken as a path on it: "/tool.html" loses its
        // slash, because page_base already ends with one, and is then appended to page_base. So a
        // new window starts on the app's own pages.
        if (url.rfind(page_base(), 0) != 0) {
            if (!url.empty() && url.front() == '/') url.erase(0, 1);
            url = page_base() + url;
        }
        create_window(label, url, args.value("title", context.product_name), args.value("width", 800),
                      args.value("height", 600), args.value("minWidth", 0), args.value("minHeight", 0),
                      args.value("resizable", true), args.value("center", true), args.value("visible", true));
        if (args.value("focus", true)) gtk_window_present(windows[label].window);
        c.ok(label);
    }

    // Finds the operation in three steps: the plug-in table, the window table, then the services
    // set by set_plugins. The answer is left to whatever is found, and an operation found nowhere
    // fails the call.
    void handle_plugin(const std::string& op, const Json& args, Window& caller, const ReplyFn& reply) {
        const PluginCall call{*this, op, args, caller, reply};
        if (auto it = plugin_ops().find(op); it != plugin_ops().end()) return it->second(call);
        if (auto it = window_ops().find(op); it != window_ops().end()) {
            Window* t = target_window(args, caller);
            if (!t) return call.fail("no window with label " + args.value("label", ""));
            return it->second(call, t->window);
        }
        // Services the application plugs in (the updater).
        const std::string service = op.substr(0, op.find('|'));
        if (auto plugin = plugins.find(service); plugin != plugins.end()) {
            return plugin->second(*self, op, args, caller.ref, reply);
        }
        call.fail(op + " is not supported");
    }

    // Shows a modal box and returns at once; the answer follows from its response signal, true for
    // the accepting button and false otherwise. `buttons` is "ok", "yesNo" or "okCancel" and
    // decides whether there is a second button and what the labels are by default.
    void message_dialog(const Json& args, const std::string& buttons, Window& caller, const ReplyFn& reply) {
        const std::string kind = args.value("kind", "info");
        GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                              : kind == "error" ? GTK_MESSAGE_ERROR
                                                : GTK_MESSAGE_INFO;
        GtkWidget* dialog = gtk_message_dialog_new(caller.window, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                                   args.value("message", "").c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), args.value("title", context.product_name).c_str());
        if (buttons != "ok") {
            gtk_dialog_add_button(GTK_DIALOG(dialog),
                                  args.value("cancelLabel", buttons == "yesNo" ? "No" : "Cancel").c_str(),
                                  GTK_RESPONSE_CANCEL);
        }
        gtk_dialog_add_button(GTK_DIALOG(dialog), args.value("okLabel", buttons == "yesNo" ? "Yes" : "OK").c_str(),
                              GTK_RESPONSE_OK);
        // The caller's reply may be gone when the user answers, so a copy goes along with the
        // signal. Destroying the dialog after the answer disconnects the handler, and the
        // closure's callback then deletes the copy.
        auto* held = new ReplyFn(reply);
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                (*static_cast<ReplyFn*>(data))(CommandOutcome::ok(response == GTK_RESPONSE_OK));
                gtk_widget_destroy(GTK_WIDGET(d));
            }),
            held, [](gpointer data, GClosure*) { delete static_cast<ReplyFn*>(data); }, GConnectFlags(0));
        gtk_widget_show_all(dialog);
    }

    // Runs a native open, save or folder dialog and waits in a nested main loop. The answer is
    // null when the user cancels, an array of paths when `multiple` is set and nothing is being
    // saved, and otherwise one path.
    void file_dialog(bool save, const Json& args, Window& caller, const ReplyFn& reply) {
        const bool directory = args.value("directory", false);
        GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(args.value("title", "").c_str(), caller.window, action, nullptr, nullptr);
        auto* fc = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
        gtk_file_chooser_set_select_multiple(fc, !save && args.value("multiple", false));
        // Without a folder of the caller's, the dialog opens in the user's documents folder (else home).
        const std::string folder = start_folder();
        // Stays false when no default path came or GTK refused the folder, and the start folder is
        // used then.
        bool folder_given = false;
        if (auto dp = args.value("defaultPath", std::string()); !dp.empty()) {
            std::filesystem::path p(dp);
            // When saving, "/data/out.csv" opens /data with out.csv filled in, and a bare
            // "out.csv" fills in the name and keeps the start folder. When opening, the whole path
            // is taken as the folder.
            if (save) {
                if (p.has_parent_path())
                    folder_given = gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
                gtk_file_chooser_set_current_name(fc, p.filename().c_str());
            } else {
                folder_given = gtk_file_chooser_set_current_folder(fc, dp.c_str());
            }
        }
        if (!folder_given && !folder.empty()) gtk_file_chooser_set_current_folder(fc, folder.c_str());
        if (args.contains("filters") && args["filters"].is_array()) {
            for (const auto& f : args["filters"]) {
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, f.value("name", "").c_str());
                for (const auto& ext : f.value("extensions", Json::array())) {
                    // Extensions come without a dot: "wav" becomes the pattern "*.wav". Entries
                    // that are not strings are passed over.
                    if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
                }
                gtk_file_chooser_add_filter(fc, filter);
            }
        }
        const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
        Json result = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (!save && args.value("multiple", false)) {
                result = Json::array();
                GSList* files = gtk_file_chooser_get_filenames(fc);
                for (GSList* it = files; it; it = it->next) {
                    result.push_back(static_cast<char*>(it->data));
                    g_free(it->data);
                }
                g_slist_free(files);
            } else if (char* name = gtk_file_chooser_get_filename(fc)) {
                result = name;
                if (save) {
                    // Records that the user chose this path for the calling window; on_destroy
                    // releases the window's grants. Without a SaveGrants state nothing is
                    // recorded.
                    if (auto grants = self->states().try_get<SaveGrants>()) grants->grant(caller.ref, name);
                }
                g_free(name);
            }
        }
        g_object_unref(chooser);
        reply(CommandOutcome::ok(result));
    }

    // ---- automation --------------------------------------------------------------

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, impl->context.product_name.c_str());
        webkit_application_info_set_version(info, impl->context.version_major, impl->context.version_minor,
                                            impl->context.version_patch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_automation_create_view), impl);
    }

    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // The first request gets the main window's view, which on_activate set aside; comparing it
        // with the current entry keeps a view whose window has gone from being handed out.
        auto it = impl->windows.find("main");
        if (it != impl->windows.end() && impl->automation_view_pending == it->second.view) {
            impl->automation_view_pending = nullptr;
            return it->second.view;
        }
        // Further browsing contexts requested by the driver become tool windows.
        static int counter = 0;
        // With the first request served by the main view, the second opens tool-automation-1 and
        // the third tool-automation-2; the counter does not go back when a window closes.
        const std::string label = "tool-automation-" + std::to_string(++counter);
        auto& w = impl->create_window(label, impl->page_base() + "index.html", impl->context.product_name, 800, 600, 0,
                                      0, true, true, true);
        return w.view;
    }

    // ---- application -------------------------------------------------------------

    static void on_activate(GtkApplication*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (impl->main_created) {
            // A second launch: bring the running instance's launcher forward.
            if (impl->hooks.reopened) impl->hooks.reopened(*impl->self);
            return;
        }
        // Set before the first window is created, so that it carries the icon from the start.
        set_default_window_icons();
        impl->create_main_window();
        if (impl->options.automation) impl->automation_view_pending = impl->windows["main"].view;
        impl->on_ready();
    }

    std::function<void()> on_ready;
};

void GtkShell::set_plugins(std::map<std::string, ShellPluginHandler> plugins) { impl_->plugins = std::move(plugins); }

GtkShell::GtkShell(AppContext context, CommandRegistry registry, ShellOptions options, WindowHooks hooks)
    : impl_(std::make_unique<Impl>()), runtime_(std::make_unique<Runtime>()) {
    impl_->self = this;
    impl_->calls = std::make_unique<CallQueue>(*runtime_);
    impl_->context = std::move(context);
    impl_->registry = std::move(registry);
    impl_->options = options;
    impl_->hooks = std::move(hooks);
}

// Stopped before the members are destroyed, since work on the runtime holds plain pointers to this
// shell and its Impl.
GtkShell::~GtkShell() { runtime_->stop(); }

void GtkShell::emit_all(const std::string& event, const Json& payload) {
    // Written out on the caller's thread, so a runtime thread spares the main loop this work;
    // broken UTF-8 is replaced where the strict dump would throw.
    emit_all_serialized(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool GtkShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    return emit_to_serialized(label, event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void GtkShell::emit_all_serialized(const std::string& event, std::string payload_json) {
    // One shared text serves all windows. Which windows those are is decided at delivery, so one
    // opened since the call gets the event and one closed since does not.
    auto text = std::make_shared<std::string>(std::move(payload_json));
    Impl* impl = impl_.get();
    to_pages().push([impl, event, text] {
        for (auto& [label, w] : impl->windows) impl->deliver(w, event, *text);
    });
}

void GtkShell::emit_all_serialized_to_listeners(const std::string& event, std::string payload_json) {
    auto text = std::make_shared<std::string>(std::move(payload_json));
    Impl* impl = impl_.get();
    to_pages().push([impl, event, text] {
        for (auto& [label, w] : impl->windows) {
            if (w.listened.count(event)) impl->deliver(w, event, *text);
        }
    });
}

// Can be called from any thread, which is why it locks; it lets a caller skip building an event
// that no page listens for. The answer can change as soon as the lock is released.
bool GtkShell::has_listeners(const std::string& event) const {
    std::lock_guard lock(impl_->windows_mutex);
    for (const auto& [label, w] : impl_->windows) {
        if (w.listened.count(event)) return true;
    }
    return false;
}

bool GtkShell::emit_to_serialized(const std::string& label, const std::string& event, std::string payload_json) {
    // Tells the caller at once about a missing window. The lookup is repeated at delivery because
    // the window may close in between; the event is then dropped although true was returned.
    if (!window_exists(label)) return false;
    auto text = std::make_shared<std::string>(std::move(payload_json));
    Impl* impl = impl_.get();
    to_pages().push([impl, label, event, text] {
        auto it = impl->windows.find(label);
        if (it != impl->windows.end()) impl->deliver(it->second, event, *text);
    });
    return true;
}

bool GtkShell::send_channel(const std::string& label, std::uint64_t channel_id, const Json& message) {
    return send_channel_serialized(label, channel_id, message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool GtkShell::send_channel_serialized(const std::string& label, std::uint64_t channel_id, std::string message_json) {
    if (!window_exists(label)) return false;
    // Channel 7 with the message {"level":3} gives a call of __channel(7,{"level":3}). The message
    // is put in as it is, so it must be valid JSON text. The script is built on the calling
    // thread; only its evaluation waits for the main one.
    auto script = std::make_shared<std::string>("window.__ZUNO_HOST__&&window.__ZUNO_HOST__.__channel(" +
                                                std::to_string(channel_id) + "," + message_json + ")");
    Impl* impl = impl_.get();
    to_pages().push([impl, label, script] {
        auto it = impl->windows.find(label);
        if (it == impl->windows.end()) return;
        webkit_web_view_evaluate_javascript(it->second.view, script->data(), static_cast<gssize>(script->size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    return true;
}

std::vector<std::string> GtkShell::window_labels() const {
    std::lock_guard lock(impl_->windows_mutex);
    std::vector<std::string> out;
    for (const auto& [label, _] : impl_->windows) out.push_back(label);
    return out;
}

bool GtkShell::window_exists(const std::string& label) const {
    std::lock_guard lock(impl_->windows_mutex);
    return impl_->windows.count(label) > 0;
}

std::optional<WindowRef> GtkShell::window_ref(const std::string& label) const {
    std::lock_guard lock(impl_->windows_mutex);
    auto it = impl_->windows.find(label);
    if (it == impl_->windows.end()) return std::nullopt;
    // A copy, usable after the window has gone: its instance number then tells it from a later
    // window of the same label.
    return it->second.ref;
}

namespace {

// Runs fn on the GTK thread and waits for its result (directly when already there).
template <class T>
T on_main_sync(std::function<T()> fn) {
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    std::promise<T> result;
    auto future = result.get_future();
    // Capturing by reference works because this frame waits in get until the function has run. For
    // the same reason the caller must not hold a lock that the main thread may be waiting for.
    run_on_main([&] { result.set_value(fn()); });
    return future.get();
}

// Window control for code on any thread, bound to a label and not to a widget: operations look the
// window up again on the main thread, through `with` or `act`. Queries come back empty when the
// window is gone; changes return an error text, or nothing on success. It holds a plain Impl
// pointer, so it must not be used after the shell has gone.
class GtkWindowOps final : public WindowOps {
public:
    GtkWindowOps(GtkShell::Impl* impl, std::string label) : impl_(impl), label_(std::move(label)) {}

    std::optional<bool> is_fullscreen() override {
        return with<std::optional<bool>>([](GtkWindow* w) -> std::optional<bool> {
            GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
            if (!g) return std::nullopt;
            return (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        });
    }
    std::optional<std::string> set_fullscreen(bool on) override {
        return act([on](GtkWindow* w) { on ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w); });
    }
    std::optional<bool> is_maximized() override {
        return with<std::optional<bool>>(
            [](GtkWindow* w) -> std::optional<bool> { return gtk_window_is_maximized(w) != 0; });
    }
    std::optional<std::string> unmaximize() override {
        return act([](GtkWindow* w) { gtk_window_unmaximize(w); });
    }
    std::optional<std::string> set_resizable(bool on) override {
        return act([on](GtkWindow* w) { gtk_window_set_resizable(w, on); });
    }
    std::optional<std::string> set_min_size(std::optional<Size> size) override {
        return act([size](GtkWindow* w) {
            GdkGeometry hints{};
            // Without a size the minimum falls to 1 by 1, which lifts an earlier one.
            hints.min_width = size ? static_cast<int>(size->width) : 1;
            hints.min_height = size ? static_cast<int>(size->height) : 1;
            gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
        });
    }
    std::optional<std::string> set_size(Size logical) override {
        return act([logical](GtkWindow* w) {
            gtk_window_resize(w, static_cast<int>(logical.width), static_cast<int>(logical.height));
        });
    }
    std::optional<std::string> set_size_physical(std::uint32_t width, std::uint32_t height) override {
        return act([width, height](GtkWindow* w) {
            // GTK sizes windows in logical pixels: 1600 by 1200 at scale 2 asks for 800 by 600,
            // and an odd pixel is cut off, 1601 giving 800.
            const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
            gtk_window_resize(w, static_cast<int>(width / scale), static_cast<int>(height / scale));
        });
    }
    std::optional<std::string> center() override {
        auto* impl = impl_;
        return act([impl](GtkWindow* w) { impl->center(w); });
    }
    std::optional<Size> inner_size_physical(std::string* error) override {
        auto r = with<std::optional<Size>>([](GtkWindow* w) -> std::optional<Size> {
            int width = 0, height = 0;
            gtk_window_get_size(w, &width, &height);
            const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
            return Size{static_cast<double>(width * scale), static_cast<double>(height * scale)};
        });
        if (!r && error) *error = "window " + label_ + " is gone";
        return r;
    }
    std::optional<double> scale_factor() override {
        return with<std::optional<double>>([](GtkWindow* w) -> std::optional<double> {
            return static_cast<double>(std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))));
        });
    }
    std::optional<std::string> restore_overlay_titlebar() override { return std::nullopt; }
    std::optional<bool> is_visible() override {
        return with<std::optional<bool>>(
            [](GtkWindow* w) -> std::optional<bool> { return gtk_widget_get_visible(GTK_WIDGET(w)) != 0; });
    }
    std::optional<std::string> show() override {
        return act([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
    }
    std::optional<std::string> hide() override {
        return act([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
    }
    std::optional<std::string> set_focus() override {
        return act([](GtkWindow* w) { gtk_window_present(w); });
    }

private:
    template <class T>
    T with(std::function<T(GtkWindow*)> fn) {
        auto* impl = impl_;
        const std::string label = label_;
        return on_main_sync<T>([impl, label, fn]() -> T {
            GtkWindow* w = impl->gtk_window_of(label);
            if (!w) return T{};
            return fn(w);
        });
    }
    std::optional<std::string> act(std::function<void(GtkWindow*)> fn) {
        auto* impl = impl_;
        const std::string label = label_;
        return on_main_sync<std::optional<std::string>>([impl, label, fn]() -> std::optional<std::string> {
            GtkWindow* w = impl->gtk_window_of(label);
            if (!w) return "window " + label + " is gone";
            fn(w);
            return std::nullopt;
        });
    }

    GtkShell::Impl* impl_;
    std::string label_;
};

}  // namespace

// Null when there is no such window now. The handle may outlive the window; its operations then
// report it as gone.
std::shared_ptr<WindowOps> GtkShell::window(const std::string& label) {
    if (!window_exists(label)) return nullptr;
    return std::make_shared<GtkWindowOps>(impl_.get(), label);
}

std::filesystem::path GtkShell::app_data_dir() const {
    return ensure_app_dir(UserBase::Data, impl_->context.identifier);
}

// Sets up storage, the scheme and automation before starting the loop, because the first
// activation creates a view that needs them. Blocks until the application quits.
int GtkShell::run(int argc, char** argv) {
    (void)argc;
    Impl* impl = impl_.get();
    impl->app = gtk_application_new(impl->context.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);

    // Without a home folder the pages' storage is kept in memory only.
    WebKitWebsiteDataManager* data_manager = nullptr;
    try {
        const auto data_dir = user_base_dir(UserBase::Data) / impl->context.identifier / "webview";
        const auto cache_dir = user_base_dir(UserBase::Cache) / impl->context.identifier / "webview";
        data_manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                       cache_dir.c_str(), nullptr);
    } catch (const std::exception& e) {
        window_log()->error("[Window] no folder for the pages' storage, keeping it in memory: {}", e.what());
        data_manager = webkit_website_data_manager_new_ephemeral();
    }
    impl->web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_register_uri_scheme(impl->web_context, product::kScheme, &Impl::on_scheme_request, impl,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
    // Secure, so that pages of the scheme may use features WebKit keeps to secure contexts;
    // CORS-enabled, so that cross-origin requests to it are possible at all.
    webkit_security_manager_register_uri_scheme_as_secure(security, product::kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, product::kScheme);
    if (impl->options.automation) {
        webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
        g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(&Impl::on_automation_started), impl);
    }

    // Called from on_activate after the main window exists. The forwarder is set before setup_
    // runs, so what setup_ logs is already passed on to the pages.
    impl->on_ready = [this] {
        logging::set_forwarder([this](const logging::LogRecord& record) {
            emit_all("log://log", Json{{"level", static_cast<int>(record.level)},
                                       {"target", record.target},
                                       {"message", record.message}});
        });
        if (setup_) setup_();
    };
    g_signal_connect(impl->app, "activate", G_CALLBACK(&Impl::on_activate), impl);

    // Only the program name is passed on, so GTK does not try to interpret the application's own
    // arguments.
    char* app_argv[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(impl->app), 1, app_argv);
    // Taken out once the loop has ended, because it captures this shell.
    logging::set_forwarder(nullptr);
    g_object_unref(impl->app);
    // After process|exit with code 3 the loop ends with status 0 and run returns 3; a failure
    // status of the loop itself goes first.
    return status != 0 ? status : impl->exit_code;
}

}  // namespace zuno
