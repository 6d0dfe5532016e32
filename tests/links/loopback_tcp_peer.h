/*
 * Gives client tests a real socket to talk to, with behaviour written as a function of the
 * connection. An acceptor thread polls for clients and starts one worker per connection, which
 * runs the script on a PeerConnection. Descriptors belong to LoopbackTcpPeer and stay allocated
 * until stop(), which sets the shared flag, joins the acceptor, shuts the sockets down, joins the
 * workers and closes the descriptors last. LoopbackWebPage builds a small HTTP server on top of
 * this.
 */
#pragma once

// A TCP peer on 127.0.0.1 (port chosen by the system) for tests of the host's
// TCP clients. Every accepted connection runs the test's script on its own
// thread with a small API over the socket; the peer counts connections and
// can stall (never read), answer, or close.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zuno::testing {

// Borrows the descriptor and the peer's stop flag, owning neither, so it must not outlive the
// peer.
class PeerConnection {
public:
    explicit PeerConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    int fd() const { return fd_; }

    // Loops because a send may take part of the data. MSG_NOSIGNAL turns a closed connection into
    // an error return in place of SIGPIPE, and the rest is then dropped silently.
    void send(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Bytes that arrive within `wait` (stops early once `want` bytes came).
    std::vector<std::uint8_t> receive(std::chrono::milliseconds wait, std::size_t want = SIZE_MAX) {
        std::vector<std::uint8_t> out;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (out.size() < want && !stopping_) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // Polls in slices of at most 50 ms so that the stop flag is noticed soon: with 120 ms
            // left it waits 50, then looks again.
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50))) <= 0) continue;
            std::uint8_t buf[4096];
            // Takes whatever has arrived, up to 4096 bytes, so the result can exceed want; want =
            // 1 means "as soon as there is something".
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // 0 means that the client closed its side, a negative value an error; both return what
            // was collected so far.
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

    // Waits until the client closes its side (or the peer stops).
    void wait_for_close(std::chrono::milliseconds limit = std::chrono::seconds(10)) { receive(limit); }

    // Holds the connection open without reading until the peer stops.
    void stall() {
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Shuts down without closing, because the peer still holds this number and closes it in
    // stop().
    void close() { ::shutdown(fd_, SHUT_RDWR); }

    // Drops the connection with a reset (the descriptor number stays valid).
    void reset() {
        // Lingering switched on with a time of 0 makes the final close send a reset instead of an
        // orderly end.
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        // dup2 closes the socket by putting /dev/null under the same number, so the later shutdown
        // and close in stop() cannot hit an unrelated descriptor that reused it.
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, fd_);
        ::close(null);
    }

private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

class LoopbackTcpPeer {
public:
    using Script = std::function<void(PeerConnection&)>;

    // receive_buffer > 0 makes accepted sockets take in little (for stalls).
    explicit LoopbackTcpPeer(Script script, int receive_buffer = 0) : script_(std::move(script)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_fd_ < 0) throw std::runtime_error("socket failed");
        int on = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Set on the listening socket before listen(), since accepted sockets inherit the size
        // from it.
        if (receive_buffer > 0) ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname reads it back
        // below.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
            ::close(listen_fd_);
            // The destructor does not run when a constructor throws, hence the close just before.
            throw std::runtime_error("bind/listen failed");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket and port are in place.
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackTcpPeer() { stop(); }
    LoopbackTcpPeer(const LoopbackTcpPeer&) = delete;
    LoopbackTcpPeer& operator=(const LoopbackTcpPeer&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return accepted_.load(); }

    void stop() {
        // The first call does the work; later ones, such as the destructor's after an explicit
        // stop(), return at once.
        if (stopping_.exchange(true)) return;
        ::shutdown(listen_fd_, SHUT_RDWR);
        // Once the acceptor has ended, fds_ and workers_ can no longer grow, so the loops below
        // see them complete.
        if (acceptor_.joinable()) acceptor_.join();
        ::close(listen_fd_);
        {
            std::lock_guard lock(mutex_);
            // Wakes scripts that are blocked in a send or receive, so that the joins below can
            // finish.
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : workers_) {
            if (t.joinable()) t.join();
        }
        // Closed after the workers have ended, so no script is left using a number the system may
        // hand out again.
        for (int fd : fds_) ::close(fd);
    }

private:
    void accept_loop() {
        while (!stopping_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 20 ms limit lets the loop see the stop flag even when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++accepted_;
            std::lock_guard lock(mutex_);
            fds_.push_back(fd);
            // Scripts must not let an exception escape: on a plain std::thread that ends the
            // process.
            workers_.emplace_back([this, fd] {
                PeerConnection conn(fd, stopping_);
                script_(conn);
            });
        }
    }

    // Shared by all connection threads, so whatever it captures needs its own locking when clients
    // overlap.
    Script script_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> fds_;
    std::vector<std::thread> workers_;
};

// A one-page web server on the peer: answers every GET with the current
// body (after the current delay) and records the request lines.
class LoopbackWebPage {
public:
    explicit LoopbackWebPage(std::string body)
        : body_(std::move(body)), peer_([this](PeerConnection& c) { serve(c); }) {}

    std::uint16_t port() const { return peer_.port(); }
    // Applies to requests whose head is completed after this call; one already being answered
    // keeps the body and delay it copied.
    void set_body(std::string body, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
        delay_ = delay;
    }
    std::vector<std::string> request_lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void serve(PeerConnection& c) {
        std::string head;
        // Collects until the blank line that ends the request head, which may arrive in several
        // pieces.
        while (head.find("\r\n\r\n") == std::string::npos) {
            auto part = c.receive(std::chrono::milliseconds(2000), 1);
            // Nothing within 2 seconds, a closed connection or a stopping peer: give up without an
            // answer or a recorded line.
            if (part.empty()) return;
            head.append(part.begin(), part.end());
        }
        std::string body;
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(head.substr(0, head.find("\r\n")));
            body = body_;
            delay = delay_;
        }
        // Sleeps on copies, without the lock, so set_body() and request_lines() are not held up.
        // Stopping the peer does wait for the delay to pass.
        std::this_thread::sleep_for(delay);
        std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
        c.send(std::vector<std::uint8_t>(response.begin(), response.end()));
        c.close();
    }

    mutable std::mutex mutex_;
    std::string body_;
    std::chrono::milliseconds delay_{0};
    std::vector<std::string> lines_;
    // Declared last so that it is destroyed first: its destructor joins the workers while the
    // mutex, body and lines they use still exist.
    LoopbackTcpPeer peer_;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
inline std::uint16_t closed_loopback_port() {
    // Binds to port 0 so that the system assigns a free port, notes the number and closes the
    // socket without ever listening on it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace zuno::testing
