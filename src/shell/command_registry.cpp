/*
 * Holds the registered commands and runs calls to them. Registration checks the declared argument
 * shapes and stores one body, synchronous or asynchronous; dispatch looks the command up, then
 * posts a job that parses and checks the arguments, runs the body and answers through a Reply. The
 * copies of a Reply share one flag, so a call is answered at most once. Errors thrown inside the
 * job become failure replies.
 */
#include "shell/command_registry.h"

#include "shell/command_arguments.h"
#include "shell/runtime.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace zuno {

// Shared by all copies of a Reply, so an answer through one copy closes the others as well.
struct Reply::Shared {
    ReplyFn fn;
    std::atomic<bool> done{false};
};

Reply::Reply(ReplyFn fn) : shared_(std::make_shared<Shared>()) { shared_->fn = std::move(fn); }

// The exchange lets exactly one caller through, even across threads; later answers are dropped
// silently. The flag is set before fn runs.
void Reply::ok(Json value) const {
    if (!shared_->done.exchange(true)) shared_->fn(CommandOutcome::ok(std::move(value)));
}

void Reply::ok_ordered(const OrderedJson& value) const {
    if (!shared_->done.exchange(true)) shared_->fn(CommandOutcome::ordered(value));
}

void Reply::bytes(Bytes value) const {
    if (!shared_->done.exchange(true)) shared_->fn(CommandOutcome::bytes(std::move(value)));
}

void Reply::fail(std::string message) const {
    if (!shared_->done.exchange(true)) shared_->fn(CommandOutcome::fail(std::move(message)));
}

bool Reply::done() const { return shared_->done.load(); }

namespace {

void insert(std::unordered_map<std::string, CommandSpec>& commands, const CommandDecl& decl, SyncBody sync,
            AsyncBody async) {
    check_argument_shapes(decl.name, decl.args);
    CommandSpec spec{std::string(decl.name), decl.mode, std::string(decl.args), std::move(sync), std::move(async)};
    // The map's key is built from spec.name before the spec is moved into the value. The error
    // below uses decl.name, as spec may be moved from by then.
    if (!commands.emplace(spec.name, std::move(spec)).second) {
        throw std::logic_error("command registered twice: " + std::string(decl.name));
    }
}

}  // namespace

void CommandRegistry::add(const CommandDecl& decl, SyncBody body) { insert(commands_, decl, std::move(body), nullptr); }

void CommandRegistry::add_async(const CommandDecl& decl, AsyncBody body) {
    insert(commands_, decl, nullptr, std::move(body));
}

// Wrapped as an asynchronous body because the synchronous path answers only with Json or Bytes.
// The body still runs to its end before the reply is sent.
void CommandRegistry::add_ordered(const CommandDecl& decl, std::function<OrderedJson(CommandContext&)> body) {
    add_async(decl, [body = std::move(body)](CommandContext& ctx, Reply reply) { reply.ok_ordered(body(ctx)); });
}

bool CommandRegistry::contains(std::string_view name) const { return commands_.count(std::string(name)) > 0; }

std::optional<CommandMode> CommandRegistry::mode_of(std::string_view name) const {
    auto it = commands_.find(std::string(name));
    if (it == commands_.end()) return std::nullopt;
    return it->second.mode;
}

std::optional<CommandDecl> CommandRegistry::find(std::string_view name) const {
    auto it = commands_.find(std::string(name));
    if (it == commands_.end()) return std::nullopt;
    return it->second.decl();
}

std::vector<CommandDecl> CommandRegistry::declarations() const {
    std::vector<CommandDecl> out;
    out.reserve(commands_.size());
    for (const auto& [_, spec] : commands_) out.push_back(spec.decl());
    // The hash map has no defined order; sorting makes the result the same on every run.
    std::sort(out.begin(), out.end(), [](const CommandDecl& a, const CommandDecl& b) { return a.name < b.name; });
    return out;
}

std::vector<std::string> CommandRegistry::names() const {
    std::vector<std::string> out;
    out.reserve(commands_.size());
    for (const auto& [name, _] : commands_) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
}

std::string CommandRegistry::not_found_message(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

bool CommandRegistry::dispatch(CommandCall call, AppHandle& app, ReplyFn reply_fn) const {
    auto it = commands_.find(call.name);
    // No reply is sent for an unknown name; the caller has to answer when this returns false.
    if (it == commands_.end()) return false;
    // Rehashing an unordered_map keeps its elements in place, so the pointer survives later
    // registrations. The registry and app must both outlive the posted job.
    const CommandSpec* spec = &it->second;
    auto job = [spec, call = std::move(call), &app, reply = Reply(std::move(reply_fn))]() mutable {
        try {
            // Parsing happens inside the job, so malformed text turns into a failure reply and the
            // thread calling dispatch is spared the work.
            if (call.body) {
                call.args = parse_command_arguments(call.name, *call.body);
                call.body.reset();
            }
            if (!call.raw) check_command_arguments(spec->name, spec->args, call.args);
            CommandContext ctx(call, app);
            if (spec->async) {
                // ctx lives only until this call returns; a body that finishes later must keep its
                // own copy of the reply and of the values it needs.
                spec->async(ctx, reply);
            } else {
                auto value = spec->sync(ctx);
                if (auto* bytes = std::get_if<Bytes>(&value)) {
                    reply.bytes(std::move(*bytes));
                } else {
                    reply.ok(std::move(std::get<Json>(value)));
                }
            }
        } catch (const std::exception& e) {
            // Has no effect if the body had already answered before it threw.
            reply.fail(e.what());
        } catch (...) {
            reply.fail("command " + call.name + " failed");
        }
    };
    if (spec->mode == CommandMode::Inline) {
        app.runtime().post_inline(std::move(job));
    } else {
        app.runtime().post_task(std::move(job));
    }
    return true;
}

// Accepts an unsigned number or prefixed text: 7 and "__CHANNEL__:7" both give channel 7 of the
// calling window. Negative numbers, fractions and other text are refused.
Channel Channel::from_argument(const Args& args, std::string_view key, const WindowRef& caller) {
    const Json& object = args.object();
    auto it = object.is_object() ? object.find(key) : object.end();
    if (it == object.end() || it->is_null()) args.fail_missing(key);
    if (it->is_number_unsigned()) return Channel(caller, it->get<std::uint64_t>());
    if (it->is_string()) {
        static constexpr std::string_view kPrefix = "__CHANNEL__:";
        const std::string text = it->get<std::string>();
        if (text.rfind(kPrefix, 0) == 0 && text.size() > kPrefix.size()) {
            const std::string digits = text.substr(kPrefix.size());
            // At most 19 digits are allowed, and 9999999999999999999 still fits in 64 unsigned
            // bits, so stoull cannot overflow.
            if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 20) {
                return Channel(caller, std::stoull(digits));
            }
        }
    }
    args.fail_invalid(key, "expected a channel reference");
}

}  // namespace zuno
