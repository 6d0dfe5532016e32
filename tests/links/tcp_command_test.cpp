// The TCP link as a window uses it: through the connection state's commands.
#include "links/connection_test_support.h"
#include "links/fake_hid_backend.h"
#include "links/hid/hid_quella_state.h"
#include "links/loopback_tcp_peer.h"
#include "shell/window_release.h"
#include "support/composition.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

struct TcpCommandRig {
    testing::TempDir dir;
    // The harness settings lie under dir, so dir has to be declared first. Members are destroyed
    // in reverse order, which also keeps the directory in place until the harness is gone.
    testing::Harness h{testing::ConnectionOptions{testing::test_serial_config(dir.path() / "lab")}};
    std::string win = "session-1";

    TcpCommandRig() { h.app.add_window(win); }
    Json connect(std::uint16_t port) { return Json{{"host", "127.0.0.1"}, {"port", port}}; }
};

TEST(TcpCommand, ConnectWriteListAndDisconnectThroughTheConnectionState) {
    TcpCommandRig rig;
    std::promise<Bytes> got;
    testing::LoopbackTcpPeer peer([&](testing::PeerConnection& c) {
        // The promise carries the bytes out of the peer's script, and the get() further down
        // blocks until three of them have come in.
        got.set_value(c.receive(5s, 3));
        c.send({9, 8, 7});
        // Holding the peer's end open makes the later disconnect command the thing that ends the
        // link. A peer that returned early could close first and upset the checks in between.
        c.wait_for_close();
    });
    rig.h.ok(rig.win, "connect_tcp", rig.connect(peer.port()));
    EXPECT_EQ(rig.h.ok(rig.win, "get_connection_type"), "wifi");
    EXPECT_EQ(rig.h.ok(rig.win, "is_connected"), true);
    const std::string address = "127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(rig.h.ok(rig.win, "list_connections"),
              Json::parse(R"([{"owner":"session-1","kind":"wifi","handle":")" + address + R"("}])"));

    rig.h.ok(rig.win, "write_data", {{"data", Bytes{1, 2, 3}}});
    EXPECT_EQ(got.get_future().get(), (Bytes{1, 2, 3}));
    // The peer's answer arrives on its own schedule, so the event is polled for. The ASSERT also
    // guards the [0] on the next line against an empty list.
    ASSERT_TRUE(testing::eventually([&] { return !rig.h.events(rig.win, "connection:data").empty(); }));
    EXPECT_EQ(rig.h.events(rig.win, "connection:data")[0]["data"], Json({9, 8, 7}));

    // A second connect while the link lives is refused by the window's guard.
    EXPECT_EQ(rig.h.error(rig.win, "connect_tcp", rig.connect(peer.port())),
              "Already connected to a wifi device. Disconnect first.");

    rig.h.ok(rig.win, "disconnect");
    EXPECT_EQ(rig.h.events(rig.win, "connection:disconnected").size(), 1u);
    EXPECT_EQ(rig.h.ok(rig.win, "is_connected"), false);
    EXPECT_EQ(rig.h.ok(rig.win, "list_connections"), Json::array());
    // Events went to the owner only.
    EXPECT_TRUE(rig.h.events("main", "connection:connected").empty());
}

TEST(TcpCommand, ThePortMustFitSixteenBits) {
    TcpCommandRig rig;
    // 65536 is the first value past the range. Cut to sixteen bits, these would turn into usable
    // ports: 70000 into 4464, -1 into 65535 and 65536 into 0.
    for (Json port : {Json(70000), Json(-1), Json(65536)}) {
        // The arguments are written out here because rig.connect() takes a std::uint16_t, which
        // would narrow the bad value before the command saw it.
        auto error = rig.h.error(rig.win, "connect_tcp", {{"host", "127.0.0.1"}, {"port", port}});
        // rfind with position 0 is a prefix test, so the reason after the colon is left open.
        EXPECT_EQ(error.rfind("invalid argument port for command connect_tcp: ", 0), 0u) << error;
    }
    EXPECT_TRUE(rig.h.event_names(rig.win).empty());
}

TEST(TcpCommand, AFailedConnectRecordsNothing) {
    TcpCommandRig rig;
    const auto closed = testing::closed_loopback_port();
    EXPECT_EQ(rig.h.error(rig.win, "connect_tcp", rig.connect(closed)),
              "Failed to connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused");
    EXPECT_TRUE(rig.h.ok(rig.win, "get_connection_type").is_null());
}

TEST(TcpCommand, APeerCloseLeavesAStaleRecordThatTheNextConnectClears) {
    TcpCommandRig rig;
    testing::LoopbackTcpPeer closing([](testing::PeerConnection& c) { c.close(); });
    testing::LoopbackTcpPeer staying([](testing::PeerConnection& c) { c.wait_for_close(); });
    rig.h.ok(rig.win, "connect_tcp", rig.connect(closing.port()));
    // The close comes from the peer's side at a time of its own, so is_connected is asked only
    // after the event is in.
    ASSERT_TRUE(testing::eventually([&] { return rig.h.events(rig.win, "connection:disconnected").size() == 1; }));
    EXPECT_EQ(rig.h.ok(rig.win, "is_connected"), false);
    // No disconnect command comes in between. The dead link must not trip the guard that refuses a
    // second connect while a link lives.
    rig.h.ok(rig.win, "connect_tcp", rig.connect(staying.port()));
    EXPECT_EQ(rig.h.ok(rig.win, "is_connected"), true);
}

TEST(TcpCommand, ADestroyedWindowsLinkIsClosed) {
    TcpCommandRig rig;
    std::promise<void> closed;
    testing::LoopbackTcpPeer peer([&](testing::PeerConnection& c) {
        // The wait here is far longer than the 5 s allowed below, so a promise fulfilled in time
        // means a real close and not this wait running out.
        c.wait_for_close(30s);
        closed.set_value();
    });
    rig.h.ok(rig.win, "connect_tcp", rig.connect(peer.port()));
    // The reference is taken while the window still exists, because the release step needs it
    // after the removal.
    const WindowRef ref = *rig.h.app.window_ref(rig.win);
    rig.h.app.remove_window(rig.win);
    for (const auto& step : testing::all_release_steps()) {
        // Only the one step is run, picked by both order and name. If neither matched, nothing
        // would run here and the wait below would decide the test.
        if (step.order == ReleaseOrder::Links && step.name == "device links") step.run(rig.h.app, ref);
    }
    EXPECT_EQ(closed.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(rig.h.state->has_entry(rig.win));
}

TEST(TcpCommand, OpenHidDevicesAreListedAsConnections) {
    TcpCommandRig rig;
    auto backend = std::make_shared<testing::FakeHidBackend>();
    backend->add("/dev/hidraw4");
    auto hid = std::make_shared<QuellaHidState>(backend);
    rig.h.app.states().manage(hid);
    hid->open(*rig.h.app.window_ref(rig.win), "/dev/hidraw4");
    // The question comes from "main" while session-1 holds the device, so the list covers other
    // windows' connections too.
    EXPECT_EQ(rig.h.ok("main", "list_connections"),
              Json::parse(R"([{"owner":"session-1","kind":"hid","handle":"/dev/hidraw4"}])"));
}

}  // namespace
}  // namespace zuno
