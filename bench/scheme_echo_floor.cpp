// The floor of the IPC benchmark: a bare WebKitGTK window whose page posts to
// a custom scheme that echoes each body at once on the windowing thread. The
// page runs the same calls as tests/e2e/ipc.bench.mjs (JSON out, JSON back,
// 200 warm-up calls, 3 × 1,000 sequential, 5,000 concurrent) and posts the
// figures back; they are printed as one line:
//
//   scheme_echo sequential_per_s=<n> concurrent_per_s=<n>
//
// With the argument `blank` it is the floor of the cold-start benchmark
// instead: a blank window whose page only says that it runs. It prints
//
//   blank_window started        (its window made, shown and loading: the moment
//                               the application logs "[Window] created main")
//   blank_window page_running   (the page's script ran)
//
// and stays open until it is ended, so that its memory can be read.
//
// Needs a display (make bench runs it under xvfb-run).

#include "shell/app_context.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

const char* kPage = R"(<!doctype html><meta charset="utf-8"><script>
const post = (path, body) => fetch('echo://app/' + path, { method: 'POST', body, headers: { 'content-type': 'application/json' } })
  .then((r) => r.text()).then((t) => (t.length ? JSON.parse(t) : null));
const invoke = (args) => post('echo', JSON.stringify(args));
(async () => {
  for (let i = 0; i < 200; i++) await invoke({ i });
  const rates = [];
  for (let run = 0; run < 3; run++) {
    const t = performance.now();
    for (let i = 0; i < 1000; i++) await invoke({ i });
    rates.push(Math.round(1000 / ((performance.now() - t) / 1000)));
  }
  const t = performance.now();
  await Promise.all(Array.from({ length: 5000 }, (_, i) => invoke({ i })));
  const concurrent = Math.round(5000 / ((performance.now() - t) / 1000));
  await post('done', JSON.stringify({ sequential: Math.max(...rates), concurrent }));
})();
</script>)";

std::string read_body(WebKitURISchemeRequest* request) {
    std::string out;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return out;
    char buffer[16384];
    for (;;) {
        const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    return out;
}

void finish(WebKitURISchemeRequest* request, const char* type, std::string body) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

const char* kBlankPage = R"(<!doctype html><meta charset="utf-8"><script>
fetch('echo://app/running', { method: 'POST', body: '' });
</script>)";

bool blank = false;

void on_request(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/running") {
        std::printf("blank_window page_running\n");
        std::fflush(stdout);
        return finish(request, "application/json", "null");
    }
    if (path == "/echo") return finish(request, "application/json", read_body(request));
    if (path == "/done") {
        const std::string body = read_body(request);
        std::printf("scheme_echo %s\n", body.c_str());
        std::fflush(stdout);
        finish(request, "application/json", "null");
        gtk_main_quit();
        return;
    }
    finish(request, "text/html", blank ? kBlankPage : kPage);
}

}  // namespace

int main(int argc, char** argv) {
    blank = argc > 1 && std::string(argv[1]) == "blank";
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "echo", on_request, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "echo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                                "echo");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The blank window has the launcher's size, so that both paint as many
    // pixels (the back buffers of a 700x600 window take 1.6 MB each).
    if (blank)
        gtk_window_set_default_size(GTK_WINDOW(window), zuno::kLauncherLayout.width, zuno::kLauncherLayout.height);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "echo://app/index.html");
    if (blank) {
        std::printf("blank_window started\n");
        std::fflush(stdout);
    }
    g_timeout_add_seconds(
        120,
        [](gpointer) -> gboolean {
            std::fprintf(stderr, "scheme_echo: no result within 120 s\n");
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    return 0;
}
