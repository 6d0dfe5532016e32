/*
 * Serves the updater operations check, download, install and download_and_install. The handler
 * builds one Updater on first use and shares it between requests, checks the operation and the
 * progress channel at once, and posts the work to the runtime, where its reply is sent.
 * ChannelProgress turns the download's callbacks into events on the caller's channel. An exception
 * from the work becomes a failed reply with its text.
 */
#include "updater/plugin.h"

#include "product.h"
#include "shell/args.h"
#include "shell/logging.h"
#include "shell/runtime.h"
#include "updater/signature.h"

#include <filesystem>
#include <mutex>

namespace zuno::updater {

namespace {

constexpr std::uint64_t kProgressStep = 64 * 1024;

std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::updater"); }

Json update_record(const UpdateInfo& info) {
    return Json{{"version", info.version},
                {"currentVersion", product::kVersion},
                {"body", info.notes},
                {"date", info.date.empty() ? Json(nullptr) : Json(info.date)}};
}

// Progress on the caller's channel, pieces gathered to at least kProgressStep.
struct ChannelProgress {
    AppHandle& app;
    Channel channel;
    std::uint64_t gathered = 0;

    // The callbacks capture this, so the object must stay in place until the download has
    // returned.
    DownloadProgress callbacks() {
        DownloadProgress p;
        p.started = [this](std::optional<std::uint64_t> length) {
            channel.send(
                app, Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
        };
        p.chunk = [this](std::uint64_t n) {
            gathered += n;
            // With a step of 65536 bytes, two pieces of 40000 make one event of 80000; the count
            // then restarts at 0, so nothing is reported twice.
            if (gathered >= kProgressStep) flush();
        };
        return p;
    }
    void flush() {
        if (gathered == 0) return;
        channel.send(app, Json{{"event", "Progress"}, {"data", {{"chunkLength", gathered}}}});
        gathered = 0;
    }
    void finished() {
        // Sends the remainder below one step first, so the reported lengths add up to the bytes
        // received.
        flush();
        channel.send(app, Json{{"event", "Finished"}});
    }
};

}  // namespace

std::shared_ptr<Updater> make_installed_updater(const UpdaterSettings& settings, AppHandle& app) {
    UpdaterOptions options;
    options.endpoint = settings.endpoints.empty() ? std::string() : settings.endpoints.front();
    options.public_key = settings.public_key;
    options.current_version = product::kVersion;
    options.platform = this_platform();
    options.download_dir = app.app_data_dir() / "updates";
    std::error_code ec;
    // The link names the running binary, giving both the folder to replace and the file name the
    // archive must hold. It is read once, when the updater is made: an install renames the running
    // binary's folder, and the link would then follow it.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return std::make_shared<Updater>(std::move(options),
                                     make_folder_installer(exe.parent_path(), exe.filename().string()));
}

ShellPluginHandler make_updater_plugin(std::function<std::shared_ptr<Updater>(AppHandle&)> make) {
    struct Shared {
        std::mutex mutex;
        std::shared_ptr<Updater> updater;
    };
    auto shared = std::make_shared<Shared>();
    return [shared, make = std::move(make)](AppHandle& app, const std::string& op, const Json& args,
                                            const WindowRef& caller, ReplyFn reply) {
        std::shared_ptr<Updater> updater;
        {
            // Held while the updater is built, so simultaneous first requests get the same one,
            // and released before any work starts.
            std::lock_guard lock(shared->mutex);
            if (!shared->updater) shared->updater = make(app);
            updater = shared->updater;
        }
        const bool downloads = op == "updater|download" || op == "updater|download_and_install";
        const bool installs = op == "updater|install" || op == "updater|download_and_install";
        if (op != "updater|check" && !downloads && !installs)
            return reply(CommandOutcome::fail(op + " is not supported"));
        std::optional<Channel> channel;
        if (downloads) {
            try {
                // Parsed before posting, so a bad channel argument is answered without starting a
                // download.
                channel = Channel::from_argument(Args("plugin:" + op, args), "onEvent", caller);
            } catch (const std::exception& e) {
                return reply(CommandOutcome::fail(e.what()));
            }
        }
        // The task holds app by reference, so app must outlive it; the other captures are copies,
        // including a share in the updater.
        app.runtime().post_blocking([&app, updater, op, channel, downloads, installs, reply] {
            try {
                if (op == "updater|check") {
                    const auto info = updater->check();
                    if (info) log()->info("[updater] version {} is available", info->version);
                    return reply(CommandOutcome::ok(info ? update_record(*info) : Json(nullptr)));
                }
                // download_and_install passes through both branches in order. A download that
                // throws skips Finished and the install, so the caller learns of it from the
                // failed reply.
                if (downloads) {
                    ChannelProgress progress{app, *channel};
                    updater->download(progress.callbacks());
                    progress.finished();
                }
                if (installs) {
                    updater->install();
                    log()->info("[updater] update installed; it takes effect at the next start");
                }
                reply(CommandOutcome::ok(nullptr));
            } catch (const std::exception& e) {
                log()->warn("[updater] {} refused: {}", op, e.what());
                reply(CommandOutcome::fail(e.what()));
            }
        });
    };
}

}  // namespace zuno::updater
