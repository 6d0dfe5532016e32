#pragma once

// The HTTP stream relay: one request to an AI provider, its response body
// relayed piece by piece as text, with a cancel flag seen promptly.

#include "ai/stream_event.h"
#include "shell/json.h"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zuno::ai {

// The arguments of one stream (`HttpStreamArgs`).
struct HttpStreamArgs {
    std::string request_id;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // as given, in the object's order
    std::string body;
    std::optional<std::string> method;
};

// Reads the arguments from an object or a list of the five values in order;
// throws std::invalid_argument with "missing field `url`", "invalid type: ...,
// expected struct HttpStreamArgs" and the like.
HttpStreamArgs read_http_stream_args(const Json& value);

// The origins the relay may reach: the AI providers' https origins, and one
// local endpoint when the user configured one (a loopback origin, http or
// https). Anything else the page names is refused before a byte is sent.
class OriginPolicy {
public:
    static constexpr const char* kLocalEndpointVariable = "ZUNO_AI_LOCAL_ENDPOINT";
    // The providers' origins.
    static std::vector<std::string> provider_origins();

    OriginPolicy(std::vector<std::string> https_origins, std::optional<std::string> local_endpoint);
    // The providers' origins plus the local endpoint of ZUNO_AI_LOCAL_ENDPOINT, when set to a loopback origin.
    static OriginPolicy from_environment();

    // Nothing when the URL may be requested; else the refusal text.
    std::optional<std::string> check(const std::string& url) const;
    const std::optional<std::string>& local_endpoint() const { return local_; }

    // "scheme://host[:port]" of an absolute http(s) URL, lower case, without a
    // default port; none for anything else (other schemes, user names in the URL).
    static std::optional<std::string> origin_of(const std::string& url);
    // The origin when `text` is a loopback http(s) origin (127.0.0.0/8, ::1, localhost).
    static std::optional<std::string> loopback_origin(const std::string& text);

private:
    std::set<std::string> https_;
    std::optional<std::string> local_;
};

// Time limits of a stream: connecting (name lookup, TCP, TLS) and silence
// (no byte of the response for this long ends it).
struct HttpLimits {
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds idle{90'000};
};

// "POST" unless `method` is a valid HTTP method token.
std::string effective_method(const std::optional<std::string>& method);
// The headers to send: valid names and values only; names compared without
// regard to case, the later of two equal names standing.
std::vector<std::pair<std::string, std::string>> effective_headers(
    const std::vector<std::pair<std::string, std::string>>& headers);

// Runs one stream: sends `chunk`, `stderr` and `done` messages to `sink`.
// Returns the failure text when the request could not be sent ("request
// failed: ..."); nothing is sent to the sink then. `cancel` is watched during
// the transfer, also while the server is silent.
std::optional<std::string> run_http_stream(const HttpStreamArgs& args, const std::atomic<bool>& cancel,
                                           const HttpLimits& limits, const EventSink& sink);

}  // namespace zuno::ai
