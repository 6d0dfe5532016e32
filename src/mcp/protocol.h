#pragma once

// The MCP message layer of the tool server, free of any I/O: JSON-RPC 2.0
// message classification and answers, protocol versions, the answers to
// initialize, tools/list and tools/call, and the checks every HTTP request
// passes before it reaches a session.

#include "mcp/state.h"
#include "shell/json.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::mcp {

inline constexpr std::string_view kLatestProtocolVersion = "2025-11-25";
// Assumed for a request that names no version in its header.
inline constexpr std::string_view kDefaultHeaderProtocolVersion = "2025-03-26";
inline constexpr std::string_view kEndpointPath = "/mcp";
inline constexpr const char* kDefaultAddress = "127.0.0.1";
inline constexpr std::uint16_t kDefaultPort = 7337;
// Where assistants reach the tools; the agent bridge hands this to the agents.
inline constexpr std::string_view kDefaultUrl = "http://127.0.0.1:7337/mcp";

// The text the assistant reads when it connects.
extern const char* const kInstructions;

// The versions this server speaks, newest first.
const std::vector<std::string>& supported_protocol_versions();
bool is_supported_protocol_version(std::string_view version);
// The client's requested version when this server speaks it, else the newest.
std::string negotiate_protocol_version(const Json& requested);
// Whether a version lets a POST body carry a batch (a JSON array of messages).
bool version_allows_batches(std::string_view version);

// JSON-RPC error codes.
namespace rpc {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kSessionNotFound = -32001;
}  // namespace rpc

// A failure answered as a JSON-RPC error.
class RpcError : public std::runtime_error {
public:
    RpcError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

enum class MessageKind { Request, Notification, Response, Invalid };

struct Message {
    MessageKind kind = MessageKind::Invalid;
    Json id;  // requests and responses
    std::string method;
    Json params;          // null when absent
    std::string problem;  // why an Invalid message is invalid
};

Message classify_message(const Json& value);

Json result_response(const Json& id, Json result);
Json error_response(const Json& id, int code, const std::string& message);

Json initialize_result(const std::string& protocol_version);
// Every tool in order with name, description and input schema; a schema that
// is not a JSON object is listed as {"type": "object"}, and an object schema
// without a type gets type "object".
Json tools_list_result(const std::vector<ToolDef>& tools);
// The MCP tool result of a window's answer.
Json tool_call_result(const ToolOutcome& outcome);

struct ToolCall {
    std::string name;
    Json arguments;  // always an object
};
// Reads the params of tools/call; throws RpcError(kInvalidParams).
ToolCall parse_tool_call(const Json& params);

// ---- HTTP screening -----------------------------------------------------------

// Host header: a loopback name (localhost, 127.0.0.1, [::1]), with our port if
// it names one.
bool host_allowed(std::string_view host, std::uint16_t port);
// Origin header: absent, or an http(s) origin on a loopback name.
bool origin_allowed(const std::optional<std::string>& origin);
// Whether an Accept header admits a media type (absent admits everything).
bool accepts_media(const std::optional<std::string>& accept, std::string_view media);
bool is_json_content_type(std::string_view content_type);
// Session ids are visible ASCII (0x21 to 0x7E).
bool is_valid_session_id(std::string_view id);

// What the server needs of a request's head to screen it.
struct RequestHead {
    std::string method;  // "POST", "GET", ...
    std::string target;  // path and query
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> content_type;
    std::optional<std::string> accept;
};

// An HTTP answer given before the body is looked at.
struct Refusal {
    int status;
    std::string message;
    std::optional<std::string> allow;  // the Allow header of a 405
};

// Host and Origin checks, the path, the method and the media types, in that
// order. Nothing means the request goes on to its session.
std::optional<Refusal> screen_request(const RequestHead& head, std::uint16_t port);

}  // namespace zuno::mcp
