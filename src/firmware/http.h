#pragma once

// The firmware catalogue's HTTP transfers: one fresh libcurl client per call,
// GET only, http and https only (also across redirects, at most 10), no extra
// headers, one total time-out, and a bound on the body held in memory.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zuno::firmware_http {

// Time-outs and bounds of the two commands; tests scale them.
struct Limits {
    std::chrono::milliseconds download_timeout{60'000};
    std::chrono::milliseconds manifest_timeout{15'000};
    // A firmware body is never held beyond this, whatever the manifest says.
    std::uint64_t max_download_bytes = 16ull * 1024 * 1024;
    std::uint64_t max_manifest_bytes = 8ull * 1024 * 1024;
};
Limits limits();
void set_limits(const Limits& limits);

struct GetOptions {
    std::chrono::milliseconds total_timeout{60'000};
    // The body is refused as soon as it (or its announced length) exceeds this.
    std::uint64_t max_body_bytes = 0;
};

struct GetResult {
    enum class Stage {
        Ok,      // status 2xx and the whole body read
        Client,  // the client could not be built
        Fetch,   // no response head: bad URL or scheme, DNS, connect, TLS, time-out, redirects
        Status,  // a response head with a status outside 200..299
        Body,    // the head was fine, reading the body failed (time-out, cut short, too large)
    };
    Stage stage = Stage::Fetch;
    long status = 0;
    std::string content_type;
    std::vector<std::uint8_t> body;
    std::string error;  // the client's description for Client, Fetch and Body
};

GetResult get(const std::string& url, const GetOptions& options);

// "404 Not Found": the code and its reason phrase (the code alone when unknown).
std::string status_text(long status);

// Decodes a body by the charset of its Content-Type (UTF-8 when none is named
// or the name is unknown); undecodable bytes become U+FFFD.
std::string decode_text(const std::vector<std::uint8_t>& body, const std::string& content_type);

}  // namespace zuno::firmware_http
