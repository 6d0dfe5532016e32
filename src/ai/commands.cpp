// The assistant bridge's commands: agent turns (Claude Code, Codex), their
// cancel and availability, the HTTP stream relay and the API-key store.

#include "ai/agent_bridge.h"
#include "ai/agent_state.h"
#include "ai/http_relay.h"
#include "ai/install.h"
#include "ai/secret_store.h"
#include "shell/logging.h"
#include "shell/runtime.h"

#include <stdexcept>

namespace zuno {

namespace {

// Looked up by name at each call, so nothing here keeps a logger of its own.
std::shared_ptr<spdlog::logger> agent_log() { return logging::get("app_lib::ai_agent"); }

// The channel's messages, keys in their declared order; a window that went
// away is ignored (the run still goes to its end).
ai::EventSink channel_sink(AppHandle& app, Channel channel) {
    // The sink may run on a worker after the command has returned, so it holds its own copy of the
    // channel; the application is only referenced and must outlive it. Text that is not valid
    // UTF-8 is replaced while dumping, as a strict dump would throw in the middle of a run.
    return [&app, channel](const OrderedJson& message) {
        channel.send_serialized(app, message.dump(-1, ' ', false, Json::error_handler_t::replace));
    };
}

// Turns a reading error into an invalid "args" argument of the command. Nothing is returned after
// the catch, so this relies on fail_invalid leaving by an exception.
ai::AiSendArgs send_args(CommandContext& ctx) {
    const Json raw = ctx.args().required<Json>("args");
    try {
        return ai::read_send_args(raw);
    } catch (const std::invalid_argument& e) {
        ctx.args().fail_invalid("args", e.what());
    }
}

using CommandBuilder = ai::PreparedCommand (*)(const ai::AiSendArgs&, const std::string&);

// Both agents share this body and differ only in the builder. Arguments, channel and command line
// are worked out before the worker starts, so a bad argument fails the command itself and no turn
// begins.
AsyncBody send_body(CommandBuilder build) {
    return [build](CommandContext& ctx, Reply reply) {
        auto args = send_args(ctx);
        const Channel channel = ctx.channel("onEvent");
        auto state = ctx.state<AiAgentState>();
        const auto command = build(args, state->default_mcp_url());
        agent_log()->info("[AI] {} turn {} started", command.program, args.request_id);
        AppHandle& app = ctx.app();
        const WindowRef owner = ctx.caller();
        // The worker takes a plain pointer to the state and a reference to the application: both
        // must outlive it. The reply goes along and is answered only when spawn_and_relay has
        // returned, after the turn's messages went to the channel.
        state->start_worker([&app, state = state.get(), command, id = args.request_id, owner, channel, reply] {
            auto failure = ai::spawn_and_relay(*state, command, command.program, id, owner, channel_sink(app, channel));
            if (failure) {
                agent_log()->warn("[AI] {}", *failure);
                reply.fail(*failure);
            } else {
                agent_log()->info("[AI] turn {} ended", id);
                reply.ok(nullptr);
            }
        });
    };
}

// The program's name is asked for at each command, not once at registration. The check itself may
// last up to the limit, so it runs on a worker; its result is the reply's value, not a failure.
AsyncBody available_body(std::string (*program)()) {
    return [program](CommandContext& ctx, Reply reply) {
        auto state = ctx.state<AiAgentState>();
        const auto limit = state->timings().availability_limit;
        state->start_worker([name = program(), limit, reply] { reply.ok(ai::program_available(name, limit)); });
    };
}

// Registered for both agents: the request id alone picks the turn, whichever program runs it.
Json cancel(CommandContext& ctx) {
    const auto id = ctx.args().required<std::string>("requestId");
    ai::cancel_request(*ctx.state<AiAgentState>(), id);
    return nullptr;
}

// The order matters: read the arguments, check the address, register the stream, then start the
// worker. A failure in the first two leaves no entry behind.
void http_stream(CommandContext& ctx, Reply reply) {
    const Json raw = ctx.args().required<Json>("args");
    ai::HttpStreamArgs args;
    try {
        args = ai::read_http_stream_args(raw);
    } catch (const std::invalid_argument& e) {
        ctx.args().fail_invalid("args", e.what());
    }
    const Channel channel = ctx.channel("onEvent");
    auto state = ctx.state<AiAgentState>();
    // Only the providers' own addresses: never a URL of the page's choosing.
    if (auto refusal = state->origins().check(args.url)) {
        // The refusal is thrown on the command's own thread; no channel message is sent for it.
        agent_log()->warn("[AI] HTTP stream {} refused: {}", args.request_id, *refusal);
        throw CommandError(*refusal);
    }
    // Shared by the registered entry and the worker, so the flag stays valid for the whole
    // transfer even if the entry goes first.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Registered before the worker starts: a cancel that comes at once finds the stream, and the
    // worker's remove_stream cannot run ahead of the add.
    state->add_stream(args.request_id, {flag, ctx.caller()});
    // The request's headers carry the API key: only the address is logged.
    agent_log()->info("[AI] HTTP stream {} to {}", args.request_id,
                      ai::OriginPolicy::origin_of(args.url).value_or("?"));
    AppHandle& app = ctx.app();
    // The arguments are moved into the worker, so nothing below may use them on this thread.
    state->start_worker([&app, state = state.get(), args = std::move(args), flag, channel, reply] {
        auto failure = ai::run_http_stream(args, *flag, state->timings().http, channel_sink(app, channel));
        // The entry goes before the reply, so a page that waits for the reply can use the same id
        // again.
        state->remove_stream(args.request_id, flag);
        // An HTTP error status is no failure here: a 401 reaches the page as a chunk and a done
        // message with ok false, and the reply is still null. Only a request without any response
        // head fails the reply.
        if (failure) {
            agent_log()->warn("[AI] HTTP stream {}: {}", args.request_id, *failure);
            reply.fail(*failure);
        } else {
            reply.ok(nullptr);
        }
    });
}

// Streams and turns are cancelled through separate calls on the same state, so a stream's id must
// come to this command and not to a turn's.
Json http_cancel(CommandContext& ctx) {
    const auto id = ctx.args().required<std::string>("requestId");
    ctx.state<AiAgentState>()->cancel_stream(id);
    return nullptr;
}

// Checked before the store is touched, since the id becomes part of an entry's attribute and
// label. For example "openrouter" passes and "OpenRouter" does not, for its capitals.
std::string provider_argument(CommandContext& ctx) {
    auto id = ctx.args().required<std::string>("providerId");
    if (!ai::valid_provider_id(id)) ctx.args().fail_invalid("providerId", "not a provider id");
    return id;
}

// The key store talks to D-Bus, which may take a moment: off the runtime's threads.
template <class Fn>
void on_blocking_pool(CommandContext& ctx, Reply reply, Fn fn) {
    // The job runs apart from the command, so an exception has no caller to reach: it is caught
    // here and its text becomes the failed reply. A SecretStoreError arrives this way.
    ctx.app().runtime().post_blocking([reply, fn = std::move(fn)]() mutable {
        try {
            reply.ok(fn());
        } catch (const std::exception& e) {
            reply.fail(e.what());
        }
    });
}

void api_key_get(CommandContext& ctx, Reply reply) {
    auto id = provider_argument(ctx);
    auto store = ctx.state<AiKeyStore>();
    // The job takes its own copies of the store's handle and the id, and nothing from the context,
    // which may be gone when it runs.
    on_blocking_pool(ctx, std::move(reply), [store, id]() -> Json {
        auto key = store->store->get(id);
        // No stored key gives null, a normal answer; a store that cannot be read fails the reply
        // instead.
        return key ? Json(*key) : Json(nullptr);
    });
}

void api_key_set(CommandContext& ctx, Reply reply) {
    auto id = provider_argument(ctx);
    auto key = ctx.args().required<std::string>("apiKey");
    auto store = ctx.state<AiKeyStore>();
    on_blocking_pool(ctx, std::move(reply), [store, id, key]() -> Json {
        // An empty key means removal, so an empty string is never stored as a key.
        if (key.empty()) {
            store->store->remove(id);
        } else {
            store->store->set(id, key);
        }
        // Reached only when the store did not throw. The id is logged, never the key.
        agent_log()->info("[AI] API key of {} {}", id, key.empty() ? "removed" : "stored");
        return nullptr;
    });
}

SyncBody plain(Json (*body)(CommandContext&)) {
    return [body](CommandContext& ctx) -> std::variant<Json, Bytes> { return body(ctx); };
}

// Turns and streams were started with their calling window as owner, which is what release_window
// is given here. Without an AiAgentState there is nothing to end, and the step does nothing.
ReleaseStep release_step() {
    return {ReleaseOrder::Assistant, "assistant turns and streams", [](AppHandle& app, const WindowRef& window) {
                if (auto state = app.states().try_get<AiAgentState>()) state->release_window(window);
            }};
}

}  // namespace

void install_ai(CommandRegistry& commands, ReleaseSteps& release) {
    commands.add_async({"ai_claude_available", CommandMode::Task}, available_body(ai::claude_bin));
    commands.add_async({"ai_codex_available", CommandMode::Task}, available_body(ai::codex_bin));
    // The turn's record may come as an object or as the list of its values.
    commands.add_async({"ai_claude_send", CommandMode::Task, "args:any onEvent:channel"},
                       send_body(ai::claude_command));
    commands.add_async({"ai_codex_send", CommandMode::Task, "args:any onEvent:channel"}, send_body(ai::codex_command));
    commands.add({"ai_claude_cancel", CommandMode::Task, "requestId:string"}, plain(cancel));
    commands.add({"ai_codex_cancel", CommandMode::Task, "requestId:string"}, plain(cancel));
    // The record may be a list here too; read_http_stream_args checks its shape, as "any" does
    // not.
    commands.add_async({"ai_http_stream", CommandMode::Task, "args:any onEvent:channel"}, http_stream);
    commands.add({"ai_http_cancel", CommandMode::Task, "requestId:string"}, plain(http_cancel));
    commands.add_async({"ai_api_key_get", CommandMode::Task, "providerId:string"}, api_key_get);
    commands.add_async({"ai_api_key_set", CommandMode::Task, "providerId:string apiKey:string"}, api_key_set);
    release.add(release_step());
}

}  // namespace zuno
