/*
 * Lets a simulated HID device, reached over a Unix stream socket, stand in for a USB one. Messages
 * in both directions carry a type byte, a two-byte length and a body. The backend opens a short
 * connection to ask for the device's description, and a separate one for each opened device, over
 * which reports then travel. Failures surface as HidError, except that a failed connection during
 * enumeration means an empty device list.
 */
#include "app/e2e/hid_socket_backend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>

namespace zuno {

namespace {

using Clock = std::chrono::steady_clock;

// How long one message may take to arrive once its first byte is there, and
// how long the simulator may take to describe itself.
constexpr auto kMessageLimit = std::chrono::seconds(5);

// Call it before anything else can overwrite errno.
std::string errno_text() { return std::strerror(errno); }

// Sole owner of a descriptor. Copying is disabled because two owners would close the same number
// twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

std::unique_ptr<Socket> connect_to(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) throw HidError("socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Owned before the checks, so a failed connect closes the descriptor while the exception
    // unwinds.
    auto socket = std::make_unique<Socket>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket->fd() < 0) throw HidError(errno_text());
    if (::connect(socket->fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw HidError(errno_text());
    }
    return socket;
}

// Waits for the socket to be readable until `deadline`; false when it is not.
bool readable(int fd, Clock::time_point deadline) {
    for (;;) {
        // Recomputed each round so that an interrupted poll does not extend the wait. A deadline
        // already past becomes 0, which still notices data that has arrived.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        // A hang-up also ends the wait here; the recv that follows reports it as 0 bytes.
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) throw HidError(errno_text());
    }
}

// A stream keeps no message boundaries, so one recv may return part of a message. The loop
// collects exactly n bytes, all under the same deadline.
void read_exactly(int fd, std::uint8_t* out, std::size_t n, Clock::time_point deadline) {
    std::size_t got = 0;
    while (got < n) {
        if (!readable(fd, deadline)) throw HidError("the simulated device stopped in the middle of a message");
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r == 0) throw HidError("the simulated device is gone");
        if (r < 0) {
            if (errno == EINTR) continue;
            throw HidError(errno_text());
        }
        got += static_cast<std::size_t>(r);
    }
}

void send_message(int fd, char type, std::span<const std::uint8_t> body) {
    if (body.size() > 0xffff) throw HidError("message too long");
    // The length goes high byte first: a body of 300 bytes is sent as 1, 44.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(body.size() >> 8),
                                    static_cast<std::uint8_t>(body.size() & 0xff)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by
        // default end the process. A short send is continued by the loop.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw HidError(errno_text());
        }
        sent += static_cast<std::size_t>(n);
    }
}

struct Message {
    char type = 0;
    std::vector<std::uint8_t> body;
};

// The next message, or nothing when none starts before `first_byte_by`.
std::optional<Message> receive(int fd, Clock::time_point first_byte_by) {
    if (!readable(fd, first_byte_by)) return std::nullopt;
    std::array<std::uint8_t, 3> head{};
    // A fresh limit, separate from the caller's: a read with a short timeout could otherwise give
    // up halfway through a message and leave the stream out of step.
    const auto deadline = Clock::now() + kMessageLimit;
    read_exactly(fd, head.data(), head.size(), deadline);
    Message m{static_cast<char>(head[0]), std::vector<std::uint8_t>((head[1] << 8) | head[2])};
    read_exactly(fd, m.body.data(), m.body.size(), deadline);
    return m;
}

// A vendor or product id of the description: 1 to 4 hex digits, nothing else.
std::uint16_t hex_id(const std::string& text) {
    std::uint16_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    // The end check refuses trailing characters, so "12g" fails although from_chars reads 12 from
    // it.
    if (text.empty() || text.size() > 4 || error != std::errc() || end != text.data() + text.size())
        throw HidError("bad id in the device description");
    return v;
}

class SocketHidDevice final : public HidDevice {
public:
    explicit SocketHidDevice(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
    void set_blocking() override {}
    std::size_t write(std::span<const std::uint8_t> report) override {
        send_message(socket_->fd(), 'W', report);
        return report.size();
    }
    std::size_t read(std::span<std::uint8_t> buffer, int timeout_ms) override {
        // A negative timeout counts as 0, so the read returns at once when nothing is waiting.
        auto m = receive(socket_->fd(), Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0)));
        if (!m) return 0;
        if (m->type != 'R') throw HidError("unexpected message from the simulated device");
        // The message has been taken whole from the socket, so whatever exceeds the buffer is
        // dropped and does not appear in the next read.
        const std::size_t n = std::min(buffer.size(), m->body.size());
        std::copy_n(m->body.begin(), n, buffer.begin());
        return n;
    }

private:
    std::unique_ptr<Socket> socket_;
};

class SocketHidBackend final : public HidBackend {
public:
    explicit SocketHidBackend(std::string path) : path_(std::move(path)) {}
    void init() override {}
    // The requested ids are ignored: the simulator's one device is listed with the ids it reports.
    // The connection closes on return.
    std::vector<HidDeviceEntry> enumerate(std::uint16_t, std::uint16_t) override {
        std::unique_ptr<Socket> socket;
        try {
            socket = connect_to(path_);
        } catch (const HidError&) {
            return {};  // no simulator running: no device plugged in
        }
        send_message(socket->fd(), 'E', {});
        auto m = receive(socket->fd(), Clock::now() + kMessageLimit);
        if (!m || m->type != 'D') throw HidError("the simulated device did not describe itself");
        // vendor:product:manufacturer:product name
        const std::string text(m->body.begin(), m->body.end());
        std::array<std::string, 4> parts;
        std::size_t at = 0;
        // Splits at the first three colons only, so the product name may contain more:
        // "12ab:0001:Maker:Name:2" yields the product "Name:2".
        for (std::size_t i = 0; i < 3; ++i) {
            const auto colon = text.find(':', at);
            if (colon == std::string::npos) throw HidError("bad device description");
            parts[i] = text.substr(at, colon - at);
            at = colon + 1;
        }
        parts[3] = text.substr(at);
        HidDeviceEntry entry;
        // The socket path doubles as the device path, which open() compares before connecting.
        entry.path = path_;
        entry.vendor_id = hex_id(parts[0]);
        entry.product_id = hex_id(parts[1]);
        entry.manufacturer = parts[2];
        entry.product = parts[3];
        entry.interface_number = 0;
        return {entry};
    }
    std::unique_ptr<HidDevice> open(const std::string& path) override {
        if (path != path_) throw HidError("no such device");
        return std::make_unique<SocketHidDevice>(connect_to(path_));
    }

private:
    std::string path_;
};

}  // namespace

// Nothing connects yet, so the simulator may start later, before the first enumeration or open.
std::shared_ptr<HidBackend> make_socket_hid_backend(std::string socket_path) {
    return std::make_shared<SocketHidBackend>(std::move(socket_path));
}

}  // namespace zuno
