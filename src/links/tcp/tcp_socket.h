#pragma once

// Blocking TCP primitives with deadlines, on plain POSIX sockets: name
// resolution, connection, whole writes and single reads, each bounded by a
// deadline so that no caller waits on a peer for ever. The TCP link and the
// Morvik probe share them.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zuno::tcp {

using Clock = std::chrono::steady_clock;

// An owned file descriptor (closed on destruction).
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Why a connection could not be made.
struct DialFailure {
    enum class Kind {
        Unresolved,  // the name lookup failed or gave no address
        TimedOut,    // the deadline passed first
        Refused,     // every address failed; `text` is the last failure
    };
    Kind kind;
    std::string text;
};

// The addresses a name stands for, in the resolver's order, or why there are none.
struct Resolved {
    struct Address {
        sockaddr_storage storage{};
        socklen_t length = 0;
    };
    std::vector<Address> addresses;
    std::optional<std::string> error;
    bool timed_out = false;
};
using Resolver = std::function<Resolved(const std::string& host, std::uint16_t port, Clock::time_point deadline)>;

// The system's resolver (address literals without a lookup); a lookup still
// running at the deadline is left to finish on its own.
Resolved system_resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline);

struct DialResult {
    Fd fd;  // a connected, non-blocking stream socket on success
    std::optional<DialFailure> failure;
};

// With ZUNO_LOOPBACK_ONLY=1 in the environment (the end-to-end tests set it),
// links and probes reach loopback addresses only: any other address is
// refused before a packet is sent, so a test never reaches a real network
// device such as an amplifier's default address.
inline constexpr const char* kLoopbackOnlyVariable = "ZUNO_LOOPBACK_ONLY";
bool loopback_only_from_environment();
bool is_loopback(const sockaddr* address);
// Whether `host` is a loopback address literal or "localhost".
bool is_loopback_host(const std::string& host);

// Resolves host (name lookup allowed) and tries the addresses in the
// resolver's order until one accepts; the whole attempt ends at `deadline`.
// A lookup with no address fails with "could not resolve to any address".
DialResult dial(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                const Resolver& resolver = system_resolve, bool loopback_only = loopback_only_from_environment());

// Switches Nagle's algorithm off; the error text on failure.
std::optional<std::string> set_nodelay(int fd);

struct IoResult {
    enum class Status { Ok, EndOfStream, TimedOut, Failed };
    Status status = Status::Ok;
    std::size_t bytes = 0;
    std::string error;  // with Failed and TimedOut
};

// Writes every byte (as many partial writes as the socket needs) before the
// deadline. A write the socket accepts with zero bytes is a failure; a peer
// that stops reading makes it end TimedOut. An empty span succeeds at once.
IoResult send_all(int fd, std::span<const std::uint8_t> data, Clock::time_point deadline);

// Reads once (up to buffer.size() bytes), waiting at most until the deadline.
IoResult recv_some(int fd, std::span<std::uint8_t> buffer, Clock::time_point deadline);

// Text of a system error number.
std::string error_text(int error_number);

// Whether text is an IPv4 or IPv6 address literal, or a host name made of
// dot-separated labels of letters, digits and hyphens (no label starting or
// ending with a hyphen, at most 253 characters). Nothing else may be put into
// a URL as its host.
bool is_ip_address(const std::string& text);
bool is_host_name(const std::string& text);

}  // namespace zuno::tcp
