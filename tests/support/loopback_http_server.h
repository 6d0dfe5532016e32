#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests
// of HTTP clients, plain or over TLS with a certificate made for the test. Each connection gets one response, built by
// the test's handler, which also decides how it misbehaves: delays before the head or the body, a Content-Length that
// promises more than is sent, or a body sent chunked or until the connection closes (no announced length).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuno::testing {

struct HttpRequest {
    std::string method;
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // lower-case names
};

struct HttpResponse {
    enum class Framing { Length, Chunked, UntilClose };

    int status = 200;
    std::string reason;  // empty: the usual phrase for the status
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Framing framing = Framing::Length;
    // With Length framing: the Content-Length to announce (default: the body's size).
    std::optional<std::uint64_t> announced_length;
    std::chrono::milliseconds head_delay{0};  // before anything is sent
    std::chrono::milliseconds body_delay{0};  // between the head and the body
    // Bytes per write of the body, with body_pause between writes (0 = one write).
    std::size_t piece_size = 0;
    std::chrono::milliseconds piece_pause{0};

    static HttpResponse text(std::string body, std::string content_type = "text/plain");
    static HttpResponse bytes(std::string body);
    static HttpResponse redirect(const std::string& location, int status = 302);
    static HttpResponse not_found();
};

// A certificate and its key (PEM) for 127.0.0.1 and localhost.
struct TlsIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};
// A fresh self-signed identity (P-256, valid for a day).
TlsIdentity make_loopback_tls_identity();

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // With `tls`, every connection is served over TLS with that identity.
    explicit LoopbackHttpServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" (https with TLS) followed by the path.
    std::string url(std::string_view path) const;
    std::size_t request_count() const;
    std::vector<HttpRequest> requests() const;
    // Bytes of response bodies actually written so far (all connections).
    std::uint64_t body_bytes_sent() const;
    // Stops accepting, cuts open connections and joins every thread; idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zuno::testing
