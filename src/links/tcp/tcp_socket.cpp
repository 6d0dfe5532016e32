/*
 * Turns a host and port into a connected stream socket and moves bytes over it, measuring its poll
 * waits against an absolute deadline that the caller picks once. A dial resolves the host first,
 * then tries the resulting addresses in order until one connects, and hands back the descriptor in
 * an owning wrapper. Sending and receiving try the socket first and poll only when it would block.
 * Network failures come back as values with a text, so callers such as TcpManager decide what to
 * throw. The remaining functions judge addresses and host names without a lookup.
 */
#include "links/tcp/tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace zuno::tcp {

Fd& Fd::operator=(Fd&& other) noexcept {
    // other is emptied before the old descriptor is closed, so no descriptor ever has two owners.
    if (this != &other) reset(other.release());
    return *this;
}

// The caller takes over closing the descriptor, as TcpManager::connect does when it passes it to
// the read loop's stream.
int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset(int fd) {
    // -1 means empty; 0 is a valid descriptor, hence the test for >= 0.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::string error_text(int error_number) { return std::system_category().message(error_number); }

namespace {

// Milliseconds left until the deadline, rounded up, for poll(); 0 when past.
int remaining_ms(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // With 300 µs left this gives 1, not 0; rounding down would make poll() return at once and
    // report a time-out before the deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

// Waits for `events` on fd until the deadline: >0 ready, 0 timed out, <0 error (errno set).
int wait_for(int fd, short events, Clock::time_point deadline, short* revents = nullptr) {
    for (;;) {
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, remaining_ms(deadline));
        // A signal only restarts the wait with the time still left, so interruptions don't stretch
        // it.
        if (rc < 0 && errno == EINTR) continue;
        // poll() also reports errors and hang-ups as ready, so a positive result doesn't mean
        // success; callers learn the outcome from their next socket call.
        if (rc > 0 && revents) *revents = p.revents;
        return rc;
    }
}

struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList() {
        if (head) ::freeaddrinfo(head);
    }
};

// A name lookup that may outlive its caller: the caller gives up at its
// deadline, the lookup thread finishes on its own and frees the result.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    int rc = 0;
    // errno belongs to the thread that made the call, so the lookup thread has to carry its value
    // over to the waiter.
    int saved_errno = 0;
    AddressList result;
};

addrinfo lookup_hints(bool numeric) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
    return hints;
}

std::string lookup_error(int rc, int saved_errno) {
    return rc == EAI_SYSTEM ? error_text(saved_errno) : std::string(::gai_strerror(rc));
}

void collect(const addrinfo* head, Resolved& out) {
    for (const addrinfo* ai = head; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Resolved::Address a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        // The copy lets the getaddrinfo list be freed; its order is kept and is the order in which
        // dial tries the addresses.
        out.addresses.push_back(a);
    }
}

}  // namespace

Resolved system_resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    Resolved out;
    const std::string service = std::to_string(port);
    // Address literals need no lookup.
    {
        AddressList literal;
        addrinfo hints = lookup_hints(true);
        if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &literal.head) == 0) {
            collect(literal.head, out);
            return out;
        }
        // After a failed call the pointer isn't relied on, so the destructor must find nothing to
        // free.
        literal.head = nullptr;
    }
    // Shared by the waiter and the lookup thread: whichever lets go last frees the result, so
    // giving up at the deadline leaves the thread valid memory.
    auto lookup = std::make_shared<Lookup>();
    auto run = [host, service](const std::shared_ptr<Lookup>& l) {
        addrinfo h = lookup_hints(false);
        addrinfo* head = nullptr;
        int rc = ::getaddrinfo(host.c_str(), service.c_str(), &h, &head);
        // Read before taking the lock, since later calls may change errno.
        int err = errno;
        std::lock_guard lock(l->mutex);
        l->rc = rc;
        l->saved_errno = err;
        l->result.head = rc == 0 ? head : nullptr;
        l->done = true;
        l->done_cv.notify_all();
    };
    try {
        std::thread(run, lookup).detach();
    } catch (const std::system_error&) {
        // With no thread to be had, the lookup runs to its end here before the deadline is looked
        // at; done is then set and the wait below returns at once.
        run(lookup);
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done_cv.wait_until(lock, deadline, [&] { return lookup->done; })) {
        out.timed_out = true;
        out.error = error_text(ETIMEDOUT);
        return out;
    }
    if (lookup->rc != 0) {
        out.error = lookup_error(lookup->rc, lookup->saved_errno);
        return out;
    }
    collect(lookup->result.head, out);
    return out;
}

bool loopback_only_from_environment() {
    const char* value = std::getenv(kLoopbackOnlyVariable);
    // Only the exact value "1" switches this on; unset, empty or "true" leave it off.
    return value && std::strcmp(value, "1") == 0;
}

bool is_loopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

// Judges the text alone: a name other than exactly "localhost" gives false, even if it would
// resolve to a loopback address.
bool is_loopback_host(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

DialResult dial(const std::string& host, std::uint16_t port, Clock::time_point deadline, const Resolver& resolver,
                bool loopback_only) {
    DialResult result;
    Resolved resolved = resolver(host, port, deadline);
    if (resolved.error) {
        result.failure = DialFailure{resolved.timed_out ? DialFailure::Kind::TimedOut : DialFailure::Kind::Unresolved,
                                     *resolved.error};
        return result;
    }
    if (resolved.addresses.empty()) {
        result.failure = DialFailure{DialFailure::Kind::Unresolved, "could not resolve to any address"};
        return result;
    }
    std::string last_error;
    for (const auto& address : resolved.addresses) {
        const auto* sa = reinterpret_cast<const sockaddr*>(&address.storage);
        if (loopback_only && !is_loopback(sa)) {
            last_error = "only loopback addresses may be reached in this run";
            continue;
        }
        // Non-blocking, so connect() returns at once with EINPROGRESS and the deadline can be
        // applied by polling. Each `continue` below closes this descriptor through Fd.
        Fd fd(::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) {
            last_error = error_text(errno);
            continue;
        }
        int rc = ::connect(fd.get(), sa, address.length);
        if (rc != 0 && errno != EINPROGRESS) {
            last_error = error_text(errno);
            continue;
        }
        if (rc != 0) {
            int ready = wait_for(fd.get(), POLLOUT, deadline);
            if (ready == 0) {
                // The deadline is shared by all addresses, so once it has passed there is no time
                // left for the next one and the dial ends here.
                result.failure = DialFailure{DialFailure::Kind::TimedOut, error_text(ETIMEDOUT)};
                return result;
            }
            if (ready < 0) {
                last_error = error_text(errno);
                continue;
            }
            // A socket becomes writable when the connection fails as well as when it succeeds;
            // SO_ERROR tells which. Skipping this would return a refused connection as a good one.
            int so_error = 0;
            socklen_t len = sizeof so_error;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
            if (so_error != 0) {
                last_error = error_text(so_error);
                continue;
            }
        }
        result.fd = std::move(fd);
        return result;
    }
    // This kind covers every failure other than resolving and timing out, including skipped
    // non-loopback addresses; the text is that of the last address tried.
    result.failure = DialFailure{DialFailure::Kind::Refused, last_error};
    return result;
}

// Makes small writes go out without waiting for earlier data to be acknowledged. The error is
// returned as text, and TcpManager::connect merely logs it.
std::optional<std::string> set_nodelay(int fd) {
    int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return error_text(errno);
    return std::nullopt;
}

IoResult send_all(int fd, std::span<const std::uint8_t> data, Clock::time_point deadline) {
    IoResult out;
    while (out.bytes < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE, which by default ends the process.
        ssize_t n = ::send(fd, data.data() + out.bytes, data.size() - out.bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // The kernel may take only part: if 6 of 10 bytes go, the next send starts at offset 6
            // with 4 left. After a failure, bytes still tells how many were accepted.
            out.bytes += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            out.status = IoResult::Status::Failed;
            out.error = "failed to write whole buffer";
            return out;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            out.status = IoResult::Status::Failed;
            out.error = error_text(errno);
            return out;
        }
        // The deadline matters only once the socket buffer is full. A shutdown from
        // TcpManager::Core::end_link wakes this wait, and the next send then fails.
        int ready = wait_for(fd, POLLOUT, deadline);
        if (ready == 0) {
            out.status = IoResult::Status::TimedOut;
            out.error = "write timed out";
            return out;
        }
        if (ready < 0) {
            out.status = IoResult::Status::Failed;
            out.error = error_text(errno);
            return out;
        }
    }
    return out;
}

// Returns the first bytes that arrive, without filling the buffer. The buffer must not be empty,
// because a zero-length recv returns 0, which reads here as the end of the stream.
IoResult recv_some(int fd, std::span<std::uint8_t> buffer, Clock::time_point deadline) {
    IoResult out;
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            out.bytes = static_cast<std::size_t>(n);
            return out;
        }
        if (n == 0) {
            out.status = IoResult::Status::EndOfStream;
            return out;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            out.status = IoResult::Status::Failed;
            out.error = error_text(errno);
            return out;
        }
        int ready = wait_for(fd, POLLIN, deadline);
        if (ready == 0) {
            out.status = IoResult::Status::TimedOut;
            out.error = "read timed out";
            return out;
        }
        if (ready < 0) {
            out.status = IoResult::Status::Failed;
            out.error = error_text(errno);
            return out;
        }
    }
}

// Takes bare literals only; the bracketed IPv6 form made by TcpManager::address_of doesn't pass.
bool is_ip_address(const std::string& text) {
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool is_host_name(const std::string& text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('.', start);
        // For "amp.local." the labels span 0-3 and 4-9, then start is 10, the text's size, and the
        // name passes. In "a..b" the empty label still has a dot after it, so it fails, as does
        // "." alone.
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        const std::size_t len = stop - start;
        // A single trailing dot (a fully qualified name) is allowed.
        if (len == 0) return end == std::string::npos && start == text.size() && start > 0;
        if (len > 63 || text[start] == '-' || text[stop - 1] == '-') return false;
        for (std::size_t i = start; i < stop; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // isalnum needs an unsigned value and may accept more letters in some locales; the
            // 0x80 bound keeps names to ASCII. Underscores are refused too.
            if (!(std::isalnum(c) && c < 0x80) && c != '-') return false;
        }
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace zuno::tcp
