#pragma once

// The local MCP tool server: the streamable HTTP transport on the loopback
// interface, sessions kept in memory, and the relay of tool calls to the
// window that hosts the tools.

#include "mcp/protocol.h"
#include "mcp/sessions.h"
#include "mcp/state.h"
#include "shell/app_handle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace zuno {

struct McpServerOptions {
    std::string address = mcp::kDefaultAddress;
    std::uint16_t port = mcp::kDefaultPort;  // 0 picks a free port
    // How long a tool call waits for the window's answer, from its emission.
    std::chrono::milliseconds call_timeout{180'000};
    // Comment lines sent on a waiting event stream so the client sees it alive.
    std::chrono::milliseconds keep_alive{15'000};
    // How long a connection may take to send the head of its next request,
    // counted from its opening or its previous answer; a connection that
    // sends nothing is closed then.
    std::chrono::milliseconds idle_timeout{10'000};
    // How long the body of a request may take once its head has arrived.
    std::chrono::milliseconds body_timeout{60'000};
    // Connections served at once; one beyond is answered 503 and closed, so
    // idle connections can never take the application's file descriptors.
    std::size_t max_connections = 64;
    std::size_t max_sessions = 256;
    // A session unused for this long may give its place to a new one.
    std::chrono::milliseconds session_idle_limit = McpSessions::kDefaultIdleLimit;
    std::size_t body_limit = 32 * 1024 * 1024;
};

// The server could not take its address: "MCP server bind failed: " + reason.
class McpBindError : public std::runtime_error {
public:
    explicit McpBindError(const std::string& reason) : std::runtime_error("MCP server bind failed: " + reason) {}
};

// The server of one MCP session: the application handle and the shared MCP
// state, cloned for every new session.
class ZunoMcpServer {
public:
    static constexpr const char* kNoHost = "no window is hosting the MCP tools (open a device session first)";
    static constexpr const char* kTimedOut = "tool call timed out";
    static constexpr const char* kChannelClosed = "tool result channel closed";
    static constexpr const char* kHostClosed = "the window hosting the MCP tools was closed before it answered";
    static constexpr const char* kEvent = "mcp:call";
    // Tells the window that a call it runs was given up (cancelled by the
    // client, or abandoned): {id}. The page stops the tool's work.
    static constexpr const char* kCancelEvent = "mcp:cancel";

    ZunoMcpServer(AppHandle& app, std::shared_ptr<McpInner> inner) : app_(app), inner_(std::move(inner)) {}

    // The initialize answer for the version the client asked for.
    Json get_info(const Json& requested_version) const;
    // The tools/list answer; throws mcp::RpcError when the tool list is unreadable.
    Json list_tools() const;
    // The first steps of a tool call: takes a call id, records the reply slot
    // and sends "mcp:call" to the host window. Returns the call id; throws
    // mcp::RpcError when the call cannot be sent.
    std::string begin_call(const mcp::ToolCall& call, ToolReplySender sender);
    // The MCP answer to the reply (or to its absence, a time-out) of a call.
    static Json finish_call(const std::optional<ToolReply>& reply);
    // Forgets a waiting call without answering it.
    void discard(const std::string& id);

private:
    AppHandle& app_;
    std::shared_ptr<McpInner> inner_;
};

// The HTTP server with the MCP endpoint. It runs on the application's
// asynchronous runtime; once started it serves until stop() or the end of the
// runtime, whether or not this handle is kept.
class McpServer {
public:
    McpServer(AppHandle& app, std::shared_ptr<McpInner> inner, McpServerOptions options = {});

    // Binds and listens, then serves on the runtime. Throws McpBindError.
    void start();
    // Stops accepting connections; requests in progress finish.
    void stop();
    std::uint16_t port() const;
    // "127.0.0.1:7337"
    std::string address_text() const;
    // "http://127.0.0.1:7337/mcp"
    std::string url() const;
    std::size_t session_count() const;
    std::size_t connection_count() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// The port of the MCP endpoint: kDefaultPort (7337), or the value of the
// ZUNO_MCP_PORT environment setting when it holds a port number 1-65535 (test
// runs and a second instance on one machine use their own port).
inline constexpr const char* kMcpPortVariable = "ZUNO_MCP_PORT";
std::uint16_t mcp_port_setting(const char* value);

// Starts the MCP server as a task on the runtime; a failure is logged as
// "MCP server failed to start: " + its text and the application goes on
// without the endpoint.
void start_mcp_server(AppHandle& app, std::shared_ptr<McpState> state, McpServerOptions options);
// Starts the MCP server on its default address; failures are reported by the task.
void start_mcp_server(AppHandle& app, std::shared_ptr<McpState> state);

}  // namespace zuno
