// The Bluetooth LE manager and connect procedure through the commands, with a
// scripted central whose time limits are scaled down.
#include "links/connection_test_support.h"
#include "links/fake_ble_central.h"
#include "shell/window_release.h"
#include "support/composition.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

using namespace testing;

// Lower case matters here: connect_ble finds the peripheral's upper-case TX characteristic when
// asked with this spelling, while the "upper-case TX uuid" case below is refused as not found.
const std::string kTx = "0000fff2-0000-1000-8000-00805f9b34fb";
const std::string kRx = "0000fff1-0000-1000-8000-00805f9b34fb";
// Upper case on purpose: some tests pass the same id in lower case to show that device ids, unlike
// characteristic uuids, match in either case.
const std::string kAmpId = "AA:BB:CC:DD:EE:01";

// These limits also appear in expected error texts, so changing one means changing the text:
// discovery_limit of 150ms is printed as "0.15s", connect_limit and gatt_limit of 100ms as "0.1s".
BleTimings fast_timings() {
    BleTimings t;
    t.discovery_limit = 150ms;
    t.discovery_poll = 10ms;
    t.stale_release_limit = 100ms;
    t.stale_settle = 5ms;
    t.connect_limit = 100ms;
    t.post_connect_settle = 1ms;
    t.gatt_limit = 100ms;
    t.release_limit = 100ms;
    t.unsubscribe_limit = 100ms;
    t.radio_call_limit = 1000ms;
    return t;
}

// The default 0x0C offers both write modes, which the tests see listed as "write" and
// "write_without_response"; 0x08 alone leaves only the write with response. With no props the
// device is listed as "Unknown Device" with a null rssi.
std::shared_ptr<FakePeripheral> make_amp(const std::string& id, std::uint8_t tx_props = 0x0C,
                                         std::optional<ble::PeripheralProperties> props = std::nullopt) {
    auto p = std::make_shared<FakePeripheral>(id, std::move(props));
    // The TX uuid is stored in upper case and the RX uuid in lower case, so tests can tell whether
    // a uuid seen later is the peripheral's own spelling or the normalised one.
    p->chars = {{"0000FFF2-0000-1000-8000-00805F9B34FB", "0000fff0-0000-1000-8000-00805f9b34fb", tx_props, "tx"},
                {kRx, "0000fff0-0000-1000-8000-00805f9b34fb", 0x10, "rx"}};
    return p;
}

std::vector<std::size_t> chunk_sizes(const std::vector<FakePeripheral::Write>& writes) {
    std::vector<std::size_t> out;
    for (const auto& w : writes) out.push_back(w.value.size());
    return out;
}

// Runs commands for two windows against a scripted central, adapter and peripheral. The fakes are
// shared with the harness, so a test scripts them before or after it is built and reads their call
// records afterwards. To swap the peripheral, replace amp_, put it in adapter_->known and call
// rebuild(), in that order, as several tests do.
class BleLink : public ::testing::Test {
protected:
    void SetUp() override {
        central_->adapter_list = {adapter_};
        adapter_->known = {amp_};
        rebuild();
    }
    void rebuild(ConnectionTimings timings = {}, BleTimings ble = fast_timings()) {
        // The old harness has to go first. Assigning the new one directly would construct it while
        // the old one still existed on the same central and adapter.
        harness_.reset();
        ConnectionOptions options{test_serial_config(dir_.path() / "zuno-lab-dsp")};
        options.timings = timings;
        harness_ = std::make_unique<Harness>(std::move(options), central_, ble);
        harness_->app.add_window("session-a");
        harness_->app.add_window("session-b");
    }
    // A missing uuid is sent as an explicit JSON null, not left out of the arguments.
    static Json args(const std::string& id, std::optional<std::string> tx = kTx, std::optional<std::string> rx = kRx) {
        return Json{{"deviceId", id},
                    {"txCharacteristicUuid", tx ? Json(*tx) : Json(nullptr)},
                    {"rxCharacteristicUuid", rx ? Json(*rx) : Json(nullptr)}};
    }
    Harness& h() { return *harness_; }
    // Builds n copies of one byte. The byte's value lets a test tell which caller a chunk came
    // from.
    Json data_args(std::size_t n, std::uint8_t value = 1) {
        return Json{{"data", std::vector<std::uint8_t>(n, value)}};
    }

    TempDir dir_;
    std::shared_ptr<FakeCentral> central_ = std::make_shared<FakeCentral>();
    std::shared_ptr<FakeAdapter> adapter_ = std::make_shared<FakeAdapter>();
    std::shared_ptr<FakePeripheral> amp_ = make_amp(kAmpId);
    // Declared last so that it is destroyed first: members go in reverse order, and the harness is
    // gone before the fakes and the temporary directory it was built on.
    std::unique_ptr<Harness> harness_;
};

// The lower-case id finds the upper-case peripheral, yet the event and the listing both echo the
// id as the caller wrote it, not as the peripheral spells it.
TEST_F(BleLink, ConnectsIgnoringTheIdCaseAndForwardsNotifications) {
    EXPECT_EQ(h().ok("session-a", "connect_ble", args("aa:bb:cc:dd:ee:01")), Json(nullptr));
    EXPECT_EQ(h().events("session-a", "connection:connected"),
              (std::vector<Json>{{{"deviceId", "aa:bb:cc:dd:ee:01"}, {"owner", "session-a"}, {"type", "bluetooth"}}}));
    EXPECT_EQ(amp_->calls("subscribe"), 1);
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("bluetooth"));
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(true));
    EXPECT_EQ(h().ok("session-b", "is_connected"), Json(false));
    EXPECT_EQ(h().ok("session-b", "list_connections"),
              (Json::array({Json{{"handle", "aa:bb:cc:dd:ee:01"}, {"kind", "bluetooth"}, {"owner", "session-a"}}})));

    // The peripheral reports an upper-case uuid, but the event carries the lower-case kRx. The
    // event is expected as soon as notify() returns, so there is no waiting here.
    amp_->notify("0000FFF1-0000-1000-8000-00805F9B34FB", {0xAA, 0x55, 1});
    ASSERT_EQ(h().events("session-a", "connection:data").size(), 1u);
    EXPECT_EQ(
        h().events("session-a", "connection:data")[0],
        (Json{{"characteristic", kRx}, {"data", {0xAA, 0x55, 1}}, {"owner", "session-a"}, {"type", "bluetooth"}}));
    // Notifications go to the window that owns the link and to no other.
    EXPECT_TRUE(h().events("session-b", "connection:data").empty());
}

// The mask has to remember its place in the frame between two write_data calls. Eight header bytes
// stay readable, so the first write hides its last 3 bytes of 11; the second has no header of its
// own, and all 6 of its bytes are hidden, the closing two included.
TEST_F(BleLink, APinFrameSplitOverTwoWritesIsMaskedInTheDebugLog) {
    h().ok("session-a", "connect_ble", args(kAmpId));
    testing::LogCapture commands("app_lib::connection_commands");
    // SET BlePIN "123456": header in the first write, the PIN in the second.
    const Json first = {0xAA, 0x55, 0x01, 0xE4, 0x0C, 0x01, 0x00, 0x07, 0x01, '1', '2'};
    const Json second = {'3', '4', '5', '6', 0xBE, 0xEF};
    h().ok("session-a", "write_data", {{"data", first}});
    h().ok("session-a", "write_data", {{"data", second}});
    // Requires exactly one matching line, so a dump logged twice fails as well as a missing one.
    const auto has = [](const testing::LogCapture& log, const std::string& text) {
        return log.count_containing(text) == 1;
    };
    EXPECT_TRUE(has(commands, "[CMD] write_data: 11 bytes hex=aa 55 01 e4 0c 01 00 07 ** ** **"));
    EXPECT_TRUE(has(commands, "[CMD] write_data: 6 bytes hex=** ** ** ** ** **"));
    // Looks for the hex form of the last four PIN digits in each captured line, not only in the
    // two dumps checked above.
    for (const auto& line : commands.lines()) EXPECT_EQ(line.find("33 34 35 36"), std::string::npos) << line;
}

TEST_F(BleLink, WriteDataGoesOutIn20ByteChunksInTheLinksWriteMode) {
    struct Case {
        std::uint8_t tx_props;
        ble::WriteType expected;
    };
    // With both modes offered (0x0C), write_data picks the one without response; with 0x08 it has
    // to fall back to the write with response.
    for (const Case& c : {Case{0x0C, ble::WriteType::WithoutResponse}, Case{0x08, ble::WriteType::WithResponse}}) {
        amp_ = make_amp(kAmpId, c.tx_props);
        adapter_->known = {amp_};
        rebuild();
        h().ok("session-a", "connect_ble", args(kAmpId));
        struct Size {
            std::size_t bytes;
            std::vector<std::size_t> chunks;
        };
        // The peripheral's record only grows, so this counts the writes already checked and the
        // loop looks at the new ones. It goes from 0 to 3 after 41 bytes, stays at 3 after the
        // empty write and reaches 4 after 20 bytes.
        std::size_t before = 0;
        // The sizes cover the edges: 41 leaves a last chunk of 1 byte, 0 succeeds without sending
        // anything, and exactly 20 makes one chunk with no empty one behind it.
        for (const Size& s : {Size{41, {20, 20, 1}}, Size{0, {}}, Size{20, {20}}}) {
            EXPECT_EQ(h().ok("session-a", "write_data", data_args(s.bytes)), Json(nullptr));
            auto writes = amp_->writes();
            std::vector<FakePeripheral::Write> added(writes.begin() + static_cast<std::ptrdiff_t>(before),
                                                     writes.end());
            before = writes.size();
            EXPECT_EQ(chunk_sizes(added), s.chunks) << s.bytes << " bytes";
            for (const auto& w : added) {
                EXPECT_EQ(w.type, c.expected);
                // The write addresses the characteristic by the peripheral's own upper-case
                // spelling, although the connect named it in lower case.
                EXPECT_EQ(w.uuid, "0000FFF2-0000-1000-8000-00805F9B34FB");
            }
        }
    }
}

// 41 bytes would make chunks of 20, 20 and 1, but the peripheral records only one write. The
// caller gets the peripheral's reason behind a fixed prefix, and the link still counts as
// connected, so a later write may be tried without a new connect.
TEST_F(BleLink, AFailedChunkStopsTheWriteButKeepsTheLink) {
    amp_->fail_write_number = 1;
    h().ok("session-a", "connect_ble", args(kAmpId));
    EXPECT_EQ(h().error("session-a", "write_data", data_args(41)), "Failed to write to BLE device: write rejected");
    EXPECT_EQ(chunk_sizes(amp_->writes()), (std::vector<std::size_t>{20}));
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(true));
}

// ble_write_value never splits: 69 bytes arrive as one write, and 70 are refused before anything
// reaches the peripheral, which is why the record holds a single entry. Its preference is the
// reverse of write_data's: when both modes are offered it asks for a response.
TEST_F(BleLink, SingleValueWritesAreLimitedTo69BytesAndPreferAResponse) {
    h().ok("session-a", "connect_ble", args(kAmpId));
    EXPECT_EQ(h().ok("session-a", "ble_write_value", data_args(69)), Json(nullptr));
    EXPECT_EQ(h().error("session-a", "ble_write_value", data_args(70)),
              "BLE value of 70 B exceeds the 69 B single-write limit");
    auto writes = amp_->writes();
    ASSERT_EQ(chunk_sizes(writes), (std::vector<std::size_t>{69}));
    EXPECT_EQ(writes[0].type, ble::WriteType::WithResponse);

    // A characteristic that only takes writes without response is still usable; the preference
    // gives way to what is offered.
    amp_ = make_amp(kAmpId, ble::kPropWriteWithoutResponse);
    adapter_->known = {amp_};
    rebuild();
    h().ok("session-a", "connect_ble", args(kAmpId));
    h().ok("session-a", "ble_write_value", data_args(3));
    ASSERT_EQ(amp_->writes().size(), 1u);
    EXPECT_EQ(amp_->writes()[0].type, ble::WriteType::WithoutResponse);
}

// Two different refusals: a window without a link hears that nothing is connected, while a window
// with a live link of another kind hears which kind it has.
TEST_F(BleLink, SingleValueWritesNeedABluetoothLink) {
    EXPECT_EQ(h().error("session-a", "ble_write_value", data_args(1)), "Not connected to any device");
    Pty pty;
    // The serial port is a link in the temporary directory that leads to the pseudo-terminal, at
    // the same path the harness was configured with in rebuild().
    point_link(dir_.path() / "zuno-lab-dsp", pty.slave_path());
    h().ok("session-a", "connect_serial", {{"portName", (dir_.path() / "zuno-lab-dsp").string()}, {"baudRate", 0}});
    EXPECT_EQ(h().error("session-a", "ble_write_value", data_args(1)), "ble_write_value on a serial connection");
}

// One uuid is not enough: although the TX uuid was given, the link connects without subscribing,
// and both write commands report that TX is not configured. The characteristics found by discovery
// can still be listed, but only by the window that holds the link.
TEST_F(BleLink, ALinkWithoutBothUuidsHasNoCharacteristicsToWrite) {
    EXPECT_EQ(h().ok("session-a", "connect_ble", args(kAmpId, kTx, std::nullopt)), Json(nullptr));
    EXPECT_EQ(amp_->calls("subscribe"), 0);
    // The TX uuid comes out in lower case although the peripheral stores it in upper case, so a
    // caller can pass a listed uuid straight to connect_ble.
    EXPECT_EQ(h().ok("session-a", "list_ble_characteristics"), Json::parse(R"([
        {"uuid":"0000fff2-0000-1000-8000-00805f9b34fb","properties":["write","write_without_response"]},
        {"uuid":"0000fff1-0000-1000-8000-00805f9b34fb","properties":["notify"]}])"));
    EXPECT_EQ(h().error("session-a", "write_data", data_args(1)), "TX characteristic not configured");
    EXPECT_EQ(h().error("session-a", "ble_write_value", data_args(1)), "TX characteristic not configured");
    EXPECT_EQ(h().error("session-b", "list_ble_characteristics"), "Not connected to any device");
}

// Five of the eight property bits have names. 0xFF yields those five in fixed order, and the bits
// 0x01, 0x40 and 0x80 yield none, even when set together.
TEST_F(BleLink, CharacteristicPropertyNamesFollowTheirOrder) {
    EXPECT_EQ(characteristic_property_names(0xFF),
              (std::vector<std::string>{"read", "write", "write_without_response", "notify", "indicate"}));
    EXPECT_EQ(characteristic_property_names(0x01 | 0x40 | 0x80), std::vector<std::string>{});
    // Comparing the dumped strings also pins the order of the keys, and a device without a signal
    // value keeps its rssi key with null.
    EXPECT_EQ(ble_characteristic_info_json({"u", {"read"}}).dump(), R"({"uuid":"u","properties":["read"]})");
    EXPECT_EQ(ble_device_info_json({"i", "n", "bluetooth", std::nullopt}).dump(),
              R"({"id":"i","name":"n","device_type":"bluetooth","rssi":null})");
}

// A failed connect must leave no trace in the window: no event, no recorded type and no hold on
// the device. A refused connect gets no disconnect, whereas a connect that timed out, and the
// failures after the link was up, get exactly one.
TEST_F(BleLink, ConnectFailuresReleaseTheLinkAndNameTheCause) {
    struct Case {
        std::string name;
        std::function<void(FakePeripheral&)> script;
        Json args;
        std::string error;
        int disconnects;
    };
    // Discovery and subscription report a hang with the same words, so one text serves both cases.
    // The 0.1s is gatt_limit, 100ms.
    const std::string gatt_timeout = "Timed out preparing the GATT link to " + kAmpId +
                                     " after 0.1s (service discovery or notify subscription never completed).";
    const std::vector<Case> cases = {
        {"upper-case TX uuid", [](FakePeripheral&) {}, args(kAmpId, "0000FFF2-0000-1000-8000-00805F9B34FB"),
         "TX characteristic not found: 0000FFF2-0000-1000-8000-00805F9B34FB", 1},
        {"missing RX", [](FakePeripheral&) {}, args(kAmpId, kTx, "00002a06-0000-1000-8000-00805f9b34fb"),
         "RX characteristic not found: 00002a06-0000-1000-8000-00805f9b34fb", 1},
        {"connect refused", [](FakePeripheral& p) { p.connect_step = Step::fail("refused"); }, args(kAmpId),
         "Failed to connect to device: refused", 0},
        {"connect hangs", [](FakePeripheral& p) { p.connect_step = Step::hang(); }, args(kAmpId),
         "Timed out connecting to " + kAmpId +
             " after 0.1s. The module accepted no connection — a BT806B streaming A2DP audio, or already bonded to "
             "another host, will not answer. Pause playback or power-cycle the amp and retry.",
         1},
        {"discovery fails", [](FakePeripheral& p) { p.discover_step = Step::fail("gone"); }, args(kAmpId),
         "Failed to discover services: gone", 1},
        {"discovery hangs", [](FakePeripheral& p) { p.discover_step = Step::hang(); }, args(kAmpId), gatt_timeout, 1},
        {"subscribe fails", [](FakePeripheral& p) { p.subscribe_step = Step::fail("busy"); }, args(kAmpId),
         "Failed to subscribe to RX characteristic: busy", 1},
        {"subscribe hangs", [](FakePeripheral& p) { p.subscribe_step = Step::hang(); }, args(kAmpId), gatt_timeout, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh peripheral per case, because its call counts accumulate and the disconnect count
        // must cover this case alone.
        amp_ = make_amp(kAmpId);
        c.script(*amp_);
        adapter_->known = {amp_};
        rebuild();
        EXPECT_EQ(h().error("session-a", "connect_ble", c.args), c.error);
        EXPECT_EQ(amp_->calls("disconnect"), c.disconnects);
        EXPECT_TRUE(h().event_names("session-a").empty());
        EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json(nullptr));
        // The device is free again.
        amp_->connect_step = amp_->discover_step = amp_->subscribe_step = Step::ok();
        // The retry comes from the other window on purpose: if session-a still held the device,
        // this would fail with "already open in window session-a".
        EXPECT_EQ(h().ok("session-b", "connect_ble", args(kAmpId)), Json(nullptr));
    }
}

// A peripheral that is not already known is looked for by scanning until discovery_limit. The scan
// is stopped whether or not the device turns up, so the started and stopped counts stay equal: 1
// and 1 after the failure, 2 and 2 after the success.
TEST_F(BleLink, AnUnknownDeviceIsScannedForWithinTheLimit) {
    const std::string missing = "AA:BB:CC:DD:EE:99";
    EXPECT_EQ(h().error("session-a", "connect_ble", args(missing)),
              "Device not found: " + missing +
                  " — no advertisement seen within 0.15s. Is the amp powered and in range? A BT806B that is "
                  "currently streaming A2DP audio can advertise too sparsely to discover; pause playback and retry.");
    EXPECT_EQ(adapter_->scans_started, 1);
    EXPECT_EQ(adapter_->scans_stopped, 1);

    auto late = make_amp("AA:BB:CC:DD:EE:02");
    // Placed among the advertising devices and not the known ones, so only a scan can find it.
    adapter_->advertising = {late};
    EXPECT_EQ(h().ok("session-a", "connect_ble", args("AA:BB:CC:DD:EE:02")), Json(nullptr));
    EXPECT_EQ(adapter_->scans_started, 2);
    EXPECT_EQ(adapter_->scans_stopped, 2);
    EXPECT_EQ(late->calls("connect"), 1);
}

// The call order is the point. A connection the platform still holds is found first and dropped,
// then the usual sequence runs: connect, discover, subscribe, and only then open the notification
// stream.
TEST_F(BleLink, AStalePlatformConnectionIsDroppedBeforeConnecting) {
    amp_->platform_connected = true;
    h().ok("session-a", "connect_ble", args(kAmpId));
    EXPECT_EQ(amp_->call_log(), (std::vector<std::string>{"is_connected", "disconnect", "connect", "discover",
                                                          "subscribe", "notifications"}));
}

// A lost link shows itself twice, as an adapter event and as the end of the notification stream.
// Whichever arrives first sends the single disconnected event, and the other must be ignored.
TEST_F(BleLink, ALostLinkIsReportedOnceWhicheverSignalComesFirst) {
    for (bool adapter_first : {true, false}) {
        SCOPED_TRACE(adapter_first ? "adapter event first" : "stream end first");
        amp_ = make_amp(kAmpId);
        adapter_->known = {amp_};
        rebuild();
        // Started before the connect so that the adapter's Disconnected event has a listener.
        h().ok("session-a", "start_ble_event_monitor");
        h().ok("session-a", "connect_ble", args(kAmpId));
        if (adapter_first) {
            adapter_->emit(ble::AdapterEvent::Kind::Disconnected, kAmpId);
            amp_->end_stream();
        } else {
            amp_->end_stream();
            adapter_->emit(ble::AdapterEvent::Kind::Disconnected, kAmpId);
        }
        EXPECT_EQ(h().event_names("session-a"),
                  (std::vector<std::string>{"connection:connected", "connection:disconnected"}));
        EXPECT_EQ(h().events("session-a", "connection:disconnected")[0],
                  (Json{{"owner", "session-a"}, {"type", "bluetooth"}}));
        EXPECT_EQ(h().ok("session-a", "is_connected"), Json(false));
        // The recorded type outlives the link, so is_connected and get_connection_type disagree
        // until the next connect or disconnect.
        EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("bluetooth"));
        EXPECT_EQ(h().error("session-a", "write_data", data_args(1)), "Not connected to any device");
        EXPECT_EQ(amp_->open_streams(), 0u);
        // The next connect passes the guard (stale type) and links again.
        EXPECT_EQ(h().ok("session-a", "connect_ble", args(kAmpId)), Json(nullptr));
    }
}

// The stream opens after the connect has been announced, so its failure cannot fail the command
// any more. The caller gets success, followed at once by a disconnected event, and the dead link
// is left out of the listing.
TEST_F(BleLink, AStreamThatCannotOpenIsALostLinkAfterTheConnect) {
    amp_->fail_notification_stream = true;
    EXPECT_EQ(h().ok("session-a", "connect_ble", args(kAmpId)), Json(nullptr));
    EXPECT_EQ(h().event_names("session-a"),
              (std::vector<std::string>{"connection:connected", "connection:disconnected"}));
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(false));
    EXPECT_EQ(h().ok("session-a", "list_connections"), Json::array());
}

// Starting the monitor from a second window must still leave one open stream; two would announce
// each discovery twice. The event goes to the target "*" instead of to the window that started the
// monitor.
TEST_F(BleLink, ARestartedMonitorDoesNotDuplicateDiscoveries) {
    h().ok("session-a", "start_ble_event_monitor");
    h().ok("session-b", "start_ble_event_monitor");
    EXPECT_EQ(adapter_->open_monitors(), 1u);
    adapter_->emit(ble::AdapterEvent::Kind::Discovered, "11:22:33:44:55:66");
    auto found = h().app.emitted("connection:device_discovered");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].target, "*");
    EXPECT_EQ(found[0].payload, (Json{{"deviceId", "11:22:33:44:55:66"}, {"type", "bluetooth"}}));
}

// The ids differ in case but name the same device, so the second window is refused. The refusal
// comes before the peripheral is touched, which is why its connect count stays at 1, and neither
// window gets an event for it.
TEST_F(BleLink, ADeviceHeldByAnotherWindowIsRefused) {
    h().ok("session-a", "connect_ble", args(kAmpId));
    EXPECT_EQ(h().error("session-b", "connect_ble", args("aa:bb:cc:dd:ee:01")),
              "Bluetooth device aa:bb:cc:dd:ee:01 is already open in window session-a");
    EXPECT_EQ(h().event_names("session-a"), std::vector<std::string>{"connection:connected"});
    EXPECT_TRUE(h().event_names("session-b").empty());
    EXPECT_EQ(amp_->calls("connect"), 1);
}

TEST_F(BleLink, ADeviceIsHeldFromTheStartOfItsConnect) {
    BleTimings slow = fast_timings();
    // Long enough that the hanging connect does not time out while the checks below run.
    slow.connect_limit = 5000ms;
    rebuild({}, slow);
    amp_->connect_step = Step::hang();
    auto first = std::async(std::launch::async, [&] { return h().call("session-a", "connect_ble", args(kAmpId)); });
    // Wait for the connect to reach the peripheral; before that, the first window might not hold
    // the device yet and session-b could win it.
    ASSERT_TRUE(wait_until([&] { return amp_->calls("connect") == 1; }));
    EXPECT_EQ(h().error("session-b", "connect_ble", args(kAmpId)),
              "Bluetooth device AA:BB:CC:DD:EE:01 is already open in window session-a");
    // One window opens one link at a time, whatever the kinds.
    EXPECT_EQ(h().error("session-a", "connect_serial", {{"portName", "/dev/ttyACM0"}, {"baudRate", 0}}),
              "Already connecting to a bluetooth device. Wait for it to finish.");
    // Lets the hanging connect finish with success, which shows that the refused attempts did not
    // disturb it.
    amp_->release_hangs();
    EXPECT_FALSE(first.get().error);
    EXPECT_EQ(amp_->calls("connect"), 1);
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("bluetooth"));
}

// Clearing the recorded type while the link is live lets the next connect past the guard. The old
// link is then closed before the new one is announced, hence the disconnected event between the
// two connected ones.
TEST_F(BleLink, TheGuardRefusesALiveLinkAndReplacesAClearedOne) {
    h().ok("session-a", "connect_ble", args(kAmpId));
    EXPECT_EQ(h().error("session-a", "connect_ble", args(kAmpId)),
              "Already connected to a bluetooth device. Disconnect first.");
    h().state->set_active("session-a", std::nullopt);
    EXPECT_EQ(h().ok("session-a", "connect_ble", args(kAmpId)), Json(nullptr));
    EXPECT_EQ(h().event_names("session-a"),
              (std::vector<std::string>{"connection:connected", "connection:disconnected", "connection:connected"}));
}

// The unsubscribe is given up after unsubscribe_limit, 100ms, and the rest of the teardown still
// runs: the peripheral is disconnected, the stream closed and the type cleared, and the command
// reports success.
TEST_F(BleLink, DisconnectIsBoundedWhenTheUnsubscribeHangs) {
    amp_->unsubscribe_step = Step::hang();
    h().ok("session-a", "connect_ble", args(kAmpId));
    EXPECT_EQ(h().ok("session-a", "disconnect"), Json(nullptr));
    EXPECT_EQ(h().event_names("session-a"),
              (std::vector<std::string>{"connection:connected", "connection:disconnected"}));
    EXPECT_EQ(amp_->calls("unsubscribe"), 1);
    EXPECT_EQ(amp_->calls("disconnect"), 1);
    EXPECT_EQ(amp_->open_streams(), 0u);
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json(nullptr));
}

TEST_F(BleLink, WritesOfOneLinkNeverInterleave) {
    // The delay stretches each chunk so that the two writers overlap in time and would mix without
    // a lock around the whole write.
    amp_->write_delay = 2ms;
    h().ok("session-a", "connect_ble", args(kAmpId));
    auto a = std::async(std::launch::async, [&] { return h().call("session-a", "write_data", data_args(60, 0xA)); });
    auto b = std::async(std::launch::async, [&] { return h().call("session-a", "write_data", data_args(60, 0xB)); });
    EXPECT_FALSE(a.get().error);
    EXPECT_FALSE(b.get().error);
    auto writes = amp_->writes();
    ASSERT_EQ(writes.size(), 6u);
    // Sixty bytes make three chunks, so i / 3 * 3 gives the first chunk of the group: 0 for 0 to
    // 2, and 3 for 3 to 5. Either caller may go first; the groups only have to be uniform and
    // differ from each other.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(writes[i].value[0], writes[i / 3 * 3].value[0]) << i;
    EXPECT_NE(writes[0].value[0], writes[3].value[0]);
}

// The adapter is looked up once and kept, so the list is emptied before a rebuild. Bluetooth
// commands then fail with a plain message, while the connection type and the serial device list
// keep working.
TEST_F(BleLink, WithoutAnAdapterOnlyBluetoothCommandsFail) {
    central_->adapter_list.clear();
    rebuild();
    EXPECT_EQ(h().error("session-a", "connect_ble", args(kAmpId)), "No BLE adapter found");
    EXPECT_EQ(h().error("session-a", "start_ble_scan"), "No BLE adapter found");
    EXPECT_EQ(h().error("session-a", "start_ble_event_monitor"), "No BLE adapter found");
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json(nullptr));
    Pty pty;
    point_link(dir_.path() / "zuno-lab-dsp", pty.slave_path());
    const Json devices = h().ok("session-a", "list_devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["name"], "ZUNO LAB DSP");

    // A failing adapter query is reported with its cause, apart from the case of an empty adapter
    // list.
    central_->failure = "access denied";
    rebuild();
    EXPECT_EQ(h().error("session-a", "stop_ble_scan"), "Failed to get BLE adapters: access denied");
}

// Serial ports come first, then the peripherals in the adapter's own order: the id ending in 02
// stays ahead of the one ending in 01.
TEST_F(BleLink, ListDevicesPutsKnownPeripheralsAfterTheSerialPorts) {
    auto named = make_amp("AA:BB:CC:DD:EE:02", 0x0C, ble::PeripheralProperties{"QZ-1", -60, {"0000fff0"}});
    adapter_->known = {named, amp_};
    Pty pty;
    point_link(dir_.path() / "zuno-lab-dsp", pty.slave_path());
    const Json devices = h().ok("session-a", "list_devices");
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0]["id"], (dir_.path() / "zuno-lab-dsp").string());
    EXPECT_EQ(devices[1],
              (Json{{"id", "AA:BB:CC:DD:EE:02"}, {"name", "QZ-1"}, {"device_type", "bluetooth"}, {"rssi", -60}}));
    EXPECT_EQ(devices[2],
              (Json{{"id", kAmpId}, {"name", "Unknown Device"}, {"device_type", "bluetooth"}, {"rssi", nullptr}}));
    EXPECT_EQ(adapter_->scans_started, 0);  // listing never scans
}

// The adapter needs 1000ms to answer and the listing waits 100ms, so the known peripheral is
// dropped and the serial port is returned without an error.
TEST_F(BleLink, ASlowAdapterIsLeftOutOfTheDeviceList) {
    ConnectionTimings timings;
    timings.ble_list_limit = 100ms;
    adapter_->list_delay = 1000ms;
    rebuild(timings);
    Pty pty;
    point_link(dir_.path() / "zuno-lab-dsp", pty.slave_path());
    const Json devices = h().ok("session-a", "list_devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["device_type"], "usb");
}

TEST_F(BleLink, ScanCommandsDriveTheAdapter) {
    EXPECT_EQ(h().ok("session-a", "start_ble_scan"), Json(nullptr));
    EXPECT_TRUE(adapter_->scanning);
    EXPECT_EQ(h().ok("session-a", "stop_ble_scan"), Json(nullptr));
    EXPECT_FALSE(adapter_->scanning);
    EXPECT_EQ(central_->queries, 1);  // the adapter is fetched once and kept
}

TEST_F(BleLink, ADestroyedWindowsLinkIsReleased) {
    h().ok("session-a", "connect_ble", args(kAmpId));
    const WindowRef window = *h().app.window_ref("session-a");
    // Runs only the release steps of the Links stage, in place of a full window teardown. The
    // window's entry must vanish along with the link.
    for (const auto& step : testing::all_release_steps()) {
        if (step.order == ReleaseOrder::Links) step.run(h().app, window);
    }
    EXPECT_EQ(h().event_names("session-a"),
              (std::vector<std::string>{"connection:connected", "connection:disconnected"}));
    EXPECT_EQ(amp_->calls("disconnect"), 1);
    EXPECT_FALSE(h().state->has_entry("session-a"));
    EXPECT_EQ(h().ok("session-b", "list_connections"), Json::array());
}

}  // namespace
}  // namespace zuno
