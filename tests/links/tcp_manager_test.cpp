/*
 * Follows single TCP links from connect to close against scripted peers on the loopback address. A
 * rig joins a recording app to a running I/O thread, and the manager built from it reports through
 * events that the tests filter by owner window. Calls such as connect and write return or throw on
 * the calling thread, whereas received bytes and remote closes turn up later and have to be
 * awaited before they are checked. Short limits and injected resolvers make slow failures quick
 * and let a test hold a connect at a chosen point.
 */
#include "links/tcp/tcp_manager.h"

#include "base/command_error.h"
#include "links/link_test_support.h"
#include "links/loopback_tcp_peer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <thread>

namespace zuno {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The link I/O thread the connection state would give the manager.
class IoThread {
public:
    // The work guard keeps run() from returning while there is nothing to do yet. Without it the
    // thread could end before the first link is opened.
    IoThread() : guard_(boost::asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    ~IoThread() {
        guard_.reset();
        // Releasing the guard alone would let run() go on until pending operations finish, so
        // stop() ends it at once. The join must follow before the members go, since destroying a
        // joinable std::thread terminates the program.
        io_.stop();
        thread_.join();
    }
    boost::asio::io_context& io() { return io_; }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    // Declared last because the thread uses io_ as soon as it starts, so the context and the guard
    // must already be built.
    std::thread thread_;
};

// Limits short enough for a test run. Tests that need another bound change a single field of the
// copy they get.
TcpTimings quick_timings() {
    TcpTimings t;
    t.connect_limit = 1000ms;
    t.write_limit = 500ms;
    t.old_loop_wait = 500ms;
    t.loop_stop_wait = 300ms;
    return t;
}

// The tests declare the rig ahead of the manager, so the manager is destroyed while the app and
// the I/O thread still exist.
struct TcpRig {
    testing::FakeApp app;
    IoThread io;
    std::string owner = "session-1";

    TcpRig() { app.add_window(owner); }
    std::unique_ptr<TcpManager> manager(TcpTimings timings = quick_timings()) {
        return std::make_unique<TcpManager>(app, io.io(), owner, std::move(timings));
    }
    // Only events addressed to the owner count. One sent to another window would be missing here
    // and fail the checks on size.
    std::vector<Json> events(const std::string& name) const {
        std::vector<Json> out;
        for (const auto& e : app.emitted(name)) {
            if (e.target == owner) out.push_back(e.payload);
        }
        return out;
    }
    // Keeps the order in which the app recorded the events, which the checks for an error ahead of
    // its disconnect rely on.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : app.emitted()) {
            if (e.target == owner) out.push_back(e.event);
        }
        return out;
    }
    // Joins the payloads of the data events in order, so a comparison doesn't depend on how TCP
    // split the stream into reads.
    Bytes received() const {
        Bytes all;
        for (const auto& e : events("connection:data")) {
            for (const auto& b : e["data"]) all.push_back(b.get<std::uint8_t>());
        }
        return all;
    }
};

Bytes pattern(std::size_t n) {
    Bytes b(n);
    // i * 7 alone repeats every 256 bytes, so blocks of 4096 would look alike and a swap would go
    // unnoticed. The i / 251 term shifts them: byte 0 is 0, while byte 4096 is 28672 + 16, which
    // is 16 after the cast.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

TEST(TcpLink, ABurstArrivesInOrderInReadsOfAtMost4096Bytes) {
    TcpRig rig;
    const Bytes burst = pattern(10'000);
    testing::LoopbackTcpPeer peer([&](testing::PeerConnection& c) {
        c.send(burst);
        c.wait_for_close();
    });
    auto tcp = rig.manager();
    tcp->connect("127.0.0.1", peer.port());
    const std::string address = "127.0.0.1:" + std::to_string(peer.port());
    auto connected = rig.events("connection:connected");
    // Checked without waiting, so the connected event must be out by the time connect() returns.
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0], (Json{{"deviceId", address}, {"type", "wifi"}, {"owner", rig.owner}}));
    EXPECT_TRUE(tcp->is_live());
    EXPECT_EQ(tcp->handle(), address);

    ASSERT_TRUE(testing::wait_until([&] { return rig.received().size() >= burst.size(); }));
    auto data = rig.events("connection:data");
    // 10000 bytes in reads of at most 4096 need three or more: 4096 + 4096 leaves 1808. TCP may
    // split them further, hence no exact count.
    EXPECT_GE(data.size(), 3u);
    for (const auto& e : data) {
        EXPECT_LE(e["data"].size(), kTcpReceiveBuffer);
        EXPECT_EQ(e["type"], "wifi");
        EXPECT_EQ(e["owner"], rig.owner);
    }
    EXPECT_EQ(rig.received(), burst);
    // The peer sends as soon as its script starts, yet the data must not overtake the connected
    // event.
    EXPECT_EQ(rig.names().front(), "connection:connected");
}

TEST(TcpLink, TheReceiveLogMasksThePinOfAFrame) {
    testing::LogCapture log("app_lib::tcp_manager");
    TcpRig rig;
    // SET BlePIN "123456", as the amplifier would echo it.
    const Bytes pin = {0xAA, 0x55, 0x01, 0xE4, 0x0C, 0x01, 0x00, 0x07, 0x01, '1', '2', '3', '4', '5', '6', 0xBE, 0xEF};
    testing::LoopbackTcpPeer peer([&](testing::PeerConnection& c) {
        c.send(pin);
        c.wait_for_close();
    });
    auto tcp = rig.manager();
    tcp->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(testing::wait_until([&] { return rig.received().size() >= pin.size(); }));
    // The log line is awaited separately from the data event, so the check doesn't depend on which
    // of the two comes first.
    ASSERT_TRUE(testing::wait_until([&] { return log.count_containing("TCP RX:") >= 1; }));
    // The first eight of the 17 bytes appear in decimal and the other nine as **. The count of one
    // also expects the frame to come in as a single read.
    EXPECT_EQ(
        log.count_containing("TCP RX: 17 bytes, first=[170, 85, 1, 228, 12, 1, 0, 7, **, **, **, **, **, **, **, **]"),
        1u);
    // 49, 50, 51 are the decimal codes of the characters 1, 2, 3, so no captured line may show the
    // start of the digits in the log's own number format.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("49, 50, 51"), std::string::npos) << line;
    EXPECT_EQ(rig.received(), pin) << "the front end still gets every byte";
}

TEST(TcpLink, WritesReachThePeerAndAnEmptyWriteSendsNothing) {
    TcpRig rig;
    std::promise<Bytes> got;
    // Six bytes are the two writes of three. Anything sent for the empty write would shift them
    // and break the comparison below.
    testing::LoopbackTcpPeer peer([&](testing::PeerConnection& c) { got.set_value(c.receive(2s, 6)); });
    auto tcp = rig.manager();
    // Writing before any connect throws, with the same text as writing after the link has closed.
    EXPECT_EQ(testing::command_error_of([&] { tcp->write({1}); }), "Not connected to any device");
    tcp->connect("127.0.0.1", peer.port());
    tcp->write({});
    tcp->write({0xA5, 0x5A, 0x03});
    tcp->write({0x00, 0x27, 0x27});
    EXPECT_EQ(got.get_future().get(), (Bytes{0xA5, 0x5A, 0x03, 0x00, 0x27, 0x27}));
}

TEST(TcpLink, APeerCloseGivesExactlyOneDisconnectedAndNoError) {
    TcpRig rig;
    testing::LoopbackTcpPeer peer([](testing::PeerConnection& c) {
        c.send({1, 2, 3});
        c.close();
    });
    auto tcp = rig.manager();
    tcp->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(rig.app.wait_for("connection:disconnected", 1, 5s));
    // A second event is given 200 ms to turn up and must not. This is what makes "exactly one" a
    // check on late duplicates too.
    EXPECT_FALSE(rig.app.wait_for("connection:disconnected", 2, 200ms));
    EXPECT_TRUE(rig.events("connection:error").empty());
    EXPECT_EQ(rig.events("connection:disconnected")[0], (Json{{"type", "wifi"}, {"owner", rig.owner}}));
    // Bytes sent just before the close still have to be delivered and must not be lost with the
    // link.
    EXPECT_EQ(rig.received(), (Bytes{1, 2, 3}));
    EXPECT_FALSE(tcp->is_live());
    EXPECT_EQ(tcp->handle(), std::nullopt);
    EXPECT_EQ(testing::command_error_of([&] { tcp->write({1}); }), "Not connected to any device");
}

TEST(TcpLink, AResetIsAReadErrorThenADisconnect) {
    TcpRig rig;
    testing::LoopbackTcpPeer peer([](testing::PeerConnection& c) {
        // The peer resets only after the byte has reached it. By then connect() has returned, so
        // the reset strikes an open link and not the attempt to open one.
        c.receive(5s, 1);
        c.reset();
    });
    auto tcp = rig.manager();
    tcp->connect("127.0.0.1", peer.port());
    tcp->write({1});
    ASSERT_TRUE(rig.app.wait_for("connection:disconnected", 1, 5s));
    EXPECT_FALSE(rig.app.wait_for("connection:disconnected", 2, 100ms));
    // The order matters: the error comes first and gives the reason, then the disconnect ends the
    // link. An orderly close by the peer gives no error event at all.
    EXPECT_EQ(rig.names(),
              (std::vector<std::string>{"connection:connected", "connection:error", "connection:disconnected"}));
    EXPECT_EQ(rig.events("connection:error")[0],
              (Json{{"error", "TCP read error: Connection reset by peer"}, {"type", "wifi"}, {"owner", rig.owner}}));
    EXPECT_FALSE(tcp->is_live());
}

TEST(TcpLink, RefusedAndUnresolvableHostsFailWithTheirReasons) {
    TcpRig rig;
    auto tcp = rig.manager();
    const auto closed = testing::closed_loopback_port();
    EXPECT_EQ(testing::command_error_of([&] { tcp->connect("127.0.0.1", closed); }),
              "Failed to connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused");
    // A failed attempt uses up a generation as well, so the number counts attempts and not open
    // links.
    EXPECT_EQ(tcp->generation(), 1u);

    // The lookup is the test's: names never go to a name server from here.
    TcpTimings failing = quick_timings();
    failing.resolver = [](const std::string&, std::uint16_t, tcp::Clock::time_point) {
        tcp::Resolved r;
        // With an error set and no addresses, the resolver's text goes into the message as it
        // stands, behind the host and port.
        r.error = "Name or service not known";
        return r;
    };
    EXPECT_EQ(testing::command_error_of([&] { rig.manager(failing)->connect("x.invalid", 1); }),
              "Failed to connect to x.invalid:1: Name or service not known");
    TcpTimings empty = quick_timings();
    // A result with neither addresses nor an error is a case of its own, and the message must
    // still give a reason.
    empty.resolver = [](const std::string&, std::uint16_t, tcp::Clock::time_point) { return tcp::Resolved{}; };
    EXPECT_EQ(testing::command_error_of([&] { rig.manager(empty)->connect("nowhere", 1); }),
              "Failed to connect to nowhere:1: could not resolve to any address");
    // A lookup that hangs is cut off at the connection limit.
    TcpTimings hanging = quick_timings();
    hanging.connect_limit = 200ms;
    hanging.resolver = [](const std::string& host, std::uint16_t port, tcp::Clock::time_point deadline) {
        // The resolver gets the deadline that follows from connect_limit and is expected to give
        // up by then. This one uses up the whole limit and then reports the timeout itself.
        std::this_thread::sleep_until(deadline);
        tcp::Resolved r;
        r.error = "Connection timed out";
        r.timed_out = true;
        return r;
    };
    EXPECT_EQ(testing::command_error_of([&] { rig.manager(hanging)->connect("slow.example", 1); }),
              "Failed to connect to slow.example:1: Connection timed out");
    // None of the failures may reach the window as an event; the thrown error is the only report.
    // The temporary managers are gone by now, so their destruction was silent too.
    EXPECT_TRUE(rig.names().empty());
}

TEST(TcpLink, ANameTriesTheResolvedAddressesInOrder) {
    TcpRig rig;
    testing::LoopbackTcpPeer peer([](testing::PeerConnection& c) { c.wait_for_close(); });
    // "localhost" comes from the hosts file; where it gives ::1 first, that
    // address refuses (the peer listens on 127.0.0.1 only) and the next one wins.
    auto tcp = rig.manager();
    tcp->connect("localhost", peer.port());
    // The handle keeps the host as the caller gave it and not the numeric address that was reached
    // in the end.
    EXPECT_EQ(tcp->handle(), "localhost:" + std::to_string(peer.port()));
    EXPECT_TRUE(testing::wait_until([&] { return peer.connections() == 1; }));
}

TEST(TcpLink, LoopbackOnlyModeSkipsEveryOtherAddressBeforeAnyPacket) {
    testing::LoopbackTcpPeer peer([](testing::PeerConnection& c) { c.wait_for_close(); });
    // Builds a resolved IPv4 address by hand, with no lookup. The port goes in as network byte
    // order, as sockaddr_in requires.
    auto v4 = [](const char* text, std::uint16_t port) {
        tcp::Resolved::Address a;
        auto* sin = reinterpret_cast<sockaddr_in*>(&a.storage);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        ::inet_pton(AF_INET, text, &sin->sin_addr);
        a.length = sizeof(sockaddr_in);
        return a;
    };
    // The amplifier's default address first, then the loopback peer.
    const auto both = [&](const std::string&, std::uint16_t, tcp::Clock::time_point) {
        tcp::Resolved r;
        r.addresses = {v4("10.10.10.254", peer.port()), v4("127.0.0.1", peer.port())};
        return r;
    };
    const auto outside = [&](const std::string&, std::uint16_t, tcp::Clock::time_point) {
        tcp::Resolved r;
        r.addresses = {v4("10.10.10.254", 3333)};
        return r;
    };
    // The last argument turns on loopback-only mode. The first address is passed over without
    // ending the dial, so the second one connects and no failure is left behind.
    auto d = tcp::dial("amp", peer.port(), tcp::Clock::now() + 2s, both, true);
    EXPECT_FALSE(d.failure.has_value());
    EXPECT_TRUE(testing::wait_until([&] { return peer.connections() == 1; }));
    // With every address ruled out there is nothing left to try, and the failure names the
    // restriction instead of a network error.
    auto refused = tcp::dial("amp", 3333, tcp::Clock::now() + 2s, outside, true);
    ASSERT_TRUE(refused.failure.has_value());
    EXPECT_EQ(refused.failure->text, "only loopback addresses may be reached in this run");

    const struct {
        const char* host;
        bool loopback;
    } hosts[] = {{"127.0.0.1", true},     {"127.4.5.6", true},  {"::1", true},          {"localhost", true},
                 {"10.10.10.254", false}, {"128.0.0.1", false}, {"example.com", false}, {"::ffff:10.0.0.1", false}};
    for (const auto& h : hosts) EXPECT_EQ(tcp::is_loopback_host(h.host), h.loopback) << h.host;
}

TEST(TcpLink, AConnectionThatHangsIsCutOffAtTheLimit) {
    TcpRig rig;
    // A listener whose accept queue is full drops further connection requests.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, so the kernel picks a free one, and getsockname reads it back
    // for the dials below.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::uint16_t port = ntohs(addr.sin_port);
    std::vector<tcp::Fd> fillers;
    // Each dial that succeeds takes a place in the accept queue, and its descriptor is kept so
    // that the place stays taken. The first failure ends the loop, as the queue then takes no
    // more.
    for (int i = 0; i < 4; ++i) {
        auto d = tcp::dial("127.0.0.1", port, tcp::Clock::now() + 100ms);
        if (d.failure) break;
        fillers.push_back(std::move(d.fd));
    }
    TcpTimings t = quick_timings();
    t.connect_limit = 300ms;
    auto tcp = rig.manager(t);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(testing::command_error_of([&] { tcp->connect("127.0.0.1", port); }),
              "Failed to connect to 127.0.0.1:" + std::to_string(port) + ": Connection timed out");
    // The bound is much wider than the 300 ms limit, so a busy machine doesn't fail the test, but
    // an attempt without a cut-off would.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ::close(fd);
}

TEST(TcpLink, AStalledPeerHitsTheWriteBoundAndTheLinkCloses) {
    TcpRig rig;
    testing::LoopbackTcpPeer peer([](testing::PeerConnection& c) { c.stall(); }, 4096);
    TcpTimings t = quick_timings();
    t.write_limit = 300ms;
    auto tcp = rig.manager(t);
    tcp->connect("127.0.0.1", peer.port());
    // 32 MiB is meant to be far more than the socket buffers take, so the write has to wait for a
    // peer that doesn't read.
    const Bytes big(32 * 1024 * 1024, 0x55);
    EXPECT_EQ(testing::command_error_of([&] { tcp->write(big); }), "Failed to write to TCP socket: write timed out");
    EXPECT_FALSE(tcp->is_live());
    // Checked right after the throw without waiting: the write that timed out closes the link
    // itself and has sent both events by the time it returns.
    EXPECT_EQ(rig.names(),
              (std::vector<std::string>{"connection:connected", "connection:error", "connection:disconnected"}));
    // The event and the thrown error word the same timeout differently, so a change to one text
    // doesn't carry over to the other.
    EXPECT_EQ(rig.events("connection:error")[0]["error"], "Write timed out");
    peer.stop();
}

TEST(TcpLink, AStalledWriteNeverHoldsUpDisconnect) {
    TcpRig rig;
    testing::LoopbackTcpPeer peer([](testing::PeerConnection& c) { c.stall(); }, 4096);
    TcpTimings t = quick_timings();
    t.write_limit = 60s;  // far beyond the test: only the disconnect can end the write
    auto tcp = rig.manager(t);
    tcp->connect("127.0.0.1", peer.port());
    auto writing = std::async(
        std::launch::async, [&] { return testing::command_error_of([&] { tcp->write(Bytes(32 * 1024 * 1024, 1)); }); });
    // A write still unfinished after 200 ms is taken as blocked. Without this check the disconnect
    // might run after the write and prove nothing.
    ASSERT_EQ(writing.wait_for(200ms), std::future_status::timeout);  // stalled
    // Runs on a thread of its own so that the wait for it can be bounded. A disconnect that waited
    // for the write to finish would take up to the 60 s write limit and miss the 10 s allowed.
    auto disconnecting = std::async(std::launch::async, [&] { tcp->disconnect(); });
    ASSERT_EQ(disconnecting.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    // Only the start of the message is fixed, since the reason depends on how the closing socket
    // ends the blocked write.
    EXPECT_EQ(writing.get().rfind("Failed to write to TCP socket: ", 0), 0u);
    // The failing write and the disconnect both end the same link, yet the window must hear of it
    // once.
    EXPECT_EQ(rig.events("connection:disconnected").size(), 1u);
    peer.stop();
}

TEST(TcpLink, AConnectWhileConnectedIsRefusedAndLeavesTheLinkAlone) {
    TcpRig rig;
    std::promise<void> second_message;
    testing::LoopbackTcpPeer peer([&](testing::PeerConnection& c) {
        // The peer answers only after it has received a byte. Getting 42 back therefore shows that
        // the first link still works in both directions after the refused connect.
        c.receive(5s, 1);
        c.send({42});
        c.wait_for_close();
    });
    auto tcp = rig.manager();
    tcp->connect("127.0.0.1", peer.port());
    EXPECT_EQ(testing::command_error_of([&] { tcp->connect("127.0.0.1", peer.port()); }),
              "Already connected to a device");
    EXPECT_TRUE(tcp->is_live());
    tcp->write({1});
    ASSERT_TRUE(testing::wait_until([&] { return rig.received() == Bytes{42}; }));
    // The refused call must not have opened a socket to the peer, not even briefly.
    EXPECT_EQ(peer.connections(), 1);
}

TEST(TcpLink, TwoConnectsAtOnceCannotBothOpen) {
    TcpRig rig;
    testing::LoopbackTcpPeer peer([](testing::PeerConnection& c) { c.wait_for_close(); });
    std::promise<void> entered;
    std::promise<void> go;
    // The resolver is stored as a copyable callable, and a plain std::future can't be copied, so
    // the lambda captures a shared one.
    auto go_future = go.get_future().share();
    TcpTimings t = quick_timings();
    t.connect_limit = 5s;
    t.resolver = [&, go_future](const std::string& host, std::uint16_t port, tcp::Clock::time_point deadline) {
        // A promise can be set only once, so a second connect that got as far as the lookup would
        // throw here and not give the expected refusal.
        entered.set_value();
        go_future.wait();
        return tcp::system_resolve(host, port, deadline);
    };
    auto tcp = rig.manager(t);
    auto first = std::async(std::launch::async,
                            [&] { return testing::command_error_of([&] { tcp->connect("127.0.0.1", peer.port()); }); });
    entered.get_future().wait();
    // The first connect is still held in its lookup and has no socket yet. The refusal must
    // therefore rest on the attempt under way and not on an open link.
    EXPECT_EQ(testing::command_error_of([&] { tcp->connect("127.0.0.1", peer.port()); }),
              "Already connected to a device");
    go.set_value();
    // "(no error)" is what the helper returns when the call throws nothing, so the first connect
    // went through.
    EXPECT_EQ(first.get(), "(no error)");
    EXPECT_TRUE(testing::wait_until([&] { return peer.connections() == 1; }));
    // Leaves time for a stray second connection to reach the peer before the count is checked
    // again.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(rig.events("connection:connected").size(), 1u);
}

TEST(TcpLink, AReconnectGetsNoEventOfTheOldLink) {
    TcpRig rig;
    // Makes a script that sends 400 chunks of 64 bytes with a pause of at least 1 ms after each.
    // That lasts 400 ms or more, so the first peer is normally still sending when the link is
    // dropped.
    auto chatter = [](std::uint8_t fill) {
        return [fill](testing::PeerConnection& c) {
            for (int i = 0; i < 400; ++i) {
                c.send(Bytes(64, fill));
                std::this_thread::sleep_for(1ms);
            }
            c.wait_for_close();
        };
    };
    testing::LoopbackTcpPeer first(chatter('A'));
    testing::LoopbackTcpPeer second(chatter('B'));
    auto tcp = rig.manager();
    tcp->connect("127.0.0.1", first.port());
    ASSERT_TRUE(testing::wait_until([&] { return rig.events("connection:data").size() >= 3; }));
    tcp->disconnect();
    // The reconnect follows at once, while bytes of the old link may still be on their way, which
    // is where a late event would slip in.
    tcp->connect("127.0.0.1", second.port());
    EXPECT_EQ(tcp->generation(), 2u);
    // received() adds up the bytes of both links, so the target of 23 chunks, 1472 bytes, includes
    // what the first peer sent.
    ASSERT_TRUE(testing::wait_until([&] { return rig.received().size() >= 64 * 20 + 64 * 3; }));
    tcp->disconnect();

    // After the second connected event only the second peer's bytes arrive,
    // and each close gave exactly one disconnected event.
    bool after_reconnect = false;
    int connected = 0;
    for (const auto& e : rig.app.emitted()) {
        if (e.target != rig.owner) continue;
        // The && keeps the counter from moving on other events. The flag turns on at the second
        // connected event, and from there on each data byte must be the second peer's.
        if (e.event == "connection:connected" && ++connected == 2) after_reconnect = true;
        if (e.event == "connection:data" && after_reconnect) {
            for (const auto& b : e.payload["data"]) ASSERT_EQ(b.get<int>(), 'B');
        }
    }
    EXPECT_EQ(connected, 2);
    EXPECT_EQ(rig.events("connection:disconnected").size(), 2u);
    EXPECT_TRUE(rig.events("connection:error").empty());
}

TEST(TcpLink, DisconnectWithoutALinkStillAnnouncesIt) {
    TcpRig rig;
    auto tcp = rig.manager();
    tcp->disconnect();
    // With nothing to close the call still succeeds and sends the event, so a window that asks for
    // a disconnect gets its answer either way.
    EXPECT_EQ(rig.names(), std::vector<std::string>{"connection:disconnected"});
}

TEST(TcpLink, DroppingTheManagerClosesTheStreamQuietly) {
    TcpRig rig;
    std::promise<Bytes> rest;
    // No byte count is given, so the receive goes on until the link closes or 5 s pass. An empty
    // result means nothing was sent before the close.
    testing::LoopbackTcpPeer peer([&](testing::PeerConnection& c) { rest.set_value(c.receive(5s)); });
    auto tcp = rig.manager();
    tcp->connect("127.0.0.1", peer.port());
    // Destroying the manager must close the socket but, unlike disconnect(), send no event.
    tcp.reset();
    auto f = rest.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);  // the peer saw the close
    EXPECT_TRUE(f.get().empty());
    // Gives a late disconnected event the chance to show up before the names are compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.names(), std::vector<std::string>{"connection:connected"});
}

}  // namespace
}  // namespace zuno
