/*
 * Holds the protocol rules of the MCP endpoint as functions that do no input or output and keep no
 * state between calls. screen_request judges the head of an HTTP request by host, origin, path,
 * method and media types; classify_message then sorts a JSON-RPC message into request,
 * notification, response or invalid. The remaining functions agree on a version, read a tool call
 * and build the JSON of the answers. A refused request head comes back as a value, while a
 * malformed tool call is thrown as an RpcError.
 */
#include "mcp/protocol.h"

#include "product.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zuno::mcp {

const char* const kInstructions =
    "Control the connected ZUNO QZ DSP amplifier: read and set EQ, crossover, routing, levels, mute and presets, and "
    "read diagnostics. Most tools require a live device connection \u2014 call zuno_get_status first.";

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Taken as unsigned char, because tolower is undefined for negative values other than EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool is_loopback_name(std::string_view name) {
    const std::string n = lower(name);
    return n == "localhost" || n == "127.0.0.1" || n == "[::1]";
}

// Splits "name[:port]" (IPv6 names in brackets). False when malformed.
bool split_authority(std::string_view authority, std::string_view& name, std::optional<std::string_view>& port) {
    if (authority.empty()) return false;
    // No port and an empty port stay distinct: "localhost" leaves it unset, "localhost:" sets it
    // to empty text, which parse_port refuses.
    port.reset();
    // The brackets are needed because the address has colons of its own: "[::1]:8080" gives the
    // name "[::1]" and the port "8080".
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        name = authority.substr(0, close + 1);
        const auto rest = authority.substr(close + 1);
        if (rest.empty()) return true;
        if (rest.front() != ':') return false;
        port = rest.substr(1);
        return true;
    }
    // An IPv6 address without brackets is cut at its first colon: "::1" gives an empty name, which
    // is_loopback_name turns down.
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos) {
        name = authority;
        return true;
    }
    name = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    return true;
}

std::optional<unsigned> parse_port(std::string_view text) {
    // Five characters can still exceed the range, as 70000 does, hence the check against 65535
    // below.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "80a" is refused; from_chars takes no sign or
    // leading blank here either.
    if (ec != std::errc() || ptr != text.data() + text.size() || value > 65535) return std::nullopt;
    return value;
}

// The q value of a media range's parameters (1 when absent or unreadable).
double quality(std::string_view params) {
    while (!params.empty()) {
        const auto semi = params.find(';');
        std::string_view param = trim(params.substr(0, semi));
        // Moved on before the test, so that a parameter other than q is simply passed over. The
        // first q with a value decides.
        params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
        if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
            double q = 1.0;
            const auto value = param.substr(2);
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
            // Only the start of the value must be a number; without one the range counts as fully
            // wanted.
            return ec == std::errc() ? q : 1.0;
        }
    }
    return 1.0;
}

// A null or fractional id does not count as valid.
bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

const std::vector<std::string>& supported_protocol_versions() {
    // Every version since the streamable HTTP transport was introduced; the
    // messages this server uses are the same in all of them.
    static const std::vector<std::string> versions{std::string(kLatestProtocolVersion), "2025-06-18", "2025-03-26"};
    return versions;
}

bool is_supported_protocol_version(std::string_view version) {
    const auto& list = supported_protocol_versions();
    return std::find(list.begin(), list.end(), version) != list.end();
}

// A version that is unknown or no string is answered with the latest one instead of an error,
// which leaves it to the client whether to go on.
std::string negotiate_protocol_version(const Json& requested) {
    if (requested.is_string() && is_supported_protocol_version(requested.get<std::string>())) {
        return requested.get<std::string>();
    }
    return std::string(kLatestProtocolVersion);
}

bool version_allows_batches(std::string_view version) { return version == "2025-03-26"; }

// The presence of "method" decides first: with it the message is a request or a notification, even
// if it also carries a result; without it only a response is possible.
Message classify_message(const Json& value) {
    Message m;
    auto invalid = [&](std::string problem) {
        m.kind = MessageKind::Invalid;
        m.problem = std::move(problem);
        // A usable id is kept even for an invalid message, so that an error answer can be matched
        // to its request.
        if (value.is_object() && value.contains("id") && valid_id(value["id"])) m.id = value["id"];
        return m;
    };
    if (!value.is_object()) return invalid("a JSON-RPC message must be an object");
    auto version = value.find("jsonrpc");
    if (version == value.end() || *version != "2.0") return invalid("jsonrpc must be \"2.0\"");
    auto method = value.find("method");
    auto id = value.find("id");
    if (method != value.end()) {
        if (!method->is_string()) return invalid("method must be a string");
        m.method = method->get<std::string>();
        if (auto params = value.find("params"); params != value.end()) {
            if (!params->is_object() && !params->is_array() && !params->is_null()) {
                return invalid("params must be an object or an array");
            }
            m.params = *params;
        }
        // Only an absent id makes a notification; an id of null is present and is refused below.
        if (id == value.end()) {
            m.kind = MessageKind::Notification;
            return m;
        }
        if (!valid_id(*id)) return invalid("id must be a string or an integer");
        m.id = *id;
        m.kind = MessageKind::Request;
        return m;
    }
    const bool has_result = value.contains("result");
    const bool has_error = value.contains("error");
    // Exactly one of result and error must be there. The id is not checked for its type, so an
    // error response with a null id still counts as a response.
    if (id != value.end() && has_result != has_error) {
        m.id = *id;
        m.kind = MessageKind::Response;
        return m;
    }
    return invalid("not a request, notification or response");
}

Json result_response(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json error_response(const Json& id, int code, const std::string& message) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

Json initialize_result(const std::string& protocol_version) {
    return Json{
        {"protocolVersion", protocol_version},
        {"capabilities", {{"tools", Json::object()}}},
        {"serverInfo", {{"name", product::kPackageName}, {"version", product::kVersion}}},
        {"instructions", kInstructions},
    };
}

Json tools_list_result(const std::vector<ToolDef>& tools) {
    Json list = Json::array();
    for (const auto& tool : tools) {
        // MCP clients refuse a whole tool list when one schema has no root
        // type "object": a schema that is no object becomes the empty object
        // schema, and an object schema without a type gets that type.
        Json schema = tool.input_schema.is_object() ? tool.input_schema : Json::object();
        // A type already present is kept, whatever its value. The change is made to a copy, not to
        // the registered tool.
        if (!schema.contains("type")) schema["type"] = "object";
        list.push_back(Json{
            {"name", tool.name},
            {"description", tool.description},
            {"inputSchema", std::move(schema)},
        });
    }
    return Json{{"tools", std::move(list)}};
}

// A failed tool still gives an ordinary result, marked by isError, and not a JSON-RPC error; the
// caller can thus read the failure text as content.
Json tool_call_result(const ToolOutcome& outcome) {
    std::string text;
    if (outcome.ok) {
        // The content needs a text, so a success without a result reads "null".
        text = outcome.result.value_or("null");
    } else {
        text = outcome.error.value_or("tool failed");
    }
    return Json{
        {"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})},
        {"isError", !outcome.ok},
    };
}

ToolCall parse_tool_call(const Json& params) {
    if (!params.is_object()) throw RpcError(rpc::kInvalidParams, "tools/call needs params with a tool name");
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
        throw RpcError(rpc::kInvalidParams, "tools/call needs a tool name (string)");
    }
    ToolCall call{name->get<std::string>(), Json::object()};
    // Arguments that are null count as absent and leave the empty object in place.
    if (auto args = params.find("arguments"); args != params.end() && !args->is_null()) {
        if (!args->is_object()) throw RpcError(rpc::kInvalidParams, "tools/call arguments must be an object");
        call.arguments = *args;
    }
    return call;
}

// A host without a port passes; a given port must be this server's. With port 4000, "localhost"
// and "localhost:4000" pass, "localhost:4001" does not.
bool host_allowed(std::string_view host, std::uint16_t port) {
    std::string_view name;
    std::optional<std::string_view> port_text;
    if (!split_authority(trim(host), name, port_text)) return false;
    if (!is_loopback_name(name)) return false;
    if (!port_text) return true;
    const auto value = parse_port(*port_text);
    return value && *value == port;
}

bool origin_allowed(const std::optional<std::string>& origin) {
    // Browsers send Origin with cross-origin POST requests, while other clients commonly leave it
    // out, so its absence is no ground for refusal.
    if (!origin) return true;
    std::string_view text = trim(*origin);
    std::string_view rest;
    // The scheme is matched in the lowered copy but cut from the original; both have the same
    // length, so the offsets 7 and 8 fit.
    const std::string lowered = lower(text);
    if (lowered.rfind("http://", 0) == 0) {
        rest = text.substr(7);
    } else if (lowered.rfind("https://", 0) == 0) {
        rest = text.substr(8);
    } else {
        return false;  // "null", other schemes, garbage
    }
    // One closing slash is tolerated; a path or a user part is refused below.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos || rest.find('@') != std::string_view::npos) return false;
    std::string_view name;
    std::optional<std::string_view> port_text;
    if (!split_authority(rest, name, port_text)) return false;
    // The port must be well formed but may differ from the server's, since it belongs to the page
    // that sends the request.
    if (port_text && !parse_port(*port_text)) return false;
    return is_loopback_name(name);
}

bool accepts_media(const std::optional<std::string>& accept, std::string_view media) {
    // An absent header accepts everything, whereas an empty one matches nothing and gives false.
    if (!accept) return true;
    const std::string wanted = lower(media);
    const std::string wanted_family = wanted.substr(0, wanted.find('/')) + "/*";
    std::string_view list = *accept;
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const auto semi = item.find(';');
        const std::string type = lower(trim(item.substr(0, semi)));
        // A q of 0 means "not acceptable", so "application/json;q=0" alone gives false.
        if (semi != std::string_view::npos && quality(item.substr(semi + 1)) <= 0.0) continue;
        if (type == wanted || type == wanted_family || type == "*/*") return true;
    }
    return false;
}

// Parameters are ignored: "application/json; charset=utf-8" passes.
bool is_json_content_type(std::string_view content_type) {
    const auto semi = content_type.find(';');
    return lower(trim(content_type.substr(0, semi))) == "application/json";
}

bool is_valid_session_id(std::string_view id) {
    if (id.empty() || id.size() > 256) return false;
    // Visible ASCII without the space. Bytes above 0x7F fail whether char is signed (negative,
    // below 0x21) or unsigned (above 0x7E).
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// Returns the first refusal that applies, or nothing when the request may go on. Host and origin
// come first, so a foreign caller gets 403 whatever path or method it asks for.
std::optional<Refusal> screen_request(const RequestHead& head, std::uint16_t port) {
    if (!head.host || !host_allowed(*head.host, port)) {
        return Refusal{403, "Forbidden: Host header is not a loopback address of this server", std::nullopt};
    }
    if (!origin_allowed(head.origin)) {
        return Refusal{403, "Forbidden: Origin is not a loopback origin", std::nullopt};
    }
    std::string_view path = head.target;
    // The query and fragment do not count towards the path; without either, find_first_of gives
    // npos and the whole target stays.
    path = path.substr(0, path.find_first_of("?#"));
    if (path != kEndpointPath) return Refusal{404, "Not Found", std::nullopt};
    if (head.method == "GET") {
        return Refusal{405, "Method Not Allowed: this server offers no event stream outside a request",
                       std::string("POST, DELETE")};
    }
    // Passes before the media checks, which concern only the body and answer of a POST.
    if (head.method == "DELETE") return std::nullopt;
    if (head.method != "POST") return Refusal{405, "Method Not Allowed", std::string("POST, DELETE")};
    if (!head.content_type || !is_json_content_type(*head.content_type)) {
        return Refusal{415, "Unsupported Media Type: Content-Type must be application/json", std::nullopt};
    }
    // Either type is enough; only a client that takes neither is refused.
    if (!accepts_media(head.accept, "application/json") && !accepts_media(head.accept, "text/event-stream")) {
        return Refusal{406, "Not Acceptable: the client must accept application/json or text/event-stream",
                       std::nullopt};
    }
    return std::nullopt;
}

}  // namespace zuno::mcp
