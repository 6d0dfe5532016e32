// Boost 1.74's awaitable uses std::exchange without including <utility>.
#include <functional>
#include <utility>

#include "mcp/server.h"

#include "shell/logging.h"
#include "shell/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <map>
#include <mutex>

namespace zuno {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

std::shared_ptr<spdlog::logger> server_log() { return logging::get("app_lib::mcp_server"); }

constexpr const char* kSessionHeader = "Mcp-Session-Id";
// Optional on a request: handle_post refuses a version the server does not speak, but a request
// without this header passes.
constexpr const char* kVersionHeader = "MCP-Protocol-Version";
// Code of a transport-level refusal in the JSON-RPC error body.
constexpr int kTransportError = -32000;
// Limit for sending a piece of an answer. Writers arm it again just before they send, so the time
// a tool call spends waiting does not count against it.
constexpr std::chrono::seconds kWriteTimeout{30};
// Seconds a refused client is asked to wait (Retry-After) before it tries again.
constexpr const char* kRetryConnection = "1";
// Sent with the 503 that answers an initialize when no session could be opened.
constexpr const char* kRetrySession = "10";
// Connections taken beyond the cap while every connection works: they carry
// only what ends a session or a call (DELETE, notifications), so capacity
// never keeps a client from letting go.
constexpr std::size_t kReserveConnections = 8;
// Bounds the whole read of a reserve connection's request, head and body together.
constexpr std::chrono::seconds kReserveTimeout{2};
constexpr std::size_t kReserveBodyLimit = 64 * 1024;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Nothing means the header is absent; a header present without a value gives an empty string. The
// value is copied, so it stays valid after the request is gone.
std::optional<std::string> header_of(const Request& req, const char* name) {
    auto it = req.find(name);
    if (it == req.end()) return std::nullopt;
    return std::string(it->value());
}

// The waiting side of a tool call's reply slot. It lives in the waiting
// coroutine; the sender only holds it weakly, so an answer for a call that
// is gone is dropped.
struct CallWaiter {
    // The timer takes the executor of the waiting coroutine. Wake-ups are posted to that executor,
    // so they never touch the timer while the coroutine is using it.
    explicit CallWaiter(const asio::any_io_executor& ex) : timer(ex) {}
    // Doubles as the wake-up signal: cancelling it ends the current wait early, and letting it run
    // out means a keep-alive or the time limit is due.
    asio::steady_timer timer;
    std::mutex mutex;
    // Set at most once, by the sender; guarded by `mutex` like `ended`.
    std::optional<ToolReply> reply;
    bool ended = false;  // cancelled by the client, or its connection closed

    // Copies the reply and leaves it in place, so a later end() still sees that the call was
    // answered and does nothing.
    std::optional<ToolReply> taken() {
        std::lock_guard lock(mutex);
        return reply;
    }
    bool was_ended() {
        std::lock_guard lock(mutex);
        return ended;
    }
    // Ends the wait without an answer, from any thread.
    static void end(const std::shared_ptr<CallWaiter>& w) {
        {
            std::lock_guard lock(w->mutex);
            // The first end counts, and an answered call can no longer be ended. A second
            // cancellation, or a connection that closes after the answer, changes nothing.
            if (w->reply || w->ended) return;
            w->ended = true;
        }
        // The caller may be on another thread, and a timer must not be used from two threads at
        // once. The captured pointer keeps the waiter alive until the cancel has run.
        asio::post(w->timer.get_executor(), [w] { w->timer.cancel(); });
    }
};

// One served connection as the accept loop sees it: a connection waiting for
// the head of a request may be closed to make room for a new one, first one
// that has never sent a request (half-open), else the one waiting longest.
struct Connection {
    // The connection's own strand; close_an_idle_connection posts its work here.
    asio::any_io_executor executor;
    beast::tcp_stream* stream = nullptr;  // valid while open, touched on `executor` only
    // Start of the current wait for a head; only meaningful while `waiting` is true. Guarded by
    // connections_mutex, as are the flags below.
    std::chrono::steady_clock::time_point waiting_since{};
    bool waiting = false;  // for the head of a request
    // Keeps a later search from choosing the same connection again before its closing has run.
    bool closing = false;  // chosen to make room
    bool served = false;   // has sent a whole request
};

// Builds the sending half of a call's reply slot. The sender may be called from any thread; the
// first reply is kept and later ones are ignored.
ToolReplySender sender_for(const std::shared_ptr<CallWaiter>& waiter) {
    std::weak_ptr<CallWaiter> weak = waiter;
    return ToolReplySender([weak](ToolReply reply) {
        auto w = weak.lock();
        if (!w) return;
        {
            // The lock is released before the wake-up is posted, and the reply is stored before
            // it. A coroutine that wakes therefore finds the reply already there.
            std::lock_guard lock(w->mutex);
            if (w->reply) return;
            w->reply = std::move(reply);
        }
        // Wake the waiter on its own executor.
        asio::post(w->timer.get_executor(), [w] { w->timer.cancel(); });
    });
}

// JSON text of an answer; text that is not valid UTF-8 is replaced, never thrown over.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The id is null because these refusals concern the HTTP exchange and not one particular message.
Json transport_error_body(const std::string& message) { return mcp::error_response(nullptr, kTransportError, message); }

// How the answer to one POST goes back.
enum class ReplyMode { Json, EventStream };

}  // namespace

// ---- ZunoMcpServer -----------------------------------------------------------------

Json ZunoMcpServer::get_info(const Json& requested_version) const {
    // A missing or unsupported requested version does not fail: negotiation then yields the newest
    // version, and the client reads it from the result.
    return mcp::initialize_result(mcp::negotiate_protocol_version(requested_version));
}

// Any standard exception becomes an RpcError, the one type answer() turns into a JSON-RPC error.
// Another type would travel on to serve() and end the connection.
Json ZunoMcpServer::list_tools() const {
    try {
        return mcp::tools_list_result(inner_->tools());
    } catch (const std::exception& e) {
        throw mcp::RpcError(mcp::rpc::kInternalError, e.what());
    }
}

// Starts a tool call in the current host window and returns its id without waiting for the result,
// which arrives through `sender`. Throws RpcError when no window can take the call. The caller
// passes the id to discard() if it gives up waiting.
std::string ZunoMcpServer::begin_call(const mcp::ToolCall& call, ToolReplySender sender) {
    const std::string id = inner_->next_call_id();
    std::optional<WindowRef> host;
    for (;;) {
        // Each round asks for the current host anew. A host whose label no longer leads to the
        // same window is forgotten, so the next round can find another one or none at all.
        host = inner_->current_host();
        if (!host) throw mcp::RpcError(mcp::rpc::kInternalError, kNoHost);
        // A destroyed window whose release has not run yet is no host.
        if (app_.window_ref(host->label) == host) break;
        inner_->forget_host(*host);
    }
    try {
        // False: the host left meanwhile and the waiter already has its answer.
        if (!inner_->add_pending(id, *host, std::move(sender))) return id;
    } catch (const std::exception& e) {
        // A failure to register the call is reported to the client as an internal error of this
        // one request; the connection stays usable.
        throw mcp::RpcError(mcp::rpc::kInternalError, e.what());
    }
    // The call record keeps its declared key order: id, tool, args.
    const OrderedJson event{{"id", id}, {"tool", call.name}, {"args", OrderedJson(call.arguments)}};
    // The call was registered before this event goes out, because the window may answer at once
    // and its answer must find a pending entry.
    if (!app_.emit_to(host->label, kEvent, event)) {
        // Removes the entry directly instead of through ZunoMcpServer::discard, which would send a
        // cancel event to the window that just could not be reached.
        inner_->discard(id);
        throw mcp::RpcError(mcp::rpc::kInternalError,
                            "emit mcp:call failed: no window with label '" + host->label + "'");
    }
    return id;
}

// Turns the end of a wait into a tool result or an RpcError. An empty reply means the time limit
// passed; the caller has to sort out a client that went away before it comes here.
Json ZunoMcpServer::finish_call(const std::optional<ToolReply>& reply) {
    if (!reply) throw mcp::RpcError(mcp::rpc::kInternalError, kTimedOut);
    switch (reply->kind) {
        case ToolReply::Kind::Outcome:
            return mcp::tool_call_result(reply->outcome);
        case ToolReply::Kind::HostClosed:
            throw mcp::RpcError(mcp::rpc::kInternalError, kHostClosed);
        case ToolReply::Kind::Closed:
            break;
    }
    // Reached for a reply of kind Closed, which leaves the switch by its break.
    throw mcp::RpcError(mcp::rpc::kInternalError, kChannelClosed);
}

// Gives up a call. When the entry is already gone, no host comes back and no cancel event is sent,
// so calling this for a finished call does nothing.
void ZunoMcpServer::discard(const std::string& id) {
    // A call still waiting was given up: the window that runs it stops.
    if (auto host = inner_->discard(id)) app_.emit_to(host->label, kCancelEvent, Json{{"id", id}});
}

// ---- the HTTP server ---------------------------------------------------------------

struct McpServer::Impl : std::enable_shared_from_this<McpServer::Impl> {
    // Members are set up in the order they are declared, not in the order of this list. `options`
    // must stay declared before `sessions`, and `strand` before `acceptor`, because the later ones
    // read the earlier ones.
    Impl(AppHandle& a, std::shared_ptr<McpInner> i, McpServerOptions o)
        : app(a),
          inner(std::move(i)),
          options(std::move(o)),
          strand(asio::make_strand(a.runtime().io())),
          acceptor(strand),
          sessions(options.max_sessions, options.session_idle_limit) {}

    AppHandle& app;
    std::shared_ptr<McpInner> inner;
    McpServerOptions options;
    // Serialises the work on the acceptor: the accept loop runs on it and stop() posts the closing
    // to it.
    asio::strand<asio::io_context::executor_type> strand;
    tcp::acceptor acceptor;
    McpSessions sessions;
    // The port actually listened on, which differs from options.port when that is 0 and the system
    // picks one. It stays 0 until bind() succeeds, and screening compares the Host header with it.
    std::uint16_t bound_port = 0;
    // Raised by the accept loop before it starts serve(), lowered when serve() ends. Reserve
    // connections are counted apart.
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> reserve_connections{0};
    // Guards open_connections and the flags, the waiting time and the stream pointer of each
    // Connection in it.
    std::mutex connections_mutex;
    std::list<std::shared_ptr<Connection>> open_connections;
    // The tool calls waiting for a window, by session and JSON-RPC request id.
    std::mutex calls_mutex;
    // The request id is kept as JSON text, so the number 1 and the string "1" are different calls:
    // their keys hold 1 and "1" with its quotes. The session id in the key keeps equal request ids
    // of two clients apart.
    std::map<std::pair<std::string, std::string>, std::weak_ptr<CallWaiter>> calls;

    // Closes the connection waiting longest for a request head; false when
    // every connection is working on a request.
    bool close_an_idle_connection();
    // Marks the start or the end of a connection's wait for a request head.
    void set_waiting(const std::shared_ptr<Connection>& connection, bool waiting);
    // Ends the waiting call a notifications/cancelled names.
    void cancel_call(const std::string& session_id, const Json& params);

    void bind();
    // Both hold the server alive for as long as they run.
    static awaitable<void> accept_loop(std::shared_ptr<Impl> self);
    static awaitable<void> serve(std::shared_ptr<Impl> self, tcp::socket socket);
    // A connection taken beyond the cap: one request, served only when it ends something.
    static awaitable<void> serve_reserve(std::shared_ptr<Impl> self, tcp::socket socket);
    // Answers one request; false when the connection must close afterwards.
    awaitable<bool> handle(beast::tcp_stream& stream, Request& req);
    awaitable<bool> handle_post(beast::tcp_stream& stream, Request& req, ReplyMode tool_mode);
    awaitable<bool> handle_delete(beast::tcp_stream& stream, Request& req);
    // The answer to one request of a session (nothing for a notification or
    // a response). Tool calls wait here for the window; a call the client
    // cancels, or whose connection closes, ends with nothing.
    awaitable<std::optional<Json>> answer(const std::string& session_id, const std::shared_ptr<ZunoMcpServer>& session,
                                          const mcp::Message& msg, beast::tcp_stream& connection, bool event_stream);
    // An empty result has two meanings, told apart by `client_gone`: true when the call was
    // cancelled or its connection ended, false when the time limit passed.
    awaitable<std::optional<ToolReply>> wait_for_reply(const std::shared_ptr<CallWaiter>& waiter,
                                                       beast::tcp_stream& connection, bool event_stream,
                                                       bool& client_gone);

    // True when the answer was sent and the connection may carry another request.
    awaitable<bool> write(beast::tcp_stream& stream, Response& res);
    awaitable<bool> write_json(beast::tcp_stream& stream, const Request& req, http::status status, const Json& body,
                               const std::optional<std::string>& session_id = std::nullopt,
                               const char* retry_after = nullptr);
    awaitable<bool> write_status(beast::tcp_stream& stream, const Request& req, http::status status);
    // Always yields false, so a caller that returns its result closes the connection.
    awaitable<bool> write_refusal(beast::tcp_stream& stream, const Request& req, http::status status,
                                  const std::string& message, const std::optional<std::string>& allow = std::nullopt);
};

// Listens on the first resolved address that can be opened, bound and listened on, and records the
// port. Throws McpBindError when none works. It has to run before accept_loop, which needs an open
// acceptor.
void McpServer::Impl::bind() {
    boost::system::error_code ec;
    tcp::resolver resolver(app.runtime().io());
    auto results = resolver.resolve(options.address, std::to_string(options.port), tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) throw McpBindError("could not resolve to any address");
    std::string last_error = "could not resolve to any address";
    for (const auto& entry : results) {
        // A fresh acceptor for each address: one that fails halfway is closed as it goes out of
        // scope, and the member acceptor is only replaced by one that listens.
        tcp::acceptor candidate(strand);
        candidate.open(entry.endpoint().protocol(), ec);
        // Each step runs only if the one before it succeeded, so `ec` holds the first failure for
        // this address. Reusing the address lets a restarted server bind while old connections on
        // the port are still winding down.
        if (!ec) candidate.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) candidate.bind(entry.endpoint(), ec);
        if (!ec) candidate.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            // Only the failure of the last address tried reaches the caller.
            last_error = ec.message();
            continue;
        }
        // Asked of the socket itself, since with a configured port of 0 only the socket knows the
        // number.
        bound_port = candidate.local_endpoint().port();
        acceptor = std::move(candidate);
        return;
    }
    throw McpBindError(last_error);
}

// Takes connections until the acceptor is closed. `self` is passed by value and lives in the
// coroutine's frame, which keeps the Impl alive while the loop runs.
awaitable<void> McpServer::Impl::accept_loop(std::shared_ptr<Impl> self) {
    auto& acceptor = self->acceptor;
    for (;;) {
        boost::system::error_code ec;
        // Every socket gets a strand of its own. All work for one connection runs in sequence on
        // it, while different connections can proceed side by side.
        tcp::socket socket = co_await acceptor.async_accept(asio::make_strand(self->app.runtime().io()),
                                                            asio::redirect_error(use_awaitable, ec));
        // Closing the acceptor in stop() ends the pending accept with operation_aborted, and the
        // loop finishes here.
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (ec) {
            // Out of descriptors and the like: pause and go on serving.
            server_log()->warn("MCP server error: {}", ec.message());
            asio::steady_timer pause(self->strand, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
            continue;
        }
        // An idle connection is looked for only once the cap is reached. Its closing happens later
        // on its own strand, so the count may pass the cap for a moment: with a cap of 2 it reads
        // 3 until the chosen connection's serve() has ended.
        if (self->connections.load() >= self->options.max_connections && !self->close_an_idle_connection()) {
            // Checking first and counting afterwards cannot overshoot, because only this loop
            // raises the counter; the connections themselves only lower it.
            if (self->reserve_connections.load() < kReserveConnections) {
                self->reserve_connections.fetch_add(1);
                auto executor = socket.get_executor();
                asio::co_spawn(executor, serve_reserve(self, std::move(socket)), asio::detached);
                continue;
            }
            // A fresh socket takes this short answer at once; nothing waits on it.
            static constexpr std::string_view kBusy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 36\r\n"
                "Retry-After: 1\r\nConnection: close\r\n\r\nToo many MCP connections; try again.";
            boost::system::error_code ignored;
            // Non-blocking, so a slow client cannot hold up the accept loop. The Content-Length of
            // 36 above is the byte count of the text after the blank line; the two must change
            // together.
            socket.non_blocking(true, ignored);
            socket.write_some(asio::buffer(kBusy), ignored);
            socket.close(ignored);
            continue;
        }
        // Counted here and not inside serve(), so the next accepted socket already sees this one
        // even if its coroutine has not started.
        self->connections.fetch_add(1);
        // Fetched in a statement of its own, because the socket is moved into serve() within the
        // same call that needs the executor.
        auto executor = socket.get_executor();
        asio::co_spawn(executor, serve(self, std::move(socket)), asio::detached);
    }
}

// Chooses a victim under the lock and posts the closing to its strand. True means one was chosen,
// not that it is closed already.
bool McpServer::Impl::close_an_idle_connection() {
    std::shared_ptr<Connection> idlest;
    {
        std::lock_guard lock(connections_mutex);
        // Orders by `served` first and by waiting time second. A connection that never sent a
        // request and has waited 1 second goes before one that has served requests and has been
        // idle for 60.
        auto before = [](const Connection& a, const Connection& b) {
            return a.served != b.served ? !a.served : a.waiting_since < b.waiting_since;
        };
        for (const auto& c : open_connections) {
            if (c->waiting && !c->closing && (!idlest || before(*c, *idlest))) idlest = c;
        }
        if (!idlest) return false;
        // Set under the same lock as the choice, so two new sockets in a row pick two different
        // connections.
        idlest->closing = true;
    }
    asio::post(idlest->executor, [self = shared_from_this(), idlest] {
        {
            // A request that arrived meanwhile is served: the cap is passed by one for a while.
            std::lock_guard lock(self->connections_mutex);
            // The pointer is null once serve() has ended; the Connection itself is still alive
            // because this lambda shares it.
            if (!idlest->stream || !idlest->waiting) return;
        }
        boost::system::error_code ignored;
        // Shutting down and cancelling makes the pending header read fail. serve() then leaves its
        // loop and cleans up by itself, so nothing is destroyed from here.
        idlest->stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
        idlest->stream->cancel();
    });
    return true;
}

void McpServer::Impl::set_waiting(const std::shared_ptr<Connection>& connection, bool waiting) {
    std::lock_guard lock(connections_mutex);
    // `served` is set when a wait for a head ends, so it is already true while the body is still
    // being read. The first call, which starts a wait, leaves it false.
    if (connection->waiting && !waiting) connection->served = true;
    connection->waiting = waiting;
    if (waiting) connection->waiting_since = std::chrono::steady_clock::now();
}

// A cancellation for an unknown or finished call is ignored. It only marks the waiter; the
// coroutine waiting in answer() then wakes and tells the window to stop.
void McpServer::Impl::cancel_call(const std::string& session_id, const Json& params) {
    if (!params.is_object() || !params.contains("requestId")) return;
    std::shared_ptr<CallWaiter> waiter;
    {
        std::lock_guard lock(calls_mutex);
        // The id must be dumped the same way as in answer(), or the key would not match.
        auto it = calls.find({session_id, params["requestId"].dump()});
        if (it == calls.end()) return;
        waiter = it->second.lock();
    }
    // Done after calls_mutex is released, so the waiter's own mutex is never taken while holding
    // it.
    if (waiter) CallWaiter::end(waiter);
}

// Reads one request, answers it and closes. Anything that cannot be read in time, or whose body is
// over the limit, is closed without an answer.
awaitable<void> McpServer::Impl::serve_reserve(std::shared_ptr<Impl> self, tcp::socket socket) {
    // Gives the slot back on every way out, exceptions included. Declared before the stream, it is
    // destroyed after it, so the slot becomes free only once the socket is closed.
    struct Counted {
        std::atomic<std::size_t>& count;
        ~Counted() { count.fetch_sub(1); }
    } counted{self->reserve_connections};
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    try {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kReserveBodyLimit);
        stream.expires_after(kReserveTimeout);
        boost::system::error_code ec;
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (!ec) {
            Request req = parser.release();
            // The answers copy their keep-alive from the request, so this makes handle() announce
            // that the connection closes.
            req.keep_alive(false);
            stream.expires_never();
            // Depth is checked before parsing. Another method or a body nested too deeply gives
            // null, and broken JSON gives a discarded value; neither is an object, so both fail
            // the test below.
            const Json body = req.method() == http::verb::post && json_depth_within(req.body())
                                  ? Json::parse(req.body(), nullptr, /*allow_exceptions=*/false)
                                  : Json();
            // Messages that end something: a session's DELETE, or a notification
            // (a cancellation among them) that never waits.
            const bool ends_something = req.method() == http::verb::delete_ ||
                                        (body.is_object() && body.contains("method") && !body.contains("id"));
            // A POST of a notifications/cancelled message without an id goes on to handle(), which
            // applies all its usual checks. A tools/call with id 1 gets the 503 instead, and so
            // does any batch, since an array is not an object.
            if (ends_something) {
                co_await self->handle(stream, req);
            } else {
                Response res{http::status::service_unavailable, req.version()};
                res.set(http::field::content_type, "application/json");
                res.set(http::field::retry_after, kRetryConnection);
                res.keep_alive(false);
                res.body() = json_text(transport_error_body("Too many MCP connections; try again."));
                co_await self->write(stream, res);
            }
        }
    } catch (const std::exception& e) {
        server_log()->warn("MCP server error: {}", e.what());
    }
    boost::system::error_code ignored;
    // Ends the sending direction after the answer; the socket is closed when the stream is
    // destroyed.
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Serves the requests of one connection one after another until the client leaves, a limit passes,
// an answer asks to close, or the connection is chosen to make room.
awaitable<void> McpServer::Impl::serve(std::shared_ptr<Impl> self, tcp::socket socket) {
    const auto& options = self->options;
    beast::tcp_stream stream(std::move(socket));
    auto connection = std::make_shared<Connection>();
    connection->executor = stream.get_executor();
    // Points to a local of this coroutine, so it must be cleared before the stream is destroyed;
    // Counted below takes care of that.
    connection->stream = &stream;
    {
        std::lock_guard lock(self->connections_mutex);
        self->open_connections.push_back(connection);
    }
    // Declared after the stream and therefore destroyed before it: the pointer is cleared and the
    // connection taken off the list while the stream still exists. Moving it above the stream
    // would leave a dangling pointer for a closing that was already posted.
    struct Counted {
        Impl& impl;
        std::shared_ptr<Connection> connection;
        ~Counted() {
            {
                std::lock_guard lock(impl.connections_mutex);
                connection->stream = nullptr;
                impl.open_connections.remove(connection);
            }
            impl.connections.fetch_sub(1);
        }
    } counted{*self, connection};
    // Kept across requests, because a read can bring in the first bytes of the next one.
    beast::flat_buffer buffer;
    try {
        for (;;) {
            // A parser handles a single message, so each request gets a new one.
            http::request_parser<http::string_body> parser;
            parser.body_limit(options.body_limit);
            // A short limit for the head, so half-open connections go soon.
            stream.expires_after(options.idle_timeout);
            boost::system::error_code ec;
            // From here until the head has arrived the connection may be closed to make room for
            // another.
            self->set_waiting(connection, true);
            co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
            self->set_waiting(connection, false);
            // A request without a body is complete after its head. Otherwise the body gets a time
            // limit of its own, separate from the idle limit.
            if (!ec && !parser.is_done()) {
                stream.expires_after(options.body_timeout);
                co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
            }
            // The request was not read to its end, so the refusal is built on a blank one that
            // carries only the HTTP version. The connection closes, since the rest of the body
            // would be taken for the next request.
            if (ec == http::error::body_limit) {
                Request head;
                head.version(parser.get().version());
                co_await self->write_refusal(stream, head, http::status::payload_too_large, "Payload Too Large");
                break;
            }
            // A client that left, a time limit that passed and a connection closed to make room
            // all end here without an answer.
            if (ec) break;
            Request req = parser.release();
            // Each answer sets its own limits from here on.
            stream.expires_never();
            if (!co_await self->handle(stream, req)) break;
        }
    } catch (const std::exception& e) {
        server_log()->warn("MCP server error: {}", e.what());
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Screens the head, then passes the request on by method. The result says whether serve() may read
// another request from this connection.
awaitable<bool> McpServer::Impl::handle(beast::tcp_stream& stream, Request& req) {
    mcp::RequestHead head;
    head.method = std::string(req.method_string());
    head.target = std::string(req.target());
    head.host = header_of(req, "Host");
    head.origin = header_of(req, "Origin");
    head.content_type = header_of(req, "Content-Type");
    head.accept = header_of(req, "Accept");
    if (auto refusal = mcp::screen_request(head, bound_port)) {
        co_await write_refusal(stream, req, static_cast<http::status>(refusal->status), refusal->message,
                               refusal->allow);
        // A refused request never keeps its connection.
        co_return false;
    }
    if (req.method() == http::verb::delete_) co_return co_await handle_delete(stream, req);
    // A client that sends no Accept header accepts everything and so gets the event stream for
    // tool calls.
    const ReplyMode tool_mode =
        mcp::accepts_media(head.accept, "text/event-stream") ? ReplyMode::EventStream : ReplyMode::Json;
    co_return co_await handle_post(stream, req, tool_mode);
}

awaitable<bool> McpServer::Impl::handle_delete(beast::tcp_stream& stream, Request& req) {
    const auto id = header_of(req, kSessionHeader);
    if (!id)
        co_return co_await write_refusal(stream, req, http::status::bad_request,
                                         "Bad Request: Mcp-Session-Id header is required");
    // An id that names no open session gives 404, so a second DELETE for the same session does
    // too.
    if (!sessions.close(*id)) {
        co_return co_await write_json(stream, req, http::status::not_found,
                                      mcp::error_response(nullptr, mcp::rpc::kSessionNotFound, "Session not found"));
    }
    co_return co_await write_status(stream, req, http::status::ok);
}

// The order of checks matters: depth, JSON syntax, initialize, session, protocol version, and only
// then the message itself. Initialize has to come before the session check because it is the one
// message that arrives without a session id.
awaitable<bool> McpServer::Impl::handle_post(beast::tcp_stream& stream, Request& req, ReplyMode tool_mode) {
    // Nesting is bounded before anything recursive touches the message.
    if (!json_depth_within(req.body())) {
        co_return co_await write_json(
            stream, req, http::status::bad_request,
            mcp::error_response(nullptr, mcp::rpc::kParseError, "Parse error: " + json_too_deep_message()));
    }
    // With exceptions off, broken JSON comes back as a discarded value, which is tested next.
    const Json body = Json::parse(req.body(), nullptr, /*allow_exceptions=*/false);
    if (body.is_discarded()) {
        co_return co_await write_json(stream, req, http::status::bad_request,
                                      mcp::error_response(nullptr, mcp::rpc::kParseError, "Parse error"));
    }
    const auto session_id = header_of(req, kSessionHeader);

    // A new session begins with initialize, sent alone and without a session id.
    if (body.is_object() && body.contains("method") && body["method"] == "initialize") {
        const auto msg = mcp::classify_message(body);
        // An initialize without an id would be a notification; nobody could receive its result, so
        // no session is opened for it.
        if (msg.kind != mcp::MessageKind::Request) {
            co_return co_await write_json(stream, req, http::status::bad_request,
                                          mcp::error_response(msg.id, mcp::rpc::kInvalidRequest,
                                                              "Invalid Request: initialize must be a request"));
        }
        if (session_id) {
            co_return co_await write_json(
                stream, req, http::status::bad_request,
                mcp::error_response(msg.id, mcp::rpc::kInvalidRequest,
                                    "Invalid Request: initialize opens a new session and carries no session id"));
        }
        // value() throws on anything but an object, hence the test. Without a protocolVersion the
        // request counts as null and the newest version is negotiated.
        const Json requested = msg.params.is_object() ? msg.params.value("protocolVersion", Json()) : Json();
        auto server = std::make_shared<ZunoMcpServer>(app, inner);
        // Has to come before the server object is moved into the session below.
        Json result = server->get_info(requested);
        // Taken from the result, so the session stores exactly the version the client is told. It
        // decides later whether batches are allowed.
        const std::string version = result["protocolVersion"].get<std::string>();
        const auto id = sessions.open({version, std::move(server)});
        if (!id) {
            co_return co_await write_json(
                stream, req, http::status::service_unavailable,
                mcp::error_response(msg.id, kTransportError,
                                    "Too many MCP sessions in use; close one or try again later"),
                std::nullopt, kRetrySession);
        }
        // The new id travels in the Mcp-Session-Id header, which the client must send with its
        // later requests.
        co_return co_await write_json(stream, req, http::status::ok, mcp::result_response(msg.id, std::move(result)),
                                      *id);
    }

    if (!session_id) {
        co_return co_await write_refusal(stream, req, http::status::bad_request,
                                         "Bad Request: Mcp-Session-Id header is required");
    }
    // A malformed id is not looked up at all and gets the same 404 as an unknown one.
    const auto session = mcp::is_valid_session_id(*session_id) ? sessions.use(*session_id) : std::nullopt;
    if (!session) {
        co_return co_await write_json(stream, req, http::status::not_found,
                                      mcp::error_response(nullptr, mcp::rpc::kSessionNotFound, "Session not found"));
    }
    if (auto version = header_of(req, kVersionHeader); version && !mcp::is_supported_protocol_version(*version)) {
        co_return co_await write_refusal(stream, req, http::status::bad_request,
                                         "Bad Request: Unsupported protocol version: " + *version);
    }

    if (body.is_array()) {
        // Decided by the version agreed at initialize, not by the version header of this request.
        if (!mcp::version_allows_batches(session->protocol_version)) {
            co_return co_await write_json(
                stream, req, http::status::bad_request,
                mcp::error_response(nullptr, mcp::rpc::kInvalidRequest,
                                    "Invalid Request: protocol version " + session->protocol_version +
                                        " takes one message per request"));
        }
        if (body.empty()) {
            co_return co_await write_json(
                stream, req, http::status::bad_request,
                mcp::error_response(nullptr, mcp::rpc::kInvalidRequest, "Invalid Request: empty batch"));
        }
        // The messages of a batch are answered in order, in one JSON array.
        Json answers = Json::array();
        // Each message is finished before the next is begun, so a tool call in a batch holds up
        // the ones after it. The answer is plain JSON, without keep-alives.
        for (const auto& item : body) {
            auto answer_of = co_await answer(*session_id, session->server, mcp::classify_message(item), stream, false);
            // Notifications, responses and calls that were given up leave no entry, so the array
            // can be shorter than the batch.
            if (answer_of) answers.push_back(std::move(*answer_of));
        }
        // A batch of nothing but notifications and responses gets 202 without a body, like a
        // single one.
        if (answers.empty()) co_return co_await write_status(stream, req, http::status::accepted);
        co_return co_await write_json(stream, req, http::status::ok, answers);
    }

    const auto msg = mcp::classify_message(body);
    if (msg.kind == mcp::MessageKind::Invalid) {
        co_return co_await write_json(
            stream, req, http::status::bad_request,
            mcp::error_response(msg.id, mcp::rpc::kInvalidRequest, "Invalid Request: " + msg.problem));
    }
    if (msg.kind != mcp::MessageKind::Request) {
        // Notifications and responses need no answer.
        co_await answer(*session_id, session->server, msg, stream, false);
        co_return co_await write_status(stream, req, http::status::accepted);
    }
    // Quick methods are answered in plain JSON even for a client that accepts event streams.
    if (msg.method != "tools/call" || tool_mode == ReplyMode::Json) {
        auto reply = co_await answer(*session_id, session->server, msg, stream, false);
        // A cancelled call gets no answer; its connection closes.
        if (!reply) co_return false;
        co_return co_await write_json(stream, req, http::status::ok, *reply);
    }

    // A tool call may wait long: answer it on an event stream that shows the
    // client the server is alive while the window works.
    http::response<http::empty_body> head{http::status::ok, req.version()};
    head.set(http::field::content_type, "text/event-stream");
    head.set(http::field::cache_control, "no-cache");
    head.keep_alive(req.keep_alive());
    // The length is not known when the head is sent. Chunks let the answer grow and still mark its
    // end, so the connection can be used again afterwards.
    head.chunked(true);
    // Sends the head only; the chunks are written by hand further down.
    http::response_serializer<http::empty_body> serializer{head};
    boost::system::error_code ec;
    stream.expires_after(kWriteTimeout);
    // The status 200 goes out before the tool has run. Whatever fails after this point reaches the
    // client as a JSON-RPC error inside the event, not as an HTTP status.
    co_await http::async_write_header(stream, serializer, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return false;
    auto reply = co_await answer(*session_id, session->server, msg, stream, true);
    if (!reply) co_return false;  // the client cancelled or went away
    // The JSON is written without line breaks, and those inside strings are escaped, so it fits on
    // one data line. The empty line ends the event.
    const std::string event = "event: message\ndata: " + json_text(*reply) + "\n\n";
    stream.expires_after(kWriteTimeout);
    // The chunk only refers to the bytes of `event`, which must therefore live until the write is
    // done.
    co_await asio::async_write(stream, http::make_chunk(asio::buffer(event)), asio::redirect_error(use_awaitable, ec));
    if (ec) co_return false;
    // The empty last chunk completes the body. The time limit set above covers this write as well.
    co_await asio::async_write(stream, http::make_chunk_last(), asio::redirect_error(use_awaitable, ec));
    co_return !ec && req.keep_alive();
}

// Handles one message of an open session. Failures thrown as RpcError become error answers with
// the message's id; any other exception passes on to serve(), which logs it and closes the
// connection.
awaitable<std::optional<Json>> McpServer::Impl::answer(const std::string& session_id,
                                                       const std::shared_ptr<ZunoMcpServer>& session,
                                                       const mcp::Message& msg, beast::tcp_stream& connection,
                                                       bool event_stream) {
    using mcp::MessageKind;
    if (msg.kind == MessageKind::Invalid) {
        co_return mcp::error_response(msg.id, mcp::rpc::kInvalidRequest, "Invalid Request: " + msg.problem);
    }
    // The waiting call normally sits on another connection; this one only marks it as ended and
    // gets no answer of its own.
    if (msg.kind == MessageKind::Notification && msg.method == "notifications/cancelled") {
        cancel_call(session_id, msg.params);
    }
    if (msg.kind != MessageKind::Request) co_return std::nullopt;
    try {
        if (msg.method == "ping") co_return mcp::result_response(msg.id, Json::object());
        if (msg.method == "tools/list") co_return mcp::result_response(msg.id, session->list_tools());
        // A lone initialize is dealt with in handle_post before it gets here, so this one came in
        // a batch.
        if (msg.method == "initialize") {
            co_return mcp::error_response(msg.id, mcp::rpc::kInvalidRequest,
                                          "Invalid Request: the session is already initialized");
        }
        if (msg.method != "tools/call") {
            co_return mcp::error_response(msg.id, mcp::rpc::kMethodNotFound, "Method not found: " + msg.method);
        }
        const auto call = mcp::parse_tool_call(msg.params);
        // Built on this coroutine's executor, so wake-ups posted to the waiter run in sequence
        // with the wait itself.
        auto waiter = std::make_shared<CallWaiter>(co_await asio::this_coro::executor);
        const std::pair<std::string, std::string> key{session_id, msg.id.dump()};
        {
            std::lock_guard lock(calls_mutex);
            // A later call with the same id in the same session takes over the entry.
            calls[key] = waiter;
        }
        // Removes the entry however the call ends, also when begin_call throws. It holds
        // references to locals declared above it, which outlive it.
        struct Forget {
            Impl& impl;
            const std::pair<std::string, std::string>& key;
            const std::shared_ptr<CallWaiter>& waiter;
            ~Forget() {
                std::lock_guard lock(impl.calls_mutex);
                auto it = impl.calls.find(key);
                // Erases only its own entry: if a later call with the same id has taken it over,
                // that call must stay open to cancellation.
                if (it != impl.calls.end() && it->second.lock() == waiter) impl.calls.erase(it);
            }
        } forget{*this, key, waiter};
        // The call is listed for cancellation before it starts, so there is no moment when it runs
        // but cannot be found.
        const std::string id = session->begin_call(call, sender_for(waiter));
        bool client_gone = false;
        auto reply = co_await wait_for_reply(waiter, connection, event_stream, client_gone);
        // Without an answer the call is forgotten: a late result for it is refused.
        if (!reply) session->discard(id);
        // Only a client that cancelled or left gets nothing. After a time limit the empty reply
        // goes on to finish_call, which throws the error the client receives.
        if (client_gone) co_return std::nullopt;
        co_return mcp::result_response(msg.id, ZunoMcpServer::finish_call(reply));
    } catch (const mcp::RpcError& e) {
        co_return mcp::error_response(msg.id, e.code(), e.what());
    }
}

// Waits until a reply arrives, the call is ended or the time limit passes, sending keep-alives on
// an event stream meanwhile. It runs on the connection's strand, as the watch on the socket does.
awaitable<std::optional<ToolReply>> McpServer::Impl::wait_for_reply(const std::shared_ptr<CallWaiter>& waiter,
                                                                    beast::tcp_stream& connection, bool event_stream,
                                                                    bool& client_gone) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + options.call_timeout;
    // Clears the write limit left over from sending the event stream's head, so it does not carry
    // over into the wait.
    connection.expires_never();
    // Watches the connection while the call waits: a client that closes it
    // abandons the call, which then ends at once instead of at its time limit.
    // Runs on the connection's executor, like this coroutine.
    auto watching = std::make_shared<bool>(true);
    const int fd = connection.socket().native_handle();
    // Held by shared pointer so the function can start itself again. It knows itself only weakly:
    // a strong reference inside its own captures would keep it alive forever.
    auto watch = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> watch_again = watch;
    *watch = [watching, waiter, fd, &socket = connection.socket(), watch_again] {
        // Waits for readiness without reading, so no byte of a following request is taken from the
        // stream.
        socket.async_wait(tcp::socket::wait_read, [watching, waiter, fd, watch_again](boost::system::error_code ec) {
            // An error is the cancel from StopWatching. The flag covers a handler that was already
            // queued when the cancel came and so still reports success.
            if (ec || !*watching) return;
            char byte = 0;
            // Peeking leaves the byte for the next header read, and MSG_DONTWAIT keeps the strand
            // from blocking. A result of 0 means the client has closed its side.
            const auto n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            // Bytes of a next request leave the call waiting; an end or an error ends it.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                CallWaiter::end(waiter);
                return;
            }
            // A readiness left over from reading the request, with nothing to
            // read now: the connection is watched again.
            if (n < 0) {
                // Only a socket with nothing to read is watched again. With unread bytes the wait
                // would complete at once, over and over.
                if (auto again = watch_again.lock()) (*again)();
            }
        });
    };
    (*watch)();
    // Ends the watch on every way out. It also holds the one lasting strong reference to the
    // function, which lets the weak one be locked while the call waits.
    struct StopWatching {
        std::shared_ptr<std::function<void()>> watch;
        std::shared_ptr<bool> watching;
        beast::tcp_stream& connection;
        ~StopWatching() {
            *watching = false;
            boost::system::error_code ignored;
            // Nothing else is pending on the socket at this point, so only the watch is cancelled.
            connection.socket().cancel(ignored);
        }
    } stop_watching{watch, watching, connection};
    for (;;) {
        // The sender sets the reply before it posts the wake-up to this
        // executor, so a reply that came before the wait is seen here.
        if (auto reply = waiter->taken()) co_return reply;
        // Checked after the reply: when an answer and a cancellation meet, the answer wins.
        if (waiter->was_ended()) {
            client_gone = true;
            co_return std::nullopt;
        }
        const auto now = clock::now();
        // Leaves client_gone false, which tells the caller that this was the time limit.
        if (now >= deadline) co_return std::nullopt;
        auto wake = deadline;
        // With a limit of 60 seconds and a keep-alive of 20, the waits end at about 20, 40 and 60
        // seconds; the first two send a keep-alive and the last one ends the call. Without an
        // event stream there is one wait up to the limit.
        if (event_stream && options.keep_alive.count() > 0) wake = std::min(deadline, now + options.keep_alive);
        waiter->timer.expires_at(wake);
        boost::system::error_code ec;
        // The error code is not looked at: a cancelled timer and one that ran out lead to the same
        // checks.
        co_await waiter->timer.async_wait(asio::redirect_error(use_awaitable, ec));
        if (auto reply = waiter->taken()) co_return reply;
        // Goes back to the top of the loop, where client_gone is set.
        if (waiter->was_ended()) continue;
        if (event_stream && clock::now() < deadline) {
            // In an event stream a line that begins with a colon is a comment, which clients skip.
            static const std::string kKeepAlive = ": keep-alive\n\n";
            connection.expires_after(kWriteTimeout);
            co_await asio::async_write(connection, http::make_chunk(asio::buffer(kKeepAlive)),
                                       asio::redirect_error(use_awaitable, ec));
            // The limit applies to the keep-alive write alone and is lifted again for the next
            // wait.
            connection.expires_never();
            if (ec) {
                // The client abandoned the request: nobody waits for the answer.
                client_gone = true;
                co_return std::nullopt;
            }
        }
    }
}

// Sends a complete answer; prepare_payload sets its length from the body, so the body must be
// filled in before. The response belongs to the caller and has to live until the write is done.
awaitable<bool> McpServer::Impl::write(beast::tcp_stream& stream, Response& res) {
    res.prepare_payload();
    boost::system::error_code ec;
    stream.expires_after(kWriteTimeout);
    co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
    co_return !ec && res.keep_alive();
}

// Adds the session id only for a successful initialize, and Retry-After only when a limit was
// reached. Keep-alive follows the request.
awaitable<bool> McpServer::Impl::write_json(beast::tcp_stream& stream, const Request& req, http::status status,
                                            const Json& body, const std::optional<std::string>& session_id,
                                            const char* retry_after) {
    Response res{status, req.version()};
    res.set(http::field::content_type, "application/json");
    if (session_id) res.set(kSessionHeader, *session_id);
    if (retry_after) res.set(http::field::retry_after, retry_after);
    res.keep_alive(req.keep_alive());
    res.body() = json_text(body);
    co_return co_await write(stream, res);
}

// An answer without a body: 200 for a closed session, 202 for messages that need no reply.
awaitable<bool> McpServer::Impl::write_status(beast::tcp_stream& stream, const Request& req, http::status status) {
    Response res{status, req.version()};
    res.keep_alive(req.keep_alive());
    co_return co_await write(stream, res);
}

awaitable<bool> McpServer::Impl::write_refusal(beast::tcp_stream& stream, const Request& req, http::status status,
                                               const std::string& message, const std::optional<std::string>& allow) {
    Response res{status, req.version()};
    res.set(http::field::content_type, "application/json");
    if (allow) res.set(http::field::allow, *allow);
    // Marked before the write, so the client learns from the answer itself that the connection
    // closes.
    res.keep_alive(false);
    res.body() = json_text(transport_error_body(message));
    co_await write(stream, res);
    co_return false;
}

// ---- McpServer ---------------------------------------------------------------------

McpServer::McpServer(AppHandle& app, std::shared_ptr<McpInner> inner, McpServerOptions options)
    : impl_(std::make_shared<Impl>(app, std::move(inner), std::move(options))) {}

// Binds in the caller's thread, so a failure is thrown here as McpBindError and the port is known
// on return. The accept loop holds the Impl itself, so this McpServer object may be destroyed
// while serving goes on.
void McpServer::start() {
    impl_->bind();
    asio::co_spawn(impl_->strand, Impl::accept_loop(impl_), asio::detached);
    server_log()->info("MCP server listening at http://{}{}", address_text(), mcp::kEndpointPath);
}

// Returns before the acceptor is closed, as the closing runs on the strand the accept loop uses.
// Connections already taken are served on; only new ones stop.
void McpServer::stop() {
    auto impl = impl_;
    asio::post(impl->strand, [impl] {
        boost::system::error_code ignored;
        impl->acceptor.close(ignored);
    });
}

// 0 before start() has succeeded.
std::uint16_t McpServer::port() const { return impl_->bound_port; }

// Joins the configured address with the port really bound, so it is correct after start() even
// when the configured port was 0.
std::string McpServer::address_text() const { return impl_->options.address + ":" + std::to_string(port()); }

std::string McpServer::url() const { return "http://" + address_text() + std::string(mcp::kEndpointPath); }

std::size_t McpServer::session_count() const { return impl_->sessions.size(); }

// Unset or empty text silently gives the default port; anything else that is not a number from 1
// to 65535 gives it with a warning.
std::uint16_t mcp_port_setting(const char* value) {
    if (!value || !*value) return mcp::kDefaultPort;
    unsigned long port = 0;
    for (const char* p = value; *p; ++p) {
        // Testing the size before each further digit keeps the number from overflowing: 99999999
        // stops at its sixth digit, when `port` is 99999. Signs and spaces are refused as well.
        if (*p < '0' || *p > '9' || port > 65535) {
            server_log()->warn("{}={} is not a port number; using {}", kMcpPortVariable, value, mcp::kDefaultPort);
            return mcp::kDefaultPort;
        }
        port = port * 10 + static_cast<unsigned long>(*p - '0');
    }
    // Catches what the loop lets through: 0, and a number whose last digit took it over the limit,
    // such as 70000.
    if (port == 0 || port > 65535) {
        server_log()->warn("{}={} is not a port number; using {}", kMcpPortVariable, value, mcp::kDefaultPort);
        return mcp::kDefaultPort;
    }
    return static_cast<std::uint16_t>(port);
}

// Leaves out reserve connections, which have their own counter.
std::size_t McpServer::connection_count() const { return impl_->connections.load(); }

void start_mcp_server(AppHandle& app, std::shared_ptr<McpState> state, McpServerOptions options) {
    auto inner = state->inner;
    // Runs later as a task of the runtime, so this function returns before the server listens, and
    // a failure to start is logged instead of thrown. `app` is captured by reference and must
    // outlive the task and the server.
    app.runtime().post_task([&app, inner, options = std::move(options)] {
        try {
            // A local that is gone when the task ends; the server goes on because its accept loop
            // shares the Impl.
            McpServer server(app, inner, options);
            server.start();
        } catch (const std::exception& e) {
            server_log()->error("MCP server failed to start: {}", e.what());
        }
    });
}

void start_mcp_server(AppHandle& app, std::shared_ptr<McpState> state) {
    start_mcp_server(app, std::move(state), McpServerOptions{});
}

}  // namespace zuno
