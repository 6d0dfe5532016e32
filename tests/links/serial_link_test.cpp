// The serial link against real pseudo-terminals (and a loopback socket where a
// read error is needed), driven through the commands.
#include "links/connection_test_support.h"
#include "links/serial/serial_manager.h"
#include "links/serial/serial_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <cerrno>
#include <fstream>
#include <numeric>

namespace zuno {
namespace {

using namespace testing;

// Joins the payloads of several data events. One send may arrive split over any number of events,
// so tests compare the joined bytes and not the events one by one.
std::vector<std::uint8_t> concat_data(const std::vector<Json>& events) {
    std::vector<std::uint8_t> out;
    for (const auto& e : events) {
        for (const auto& b : e.at("data")) out.push_back(b.get<std::uint8_t>());
    }
    return out;
}

// Runs the commands against a pseudo-terminal: the lab path is a link to the terminal's slave
// side, and the test plays the device through the Pty object. Two windows exist so that ownership
// can be checked.
class SerialLink : public ::testing::Test {
protected:
    void SetUp() override {
        point_link(lab_, pty_.slave_path());
        make_harness(test_serial_config(lab_));
    }
    // The old harness is destroyed first; a plain assignment would build the new one while the old
    // one still held its port. The config is taken by value, so later changes to a test's copy
    // reach only harnesses made afterwards.
    void make_harness(SerialConfig config) {
        harness_.reset();
        harness_ = std::make_unique<Harness>(ConnectionOptions{std::move(config)});
        harness_->app.add_window("session-a");
        harness_->app.add_window("session-b");
    }
    Json connect_args(const std::string& port, std::uint32_t baud = 115200) {
        return Json{{"portName", port}, {"baudRate", baud}};
    }
    Harness& h() { return *harness_; }

    // Order matters: lab_ is built from dir_, and members are destroyed in reverse, so the harness
    // goes before the terminal and directory it uses.
    TempDir dir_;
    std::filesystem::path lab_ = dir_.path() / "zuno-lab-dsp";
    Pty pty_;
    std::unique_ptr<Harness> harness_;
};

TEST_F(SerialLink, EchoesBytesBothWaysThroughTheLabPty) {
    EXPECT_EQ(h().ok("session-a", "connect_serial", connect_args(lab_.string())), Json(nullptr));
    auto connected = h().events("session-a", "connection:connected");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0], (Json{{"deviceId", lab_.string()}, {"owner", "session-a"}, {"type", "serial"}}));

    EXPECT_EQ(h().ok("session-a", "write_data", {{"data", {1, 2, 3, 'h', 'i'}}}), Json(nullptr));
    EXPECT_EQ(pty_.receive(5), (std::vector<std::uint8_t>{1, 2, 3, 'h', 'i'}));

    // 0 and 255 show that the bytes pass as raw data, without being treated as text or signed
    // values.
    pty_.send({9, 8, 7, 0, 255});
    // Data events come from the read side after the command has returned, so the test waits for
    // the full byte count before it compares.
    ASSERT_TRUE(wait_until([&] { return concat_data(h().events("session-a", "connection:data")).size() == 5; }));
    auto data = h().events("session-a", "connection:data");
    EXPECT_EQ(concat_data(data), (std::vector<std::uint8_t>{9, 8, 7, 0, 255}));
    EXPECT_EQ(data[0]["type"], "serial");
    EXPECT_EQ(data[0]["owner"], "session-a");
    // Data goes to the window that owns the link and not to the other one.
    EXPECT_TRUE(h().events("session-b", "connection:data").empty());
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(true));
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("serial"));
}

TEST_F(SerialLink, BurstArrivesInOrderInChunksOfAtMost1024Bytes) {
    h().ok("session-a", "connect_serial", connect_args(lab_.string()));
    std::vector<std::uint8_t> burst(2000);
    // A period of 251 does not divide 1024, so chunks start on different values: byte 0 is 0 and
    // byte 1024 is 20. A lost, repeated or swapped chunk therefore changes the joined data.
    for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<std::uint8_t>(i % 251);
    pty_.send(burst);
    ASSERT_TRUE(wait_until([&] { return concat_data(h().events("session-a", "connection:data")).size() >= 2000; }));
    auto events = h().events("session-a", "connection:data");
    // 2000 bytes cannot fit into one event of at most 1024.
    EXPECT_GE(events.size(), 2u);
    for (const auto& e : events) EXPECT_LE(e["data"].size(), 1024u);
    EXPECT_EQ(concat_data(events), burst);
}

TEST_F(SerialLink, PeerHangUpClosesTheLinkOnce) {
    h().ok("session-a", "connect_serial", connect_args(lab_.string()));
    pty_.hang_up();
    ASSERT_TRUE(wait_until([&] { return h().events("session-a", "connection:disconnected").size() == 1; }));
    // The first close has been seen; the pause gives a wrong second one time to show up in the
    // counts below.
    std::this_thread::sleep_for(100ms);
    // Linux reports a terminal hang-up as the end of the stream or, when the
    // read meets the hang-up half-way, as an I/O error; either way once.
    const auto names = h().event_names("session-a");
    if (names.size() == 3) {
        EXPECT_EQ(names,
                  (std::vector<std::string>{"connection:connected", "connection:error", "connection:disconnected"}));
        EXPECT_EQ(h().events("session-a", "connection:error")[0]["error"], "Read error: Input/output error");
    } else {
        EXPECT_EQ(names, (std::vector<std::string>{"connection:connected", "connection:disconnected"}));
    }
    EXPECT_EQ(h().events("session-a", "connection:disconnected")[0],
              (Json{{"owner", "session-a"}, {"type", "serial"}}));
    // After a loss the window is no longer connected and its entry is gone from the list, but the
    // connection type is still remembered. Only an explicit disconnect clears it, as the
    // disconnect test shows.
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(false));
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("serial"));
    EXPECT_EQ(h().error("session-a", "write_data", {{"data", {1}}}), "Not connected to any device");
    EXPECT_EQ(h().ok("session-a", "list_connections"), Json::array());
}

TEST_F(SerialLink, ReadErrorReportsTheErrorThenClosesOnce) {
    // A loopback socket stands in for the port so the peer can reset it.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 is left in the address, so the system picks a free one; getsockname then reads it
    // back for the client side.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    auto config = test_serial_config(lab_);
    // A path has to be listed before it may be opened, so the made-up name is put into the
    // enumeration.
    config.enumerate = [] { return std::vector<serial::PortRecord>{{"/dev/ttyLOOP0"}}; };
    config.open_port = [addr](const std::string&, std::uint32_t) {
        // The socket is non-blocking, so connect returns before it is done and poll waits up to
        // two seconds for it. The listener's backlog completes the connection without accept,
        // which is why the test can accept after the command has returned.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 2000);
        return fd;
    };
    // A socket has no DTR line, and the real request would fail the connect.
    config.raise_dtr = [](int) {};
    make_harness(config);

    h().ok("session-a", "connect_serial", connect_args("/dev/ttyLOOP0"));
    int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // Lingering for zero seconds makes close send a reset instead of an orderly end. The read then
    // fails with ECONNRESET; an orderly end would count as the end of the stream and give no error
    // event.
    linger reset{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(peer);
    ::close(listener);

    ASSERT_TRUE(wait_until([&] { return h().events("session-a", "connection:disconnected").size() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h().event_names("session-a"),
              (std::vector<std::string>{"connection:connected", "connection:error", "connection:disconnected"}));
    EXPECT_EQ(h().events("session-a", "connection:error")[0],
              (Json{{"error", "Read error: Connection reset by peer"}, {"owner", "session-a"}, {"type", "serial"}}));
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(false));
}

// Sorts the result of one read into four outcomes. Retry keeps the link although no bytes came,
// Ended is a close by the peer, and Failed is a real error. Taking an interrupted or timed-out
// read for a loss would drop a healthy port.
TEST(SerialReadStep, InterruptedAndTimedOutReadsAreRetriedNotTakenForALoss) {
    namespace err = boost::asio::error;
    using Step = SerialReadStep;
    // A default error code means success, so zero bytes with no error is the end of the stream,
    // the same as eof.
    const boost::system::error_code none;
    const struct {
        boost::system::error_code ec;
        std::size_t n;
        Step step;
    } cases[] = {
        {none, 7, Step::Deliver},
        {boost::system::error_code(EAGAIN, boost::system::system_category()), 0, Step::Retry},
        {boost::system::error_code(EWOULDBLOCK, boost::system::system_category()), 0, Step::Retry},
        {boost::system::error_code(EINTR, boost::system::system_category()), 0, Step::Retry},
        {boost::system::error_code(ETIMEDOUT, boost::system::system_category()), 0, Step::Retry},
        {err::eof, 0, Step::Ended},
        {none, 0, Step::Ended},
        {boost::system::error_code(EIO, boost::system::system_category()), 0, Step::Failed},
        {boost::system::error_code(ECONNRESET, boost::system::system_category()), 0, Step::Failed},
        {boost::system::error_code(EBADF, boost::system::system_category()), 0, Step::Failed},
    };
    for (const auto& c : cases) EXPECT_EQ(serial_read_step(c.ec, c.n), c.step) << c.ec.message() << " n=" << c.n;
}

// A null pointer stands for an unset value. Relative paths and paths with control characters fall
// back to the default path and raise no error.
TEST(LabPathSetting, AnAbsolutePathMovesTheLabPortAnythingElseKeepsTheDefault) {
    const struct {
        const char* value;
        std::string path;
    } cases[] = {
        {nullptr, kLabPtyPath},
        {"", kLabPtyPath},
        {"/tmp/zuno-e2e.abc/dravo", "/tmp/zuno-e2e.abc/dravo"},
        {"relative/dravo", kLabPtyPath},
        {"/tmp/line\nbreak", kLabPtyPath},
        {"/tmp/tab\there", kLabPtyPath},
    };
    for (const auto& c : cases) EXPECT_EQ(lab_path_setting(c.value), c.path) << (c.value ? c.value : "(unset)");
}

TEST_F(SerialLink, StalledPeerMakesTheWriteTimeOutAndClosesTheLinkOnce) {
    h().ok("session-a", "connect_serial", connect_args(lab_.string()));
    // The device reads nothing: far more than the terminal buffers hold.
    Json big = Json::array();
    // 262144 bytes, with the mask keeping each value between 0 and 127. A smaller write might fit
    // into the terminal's buffers and succeed although nobody reads.
    for (int i = 0; i < 256 * 1024; ++i) big.push_back(i & 0x7F);
    EXPECT_EQ(h().error("session-a", "write_data", {{"data", big}}), "Write timed out");

    // A timed-out write also ends the link, and the read side may notice that too; the pause would
    // reveal a second error or close event.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h().event_names("session-a"),
              (std::vector<std::string>{"connection:connected", "connection:error", "connection:disconnected"}));
    EXPECT_EQ(h().events("session-a", "connection:error")[0]["error"], "Write timed out");
    // A write timeout is handled as a loss: the type stays, the connection does not.
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("serial"));
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(false));
    // The port was let go: the same window opens it again.
    EXPECT_EQ(h().ok("session-a", "connect_serial", connect_args(lab_.string())), Json(nullptr));
}

// A lost link must not block its own window: connecting again works without a disconnect in
// between.
TEST_F(SerialLink, ReconnectsAfterALossWithoutDisconnect) {
    h().ok("session-a", "connect_serial", connect_args(lab_.string()));
    pty_.hang_up();
    ASSERT_TRUE(wait_until([&] { return h().events("session-a", "connection:disconnected").size() == 1; }));

    // A new terminal takes the place of the dead one behind the same path, so the second connect
    // uses the same port name but reaches another device.
    Pty second;
    point_link(lab_, second.slave_path());
    EXPECT_EQ(h().ok("session-a", "connect_serial", connect_args(lab_.string())), Json(nullptr));
    // Events add up over the whole test: one connect before the loss and one after it.
    EXPECT_EQ(h().events("session-a", "connection:connected").size(), 2u);
    second.send({42});
    ASSERT_TRUE(wait_until([&] { return !h().events("session-a", "connection:data").empty(); }));
    EXPECT_EQ(concat_data(h().events("session-a", "connection:data")), std::vector<std::uint8_t>{42});
}

TEST_F(SerialLink, DisconnectClosesOnceAndTheReadLoopStaysQuiet) {
    h().ok("session-a", "connect_serial", connect_args(lab_.string()));
    EXPECT_EQ(h().ok("session-a", "list_connections"),
              (Json::array({Json{{"handle", lab_.string()}, {"kind", "serial"}, {"owner", "session-a"}}})));
    EXPECT_EQ(h().ok("session-a", "disconnect"), Json(nullptr));
    // Sent after the disconnect, so neither the bytes nor the hang-up may cause an event. The
    // exact list of names below would show a late data, error or second close event.
    pty_.send({1, 2, 3});
    pty_.hang_up();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(h().event_names("session-a"),
              (std::vector<std::string>{"connection:connected", "connection:disconnected"}));
    // An explicit disconnect clears the type, unlike a loss, which leaves it at serial.
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json(nullptr));
    EXPECT_EQ(h().ok("session-a", "list_connections"), Json::array());
}

TEST_F(SerialLink, LabPathIsOpenedWithoutTouchingSpeedOrDtr) {
    // Keep a descriptor of our own to read the line settings back.
    int slave = ::open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    ::tcsetattr(slave, TCSANOW, &tio);

    // A pseudo-terminal has no DTR line: raising it would fail the connect.
    EXPECT_EQ(h().ok("session-a", "connect_serial", connect_args(lab_.string(), 38400)), Json(nullptr));
    ::tcgetattr(slave, &tio);
    // 38400 was requested, yet the speed set beforehand is still there.
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_lflag & ECHO, 0u);  // raw mode nonetheless
    ::close(slave);
}

// The same terminal is now listed as a USB port under its own path, so it takes the ordinary
// route: the speed is set and DTR is raised, unlike on the lab path.
TEST_F(SerialLink, ListedPortsGetTheirSpeedAndDtr) {
    auto config = test_serial_config(lab_);
    const std::string port = pty_.slave_path();
    config.enumerate = [port] { return std::vector<serial::PortRecord>{{port, serial::PortBus::Usb}}; };
    make_harness(config);
    // The real DTR request on a pseudo-terminal fails, and the port is closed again.
    EXPECT_EQ(h().error("session-a", "connect_serial", connect_args(port)),
              "Failed to set DTR: Inappropriate ioctl for device");
    EXPECT_TRUE(h().events("session-a", "connection:connected").empty());

    // From here DTR is left out, so that the rest of the set-up can be checked on a terminal that
    // has no such line.
    config.raise_dtr = [](int) {};
    struct Case {
        std::uint32_t requested;
        speed_t expected;
    };
    // A requested speed of 0 selects 115200; other values are used as given. Each round builds a
    // new harness, which lets go of the port held by the round before.
    for (const Case& c : {Case{0, B115200}, Case{38400, B38400}}) {
        make_harness(config);
        int slave = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        EXPECT_EQ(h().ok("session-a", "connect_serial", connect_args(port, c.requested)), Json(nullptr));
        termios tio{};
        ::tcgetattr(slave, &tio);
        EXPECT_EQ(::cfgetospeed(&tio), c.expected) << "requested " << c.requested;
        // Eight data bits, no parity, one stop bit and no hardware flow control: of the masked
        // bits only CS8 may be set.
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
        ::close(slave);
    }
}

// The choice goes by the path asked for and not by the device behind it.
TEST_F(SerialLink, OnlyListedPortsOrTheLabPathAreOpened) {
    EXPECT_EQ(h().error("session-a", "connect_serial", connect_args("/etc/passwd")),
              "Failed to open port /etc/passwd: not a serial port of this machine");
    // This is the very terminal the lab link points to, but under its direct path it is neither
    // listed nor the lab path, so it is refused.
    EXPECT_EQ(h().error("session-a", "connect_serial", connect_args(pty_.slave_path())),
              "Failed to open port " + pty_.slave_path() + ": not a serial port of this machine");
    // Looks at the whole app and not at one window, so a connection announced to the wrong window
    // would show up too.
    EXPECT_TRUE(h().app.emitted("connection:connected").empty());
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json(nullptr));
}

TEST_F(SerialLink, APortOpenInOneWindowIsRefusedToAnother) {
    h().ok("session-a", "connect_serial", connect_args(lab_.string()));
    const auto error = h().error("session-b", "connect_serial", connect_args(lab_.string()));
    // rfind with position 0 tests for a prefix; the reason after the colon is left open.
    EXPECT_EQ(error.rfind("Failed to open port " + lab_.string() + ": ", 0), 0u) << error;
    EXPECT_TRUE(h().events("session-b", "connection:connected").empty());
    // The refused attempt must not disturb the window that already holds the port.
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(true));
}

// Listing and opening have to agree: a path that is not offered must not open either when its name
// is given directly. Each case sets up the same path anew, so the cases run on one fixture.
TEST_F(SerialLink, LabPathIsOfferedAndOpenedOnlyWhenItIsThisUsersPty) {
    const bool root = ::geteuid() == 0;
    struct Case {
        std::string name;
        std::function<void()> arrange;
        bool needs_root;
    };
    // Changing an owner needs root, so those two cases are skipped for other users. lchown alters
    // the link itself, whereas chown alters the terminal, so the two ownership checks are tested
    // apart.
    const std::vector<Case> cases = {
        {"regular file",
         [&] {
             std::filesystem::remove(lab_);
             std::ofstream(lab_) << "x";
         },
         false},
        {"link to /dev/null", [&] { point_link(lab_, "/dev/null"); }, false},
        {"link to a file",
         [&] {
             point_link(lab_, (dir_.path() / "other").string());
             std::ofstream(dir_.path() / "other") << "x";
         },
         false},
        {"relative link", [&] { point_link(lab_, "../../dev/pts/0"); }, false},
        {"link of another user",
         [&] {
             point_link(lab_, pty_.slave_path());
             ASSERT_EQ(::lchown(lab_.c_str(), 65534, 65534), 0);
         },
         true},
        {"pty of another user",
         [&] {
             point_link(lab_, pty_.slave_path());
             ASSERT_EQ(::chown(pty_.slave_path().c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        if (c.needs_root && !root) continue;
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(h().ok("session-a", "list_serial_devices"), Json::array());
        const auto error = h().error("session-a", "connect_serial", connect_args(lab_.string()));
        EXPECT_EQ(error.rfind("Failed to open port " + lab_.string() + ": ", 0), 0u) << error;
    }
    // Checked once after the loop and over the whole app: none of the cases may have announced a
    // connection.
    EXPECT_TRUE(h().app.emitted("connection:connected").empty());
}

TEST_F(SerialLink, ListingMapsPortRecordsAndAppendsTheLabPty) {
    auto config = test_serial_config(lab_);
    config.enumerate = [] {
        serial::PortRecord usb{"/dev/ttyACM0", serial::PortBus::Usb, 0x1d50, 0x0094, "A1B2", "Zuno", "QZ Amp"};
        // Without a product text the display name falls back to the path, and the missing texts
        // become null.
        serial::PortRecord bare_usb{"/dev/ttyUSB0", serial::PortBus::Usb, 0x0403, 0x6001};
        // Filled in on purpose: ids and texts are passed on for USB ports only, so these values
        // must come out as null.
        serial::PortRecord pci{"/dev/ttyS4", serial::PortBus::Pci, 1, 2, "x", "y", "z"};
        serial::PortRecord bt{"/dev/rfcomm0", serial::PortBus::Bluetooth};
        serial::PortRecord other{"/dev/ttyS0"};
        // This dial-in name is dropped from the list, even though it is marked as USB.
        serial::PortRecord dial_in{"/dev/tty.usbmodem1101", serial::PortBus::Usb};
        return std::vector<serial::PortRecord>{usb, bare_usb, pci, dial_in, bt, other};
    };
    make_harness(config);
    const Json list = h().ok("session-a", "list_serial_devices");
    const Json expected = Json::parse(R"([
      {"id":"/dev/ttyACM0","name":"QZ Amp","device_type":"usb","manufacturer":"Zuno","product":"QZ Amp","vid":7504,"pid":148,"serial_number":"A1B2"},
      {"id":"/dev/ttyUSB0","name":"/dev/ttyUSB0","device_type":"usb","manufacturer":null,"product":null,"vid":1027,"pid":24577,"serial_number":null},
      {"id":"/dev/ttyS4","name":"/dev/ttyS4","device_type":"pci","manufacturer":null,"product":null,"vid":null,"pid":null,"serial_number":null},
      {"id":"/dev/rfcomm0","name":"/dev/rfcomm0","device_type":"bluetooth","manufacturer":null,"product":null,"vid":null,"pid":null,"serial_number":null},
      {"id":"/dev/ttyS0","name":"/dev/ttyS0","device_type":"unknown","manufacturer":null,"product":null,"vid":null,"pid":null,"serial_number":null}
    ])");
    // Six records go in, the dial-in one is dropped and the lab port is added at the end: 6 - 1 +
    // 1 = 6.
    ASSERT_EQ(list.size(), 6u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[i], expected[i]) << i;
    // The lab port calls itself USB but has no ids, and its serial number is text and not a
    // number.
    EXPECT_EQ(list[5], (Json{{"id", lab_.string()},
                             {"name", "ZUNO LAB DSP"},
                             {"device_type", "usb"},
                             {"manufacturer", "ZUNO"},
                             {"product", "ZUNO LAB DSP"},
                             {"vid", nullptr},
                             {"pid", nullptr},
                             {"serial_number", "591"}}));
    // Keys in the record's order.
    EXPECT_EQ(
        serial_device_info_json(lab_device_info("/tmp/x")).dump(),
        R"({"id":"/tmp/x","name":"ZUNO LAB DSP","device_type":"usb","manufacturer":"ZUNO","product":"ZUNO LAB DSP","vid":null,"pid":null,"serial_number":"591"})");
}

// Reads the real machine, so it can only state what must not appear. Where no ports are found the
// loop has nothing to check and the test passes.
TEST_F(SerialLink, MachineEnumerationListsNoConsolesOrTerminals) {
    const auto ports = serial::enumerate_ports();
    for (const auto& p : ports) {
        EXPECT_FALSE(p.path.starts_with("/dev/pts/")) << p.path;
        EXPECT_NE(p.path, "/dev/ptmx");
        EXPECT_NE(p.path, "/dev/console");
        // "/dev/tty" has eight characters, so index 8 is the one after it: a digit, as in
        // /dev/tty1, means a console, while /dev/ttyS0 and /dev/ttyUSB0 have a letter there. The
        // size test comes first so that the index stays within the path.
        EXPECT_FALSE(p.path.size() > 8 && p.path.starts_with("/dev/tty") && std::isdigit(p.path[8])) << p.path;
    }
}

}  // namespace
}  // namespace zuno
