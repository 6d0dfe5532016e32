// The eight firmware commands: the cache tree (inline) and the two catalogue
// transfers (tasks whose blocking HTTP work runs on the blocking pool, so no
// runtime thread waits on the network).

#include "base/utf8.h"
#include "firmware/cache.h"
#include "firmware/http.h"
#include "firmware/install.h"
#include "shell/command_registry.h"
#include "shell/runtime.h"

#include <filesystem>

namespace zuno::firmware_cache {
namespace {

// Addresses one cached file. The kind stays empty for a command that acts on a whole version.
struct Components {
    std::string model;
    std::string channel;
    std::string version;
    std::string kind;
};

// Reads the arguments without judging them. Each caller has to check the parts itself before they
// go to a cache function.
Components read_components(const Args& args, bool with_kind) {
    Components c;
    c.model = args.required<std::string>("model");
    c.channel = args.required<std::string>("channel");
    c.version = args.required<std::string>("version");
    if (with_kind) c.kind = args.required<std::string>("kind");
    return c;
}

// Goes through the cache's own serialised form, so serialize_entry alone decides the field names
// that callers of the commands see.
Json entry_json(const CachedEntry& e) { return Json::parse(serialize_entry(e)); }

// Runs fn on the blocking pool and answers with its result or its failure text.
template <class Fn>
void answer_from_blocking_pool(AppHandle& app, Reply reply, Fn fn) {
    // Returns as soon as the work is queued; the reply is sent later from a pool thread. The
    // lambda owns its copy of reply and the moved fn, because the caller's frame may be gone by
    // the time it runs.
    app.runtime().post_blocking([reply, fn = std::move(fn)]() mutable {
        try {
            reply.ok(fn());
        } catch (const std::exception& e) {
            reply.fail(e.what());
        } catch (...) {
            // A thrown object outside std::exception carries no text to pass on. Without this
            // branch it would leave the lambda with the reply still unanswered.
            reply.fail("firmware transfer failed");
        }
    });
}

// The GET, or the command's failure text for the step that failed: "HTTP
// 404 Not Found <doing> <url>" for a refused status, "<body_step>: ..." for
// a body that could not be read.
firmware_http::GetResult fetch_or_fail(const std::string& url, const firmware_http::GetOptions& options,
                                       std::string_view doing, std::string_view body_step) {
    auto got = firmware_http::get(url, options);
    using Stage = firmware_http::GetResult::Stage;
    // Each stage but Ok throws, so callers can use the returned body without looking at the stage
    // again.
    switch (got.stage) {
        case Stage::Client:
            throw CommandError("HTTP client: " + got.error);
        case Stage::Fetch:
            throw CommandError("HTTP fetch failed: " + got.error);
        case Stage::Status:
            // A status without a known phrase shows its number alone: 599 gives "HTTP 599
            // downloading" followed by the URL.
            throw CommandError("HTTP " + firmware_http::status_text(got.status) + " " + std::string(doing) + " " + url);
        case Stage::Body:
            throw CommandError(std::string(body_step) + ": " + got.error);
        case Stage::Ok:
            break;
    }
    return got;
}

// Runs on a pool thread. The whole body is held in memory first, and a failed transfer throws
// before store_download is reached, so a partial body is not handed to the cache.
Json download(AppHandle& app, const std::string& url, const Components& c, std::optional<std::uint64_t> expected_size,
              const std::string& expected_sha256) {
    const std::filesystem::path root = cache_root(app);
    const firmware_http::Limits limits = firmware_http::limits();
    firmware_http::GetOptions options;
    options.total_timeout = limits.download_timeout;
    // The body may never outgrow what the manifest announced, nor the hard cap.
    options.max_body_bytes = limits.max_download_bytes;
    // An announced size of 0 counts as no announcement; otherwise it would refuse the first body
    // byte. With the default cap of 16777216, an announced 1000 bounds the body at 1000, while 0
    // or no size leaves 16777216.
    if (expected_size && *expected_size != 0) options.max_body_bytes = std::min(*expected_size, options.max_body_bytes);

    const auto got = fetch_or_fail(url, options, "downloading", "Body read failed");
    return entry_json(
        store_download(root, c.model, c.channel, c.version, c.kind, got.body, expected_size, expected_sha256));
}

// Returns the manifest as decoded text and stores nothing; keeping it is left to
// cache_remote_firmware_manifest.
Json fetch_manifest(const std::string& url) {
    const firmware_http::Limits limits = firmware_http::limits();
    // The braces fill GetOptions by position, time-out first and body bound second, so reordering
    // its fields would break this call.
    const auto got = fetch_or_fail(url, {limits.manifest_timeout, limits.max_manifest_bytes}, "fetching manifest from",
                                   "Body decode failed");
    return firmware_http::decode_text(got.body, got.content_type);
}

void register_commands(CommandRegistry& registry) {
    registry.add({"firmware_cache_dir", CommandMode::Inline}, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        // A path may hold bytes that are not valid UTF-8, which a JSON string cannot carry.
        return utf8::lossy(cache_root(ctx.app()).string());
    });

    registry.add({"list_cached_firmwares", CommandMode::Inline}, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        Json out = Json::array();
        for (const auto& e : list(cache_root(ctx.app()))) out.push_back(entry_json(e));
        return out;
    });

    registry.add(
        {"load_cached_firmware", CommandMode::Inline, "model:string channel:string version:string kind:string"},
        [](CommandContext& ctx) -> std::variant<Json, Bytes> {
            const auto c = read_components(ctx.args(), true);
            // The parts are checked before load builds on them.
            check_components(c.model, c.channel, c.version, c.kind);
            return load(cache_root(ctx.app()), c.model, c.channel, c.version, c.kind);
        });

    registry.add({"delete_cached_firmware", CommandMode::Inline, "model:string channel:string version:string"},
                 [](CommandContext& ctx) -> std::variant<Json, Bytes> {
                     const auto c = read_components(ctx.args(), false);
                     // There is no kind here, so the three parts are checked one by one instead of
                     // through check_components.
                     ensure_safe("model", c.model);
                     ensure_safe("channel", c.channel);
                     ensure_safe("version", c.version);
                     remove_version(cache_root(ctx.app()), c.model, c.channel, c.version);
                     return Json(nullptr);
                 });

    registry.add({"read_cached_firmware_manifest", CommandMode::Inline},
                 [](CommandContext& ctx) -> std::variant<Json, Bytes> {
                     auto text = read_manifest(cache_root(ctx.app()));
                     // A manifest that is not there is an ordinary answer, null, and not a failure
                     // of the command.
                     if (!text) return Json(nullptr);
                     return Json(utf8::lossy(*text));
                 });

    registry.add({"cache_remote_firmware_manifest", CommandMode::Inline, "text:string"},
                 [](CommandContext& ctx) -> std::variant<Json, Bytes> {
                     const auto text = ctx.args().required<std::string>("text");
                     // The text is passed on as received; it is not parsed at this point.
                     write_manifest(cache_root(ctx.app()), text);
                     return Json(nullptr);
                 });

    registry.add_async(
        {"download_remote_firmware", CommandMode::Task,
         "url:string model:string channel:string version:string kind:string expectedSha256:string? "
         "expectedSize:integer?"},
        [](CommandContext& ctx, Reply reply) {
            const auto url = ctx.args().required<std::string>("url");
            const auto c = read_components(ctx.args(), true);
            const auto expected_sha256 = ctx.args().optional<std::string>("expectedSha256").value_or("");
            const auto expected_size = ctx.args().optional<std::uint64_t>("expectedSize");
            // Everything that needs no network is settled before any request.
            check_components(c.model, c.channel, c.version, c.kind);
            if (!is_sha256_text(expected_sha256)) {
                throw CommandError(expected_sha256.empty()
                                       ? "Missing expected SHA-256: firmware is only cached when its checksum is known"
                                       : "Invalid expected SHA-256: " + utf8::quoted(expected_sha256));
            }
            // download reads the limits again on the pool thread. If set_limits runs in between,
            // the transfer follows the newer values.
            const auto cap = firmware_http::limits().max_download_bytes;
            // A size equal to the cap is accepted: with the default limit 16777216 passes and
            // 16777217 is refused before any request.
            if (expected_size && *expected_size > cap) {
                throw CommandError("Expected size " + std::to_string(*expected_size) +
                                   " exceeds the download limit of " + std::to_string(cap) + " bytes");
            }
            AppHandle& app = ctx.app();
            // The values are captured as copies because this handler returns before the transfer
            // starts. Only app is held by reference, so the AppHandle must outlive the queued
            // work.
            answer_from_blocking_pool(app, reply, [&app, url, c, expected_size, expected_sha256] {
                return download(app, url, c, expected_size, expected_sha256);
            });
        });

    registry.add_async({"fetch_remote_firmware_manifest", CommandMode::Task, "url:string"},
                       [](CommandContext& ctx, Reply reply) {
                           const auto url = ctx.args().required<std::string>("url");
                           answer_from_blocking_pool(ctx.app(), reply, [url] { return fetch_manifest(url); });
                       });
}

}  // namespace

// The one entry point with external linkage; the handlers and helpers above stay private to this
// translation unit.
void install_commands(CommandRegistry& commands) { register_commands(commands); }
}  // namespace zuno::firmware_cache
