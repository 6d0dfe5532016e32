#include "shell/gtk/run.h"

#include "shell/app_context.h"
#include "shell/command_registry.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/logging.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace zuno {

namespace {

// Routes GLib/GTK/WebKit messages into the log under the layers' own targets.
void route_library_logs() {
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) -> GLogWriterOutput {
            const char* domain = "";
            const char* message = "";
            for (gsize i = 0; i < n; ++i) {
                if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].value)
                    domain = static_cast<const char*>(fields[i].value);
                if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].value)
                    message = static_cast<const char*>(fields[i].value);
            }
            const std::string d = domain;
            const bool windowing = d.rfind("Gtk", 0) == 0 || d.rfind("Gdk", 0) == 0 || d.rfind("WebKit", 0) == 0;
            auto log = logging::get(windowing ? logging::kWindowingTarget : logging::kIoEventTarget);
            if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
                log->error("{}: {}", d, message);
            else if (level & G_LOG_LEVEL_WARNING)
                log->warn("{}: {}", d, message);
            else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
                log->info("{}: {}", d, message);
            else
                log->debug("{}: {}", d, message);
            return G_LOG_WRITER_HANDLED;
        },
        nullptr, nullptr);
}

struct ContextJob {
    std::optional<AppContext> context;
    bool failed = false;
};

void* build_context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = build_context(AssetProvider::packed());
    } catch (...) {
        job->failed = true;
    }
    return nullptr;
}

}  // namespace

int run(int argc, char** argv, const std::function<Application()>& compose) {
    ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }

    // Two malloc arenas for the whole process, set before any thread starts.
    // By default every thread that allocates gets an arena of its own (up to
    // eight per core) and the process has some forty threads, most of them
    // idle pool and device threads; each arena keeps what it once held.
    mallopt(M_ARENA_MAX, 2);

    logging::init(logging::default_log_file());
    route_library_logs();

    // The context is built on a thread of its own with an 8 MiB stack.
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &build_context_thread, &job) != 0) {
        pthread_attr_destroy(&attr);
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (job.failed || !job.context) {
        std::fprintf(stderr, "the generated application context panicked during creation\n");
        std::exit(101);
    }

    gtk_init_check(&argc, &argv);
    Application application = compose();
    GtkShell shell(std::move(*job.context), std::move(application.commands), options, std::move(application.hooks));
    shell.set_plugins(std::move(application.plugins));
    shell.set_setup([&shell, setup = std::move(application.setup)] {
        if (setup) setup(shell);
    });
    return shell.run(argc, argv);
}

}  // namespace zuno
