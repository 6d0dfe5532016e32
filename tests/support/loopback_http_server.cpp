#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zuno::testing {

namespace {

std::string default_reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

HttpResponse HttpResponse::text(std::string body, std::string content_type) {
    HttpResponse r;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

HttpResponse HttpResponse::bytes(std::string body) { return text(std::move(body), "application/octet-stream"); }

HttpResponse HttpResponse::redirect(const std::string& location, int status) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Location", location);
    return r;
}

HttpResponse HttpResponse::not_found() {
    HttpResponse r = text("not here");
    r.status = 404;
    return r;
}

struct LoopbackHttpServer::Impl {
    Handler handler;
    int listen_fd = -1;
    int stop_fd = -1;
    std::uint16_t port = 0;
    std::thread acceptor;
    mutable std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopping = false;
    std::vector<std::thread> workers;
    std::vector<int> open_fds;
    std::vector<HttpRequest> requests;
    std::atomic<std::uint64_t> body_bytes{0};

    // Sleeps up to d; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds d) {
        if (d.count() <= 0) return true;
        std::unique_lock lock(mutex);
        return !stopped_cv.wait_for(lock, d, [this] { return stopping; });
    }

    bool wait_readable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        while (true) {
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (fds[1].revents) return false;
            return fds[0].revents != 0;
        }
    }

    bool send_all(int fd, std::string_view data, bool counts_as_body) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (counts_as_body) body_bytes += static_cast<std::uint64_t>(n);
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    std::optional<HttpRequest> read_request(int fd) {
        std::string buffer;
        char chunk[4096];
        while (buffer.find("\r\n\r\n") == std::string::npos) {
            if (buffer.size() > 64 * 1024 || !wait_readable(fd)) return std::nullopt;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        std::istringstream in(buffer.substr(0, buffer.find("\r\n\r\n")));
        HttpRequest req;
        std::string line;
        std::getline(in, line);
        std::istringstream first(line);
        first >> req.method >> req.target;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            req.headers[lower(line.substr(0, colon))] = value;
        }
        return req;
    }

    void write_body(int fd, const HttpResponse& r) {
        const std::size_t piece = r.piece_size == 0 ? std::max<std::size_t>(r.body.size(), 1) : r.piece_size;
        for (std::size_t pos = 0; pos < r.body.size(); pos += piece) {
            if (pos > 0 && !pause(r.piece_pause)) return;
            const std::string_view part = std::string_view(r.body).substr(pos, piece);
            if (r.framing == HttpResponse::Framing::Chunked) {
                std::ostringstream size;
                size << std::hex << part.size() << "\r\n";
                if (!send_all(fd, size.str(), false) || !send_all(fd, part, true) || !send_all(fd, "\r\n", false)) {
                    return;
                }
            } else if (!send_all(fd, part, true)) {
                return;
            }
        }
        if (r.framing == HttpResponse::Framing::Chunked) send_all(fd, "0\r\n\r\n", false);
    }

    void serve(int fd) {
        if (auto req = read_request(fd)) {
            {
                std::lock_guard lock(mutex);
                requests.push_back(*req);
            }
            const HttpResponse r = handler(*req);
            if (pause(r.head_delay)) {
                std::ostringstream head;
                head << "HTTP/1.1 " << r.status << " " << (r.reason.empty() ? default_reason(r.status) : r.reason)
                     << "\r\n";
                for (const auto& [name, value] : r.headers) head << name << ": " << value << "\r\n";
                if (r.framing == HttpResponse::Framing::Length) {
                    head << "Content-Length: " << r.announced_length.value_or(r.body.size()) << "\r\n";
                } else if (r.framing == HttpResponse::Framing::Chunked) {
                    head << "Transfer-Encoding: chunked\r\n";
                }
                head << "Connection: close\r\n\r\n";
                if (send_all(fd, head.str(), false) && pause(r.body_delay)) write_body(fd, r);
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard lock(mutex);
        open_fds.erase(std::remove(open_fds.begin(), open_fds.end(), fd), open_fds.end());
        ::close(fd);
    }

    void accept_loop() {
        while (true) {
            if (!wait_readable(listen_fd)) return;
            const int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            if (stopping) {
                ::close(fd);
                return;
            }
            open_fds.push_back(fd);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    impl_->stop_fd = ::eventfd(0, EFD_CLOEXEC);
    if (impl_->listen_fd < 0 || impl_->stop_fd < 0) throw std::runtime_error("loopback server: socket failed");
    const int one = 1;
    ::setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listen_fd, 64) != 0) {
        throw std::runtime_error("loopback server: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->port = ntohs(addr.sin_port);
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

void LoopbackHttpServer::stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->stopping = true;
        for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->stopped_cv.notify_all();
    const std::uint64_t one = 1;
    (void)!::write(impl_->stop_fd, &one, sizeof one);
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    {
        std::lock_guard lock(impl_->mutex);
        workers.swap(impl_->workers);
    }
    for (auto& t : workers) t.join();
    ::close(impl_->listen_fd);
    ::close(impl_->stop_fd);
}

std::uint16_t LoopbackHttpServer::port() const { return impl_->port; }

std::string LoopbackHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

std::size_t LoopbackHttpServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::uint64_t LoopbackHttpServer::body_bytes_sent() const { return impl_->body_bytes.load(); }

}  // namespace zuno::testing
