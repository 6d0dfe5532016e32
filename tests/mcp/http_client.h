#pragma once

// A small blocking HTTP/1.1 client for the server tests, with full control
// over the request headers (Host and Origin included).

#include "shell/json.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace zuno::mcp_testing {

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    // The lookup is exact and the stored names are in lower case, so callers must ask for
    // "content-type" and not "Content-Type".
    std::optional<std::string> header(const std::string& name) const {
        auto it = headers.find(name);
        if (it == headers.end()) return std::nullopt;
        return it->second;
    }
    // Only the start is compared, so a parameter such as "; charset=utf-8" after the type does no
    // harm.
    bool is_event_stream() const { return header("content-type").value_or("").rfind("text/event-stream", 0) == 0; }
    // The JSON-RPC message of the answer: the body, or the data of the
    // stream's message event.
    Json message() const {
        if (!is_event_stream()) return Json::parse(body);
        std::string data;
        size_t pos = 0;
        while (pos < body.size()) {
            size_t end = body.find('\n', pos);
            if (end == std::string::npos) end = body.size();
            const std::string line = body.substr(pos, end - pos);
            // "data: " is six characters long, and the rest of each such line is joined without a
            // separator. That suits a body with one message; two messages would run together and
            // fail to parse.
            if (line.rfind("data: ", 0) == 0) data += line.substr(6);
            // Steps over the newline. If the last line had none, end is body.size(), pos goes past
            // it and the loop stops.
            pos = end + 1;
        }
        return Json::parse(data);
    }
};

struct HttpRequestSpec {
    std::string method = "POST";
    std::string target = "/mcp";
    std::map<std::string, std::string> headers;  // a value "" removes a default header
    std::string body;
};

inline HttpReply http_request(std::uint16_t port, const HttpRequestSpec& spec) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    asio::io_context io;
    beast::tcp_stream stream(io);
    // Set once, so the 30 s cover connect, write and read together. Beast applies this timer only
    // to asynchronous operations, which is why a blocking function uses them below.
    stream.expires_after(std::chrono::seconds(30));
    http::request<http::string_body> req;
    req.method_string(spec.method);
    req.target(spec.target);
    req.version(11);
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (spec.method == "POST") {
        req.set(http::field::content_type, "application/json");
        req.set(http::field::accept, "application/json, text/event-stream");
    }
    // Runs after the defaults, so a caller's Host or Accept replaces the one set above, and an
    // empty value leaves the header out of the request altogether.
    for (const auto& [name, value] : spec.headers) {
        if (value.empty()) {
            req.erase(name);
        } else {
            req.set(name, value);
        }
    }
    req.body() = spec.body;
    // Works out the length header from the body, so it must come after the body is set. It also
    // comes after the caller's headers and settles Content-Length itself.
    req.prepare_payload();

    HttpReply reply;
    boost::system::error_code failure;
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    // The write starts only after the connect and the read only after the write. The handlers hold
    // references to locals, which is sound because io.run() below returns only when none is left
    // to run.
    stream.async_connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                         [&](const boost::system::error_code& ec) {
                             if (ec) {
                                 failure = ec;
                                 return;
                             }
                             http::async_write(stream, req, [&](const boost::system::error_code& ec2, size_t) {
                                 if (ec2) {
                                     failure = ec2;
                                     return;
                                 }
                                 // Completes when the whole message is in, so a server that keeps
                                 // its event stream open holds this up until the timer fires.
                                 http::async_read(stream, buffer, res,
                                                  [&](const boost::system::error_code& ec3, size_t) { failure = ec3; });
                             });
                         });
    io.run();
    // Only transport failures throw. An HTTP error such as 404 is an ordinary reply, and the
    // caller checks its status.
    if (failure) throw std::runtime_error("HTTP request failed: " + failure.message());
    reply.status = static_cast<int>(res.result_int());
    for (const auto& field : res) {
        std::string name(field.name_string());
        // Taking the character as unsigned char matters, since tolower is undefined for negative
        // values other than EOF.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // A header that occurs more than once keeps only its last value.
        reply.headers[name] = std::string(field.value());
    }
    reply.body = res.body();
    return reply;
}

}  // namespace zuno::mcp_testing
