#pragma once

// A window's TCP link (the "wifi" link kind): one stream to a Morvik
// amplifier's access point. Every received byte goes to the window as
// `connection:data` events, writes go out whole, and the link closes on
// request, at the peer's close or on a read error. It knows nothing of the
// Morvik protocol.
//
// Every wait is bounded: the connection attempt (name lookup included) and
// each write have a time limit, and closing the link never waits for a
// stalled write — it shuts the socket down, which ends the write at once.

#include "links/connection/connection_state.h"
#include "links/tcp/tcp_socket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio {
class io_context;
}

namespace zuno {

// Time limits of the link; tests scale them and may replace the resolver.
struct TcpTimings {
    std::chrono::milliseconds connect_limit{5000};  // name lookup and connection together
    std::chrono::milliseconds write_limit{5000};    // one write_data call, waiting for earlier ones included
    std::chrono::milliseconds old_loop_wait{3000};  // a connect waiting for the previous read loop
    std::chrono::milliseconds loop_stop_wait{500};  // a disconnect waiting for the read loop
    tcp::Resolver resolver = tcp::system_resolve;
};

inline constexpr std::size_t kTcpReceiveBuffer = 4096;

class TcpManager : public WindowLink {
public:
    // The read loop runs on io, which must outlive the link's last read.
    TcpManager(AppHandle& app, boost::asio::io_context& io, std::string owner, TcpTimings timings = {});
    // Closes the stream quietly (no event).
    ~TcpManager() override;
    TcpManager(const TcpManager&) = delete;
    TcpManager& operator=(const TcpManager&) = delete;

    // Opens the stream, emits `connection:connected` and starts the read
    // loop. Throws CommandError ("Already connected to a device",
    // "Failed to connect to {address}: {reason}").
    void connect(const std::string& host, std::uint16_t port);
    // Writes all bytes within the write limit; throws CommandError ("Not
    // connected to any device", "Failed to write to TCP socket: {reason}").
    void write(const LinkBytes& data) override;
    // Closes the stream, ends the read loop and emits `connection:disconnected`
    // (also when nothing was connected).
    void disconnect();

    bool is_live() const override;
    std::optional<std::string> handle() const override;  // "host:port" while connected
    void close() override { disconnect(); }

    std::uint64_t generation() const;

    // "host:port" ("[v6]:port" for IPv6 literals).
    static std::string address_of(const std::string& host, std::uint16_t port);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace zuno
