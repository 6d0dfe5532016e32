#pragma once

#include "base/command_error.h"
#include "shell/app_handle.h"
#include "shell/args.h"
#include "shell/json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zuno {

enum class CommandMode {
    Inline,  // one at a time, in call order, on the inline executor
    Task,    // concurrently on the asynchronous runtime
};

using Bytes = std::vector<std::uint8_t>;

// A raw binary body with its request headers (lower-case names).
struct RawBody {
    Bytes bytes;
    std::map<std::string, std::string> headers;
};

// One call from a page.
struct CommandCall {
    std::string name;
    Json args = Json::object();
    std::optional<RawBody> raw;
    WindowRef caller;
    // The JSON body as the page sent it, not yet read into `args`: the
    // dispatch reads it on the thread that runs the command, never on the
    // windowing thread (a body of megabytes would stall every window).
    std::optional<std::string> body;
};

// A command's answer: a JSON value, raw bytes, or a failure text.
// A JSON value already written out, for records whose keys keep a declared order.
struct SerializedJson {
    std::string text;
};

struct CommandOutcome {
    std::variant<Json, Bytes, SerializedJson> value;
    std::optional<std::string> error;

    static CommandOutcome ok(Json v) { return {std::move(v), std::nullopt}; }
    static CommandOutcome ordered(const OrderedJson& v) {
        return {SerializedJson{v.dump(-1, ' ', false, Json::error_handler_t::replace)}, std::nullopt};
    }
    static CommandOutcome bytes(Bytes b) { return {std::move(b), std::nullopt}; }
    static CommandOutcome fail(std::string message) { return {Json(), std::move(message)}; }
};

using ReplyFn = std::function<void(CommandOutcome)>;

// Completes a call once; later completions are ignored. Copyable, so an
// asynchronous body can hand it to whatever finishes the work.
class Reply {
public:
    explicit Reply(ReplyFn fn);
    void ok(Json value) const;
    // Answers a record whose keys keep their declared order.
    void ok_ordered(const OrderedJson& value) const;
    void bytes(Bytes value) const;
    void fail(std::string message) const;
    bool done() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// An ordered message channel to the calling page (an `onEvent` argument).
class Channel {
public:
    Channel(WindowRef owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    // Sends one message; false when the window has gone away.
    bool send(AppHandle& app, const Json& message) const { return app.send_channel(owner_.label, id_, message); }
    bool send_serialized(AppHandle& app, std::string message_json) const {
        return app.send_channel_serialized(owner_.label, id_, std::move(message_json));
    }
    std::uint64_t id() const { return id_; }
    const WindowRef& owner() const { return owner_; }

    // Reads the page's channel reference ("__CHANNEL__:<id>", or the bare id).
    static Channel from_argument(const Args& args, std::string_view key, const WindowRef& caller);

private:
    WindowRef owner_;
    std::uint64_t id_;
};

// What a command body sees of its call.
class CommandContext {
public:
    CommandContext(const CommandCall& call, AppHandle& app) : call_(call), app_(app), args_(call.name, call.args) {}

    const Args& args() const { return args_; }
    const CommandCall& call() const { return call_; }
    const std::string& window() const { return call_.caller.label; }
    const WindowRef& caller() const { return call_.caller; }
    AppHandle& app() const { return app_; }
    // The channel passed under `key` (usually "onEvent").
    Channel channel(std::string_view key) const { return Channel::from_argument(args_, key, call_.caller); }
    template <class T>
    std::shared_ptr<T> state() const {
        return app_.states().get<T>();
    }

private:
    const CommandCall& call_;
    AppHandle& app_;
    Args args_;
};

// A body that answers when it returns (a Json, or Bytes for byte results).
using SyncBody = std::function<std::variant<Json, Bytes>(CommandContext&)>;
// A body that answers later through its Reply; it must not block.
using AsyncBody = std::function<void(CommandContext&, Reply)>;

// A command's contract, declared once next to its body: the name pages call,
// the execution mode, and the argument shapes, "key:type" separated by blanks;
// a trailing "?" marks a key that may be null or absent. Types: string,
// integer, number, boolean, bytes, object, list, integers, numbers, booleans,
// channel, any. The dispatch checks every call against the shapes before the
// body runs; the front end's typed command module is checked against them.
struct CommandDecl {
    std::string_view name;
    CommandMode mode;
    std::string_view args = {};
};

struct CommandSpec {
    std::string name;
    CommandMode mode;
    std::string args;
    SyncBody sync;
    AsyncBody async;

    CommandDecl decl() const { return {name, mode, args}; }
};

// Matches command names and runs their bodies in their mode.
class CommandRegistry {
public:
    // Adds a body under its declaration; throws std::logic_error for a
    // duplicate name or an argument shape the checker does not know.
    void add(const CommandDecl& decl, SyncBody body);
    void add_async(const CommandDecl& decl, AsyncBody body);
    // A body whose answer keeps its keys in the order it built them.
    void add_ordered(const CommandDecl& decl, std::function<OrderedJson(CommandContext&)> body);

    bool contains(std::string_view name) const;
    std::optional<CommandMode> mode_of(std::string_view name) const;
    // The declaration of a registered command (views into the registry).
    std::optional<CommandDecl> find(std::string_view name) const;
    // Every registered declaration, sorted by name: the host's catalogue.
    std::vector<CommandDecl> declarations() const;
    std::vector<std::string> names() const;

    // Runs the call. Returns false, without running anything, when no command
    // of that exact name is registered (the shell answers "Command X not found").
    // A call with a `body` has it read into `args` first, where the command
    // runs (bad JSON fails the call). The reply is called exactly once, from
    // whichever thread finished the body.
    bool dispatch(CommandCall call, AppHandle& app, ReplyFn reply) const;

    static std::string not_found_message(std::string_view name);

private:
    std::unordered_map<std::string, CommandSpec> commands_;
};

}  // namespace zuno
