// The BlueZ backend against python3-dbusmock's BlueZ template on a private
// bus that the tests start, with GATT objects added per test.
#include "links/ble/ble_central_bluez.h"
#include "links/connection_test_support.h"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

// POSIX leaves this declaration to the program. Both helpers that start processes pass the
// environment on through it.
extern char** environ;

namespace zuno {
namespace {

using namespace testing;

const std::string kTx = "0000fff2-0000-1000-8000-00805f9b34fb";
const std::string kRx = "0000fff1-0000-1000-8000-00805f9b34fb";
const std::string kAmp = "AA:BB:CC:DD:EE:01";
// BlueZ forms the object path from the address, with underscores for the colons, so this must
// change together with kAmp.
const std::string kDevicePath = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";
const std::string kServicePath = kDevicePath + "/service0010";
const std::string kTxPath = kServicePath + "/char0011";
const std::string kRxPath = kServicePath + "/char0013";
// The general control interface of dbusmock: it adds objects and methods and returns the recorded
// calls. The one below belongs to the BlueZ template and adds adapters and devices.
constexpr const char* kMockIface = "org.freedesktop.DBus.Mock";
constexpr const char* kBluezMockIface = "org.bluez.Mock";

// Starts a program with its output and errors appended to the log, and returns its pid or -1.
// argv[0] must be a full path, because posix_spawn does not search PATH. The caller ends the
// process with stop().
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::filesystem::path& log) {
    // The extra entries come first because a lookup normally takes the first match, so a given bus
    // address wins over an inherited one.
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    // These pointers refer into env_strings, which must not change from here on. The closing null
    // marks the end of the list for posix_spawn.
    std::vector<char*> env;
    for (auto& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> args(argv);
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the open, since it copies descriptor 1, which by then is the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // On failure posix_spawn returns an error number and the pid is not defined, so it is set to
    // -1 again.
    if (posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends the child, waits for it so that no zombie remains, and clears the pid so that a second call
// does nothing. The check for pid <= 0 matters: kill would take 0 as the whole process group and
// -1 as every process it may signal.
void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Lets Python try the import and looks at its exit status. A failed start or a death by signal
// counts as not installed.
bool dbusmock_installed() {
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"),
                    const_cast<char*>("import dbusmock"), nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private bus with the BlueZ template on it, shared by the suite.
class MockBluez {
public:
    // Each step needs the one before: the bus daemon, then a connection to it, then the mock,
    // which counts as ready only when it owns org.bluez.
    MockBluez() {
        // The socket lies in the temporary folder, so the buses of the machine are left alone.
        address_ = "unix:path=" + (dir_.path() / "bus").string();
        daemon_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_}, {},
                        dir_.path() / "daemon.log");
        GError* err = nullptr;
        // The daemon needs time to create its socket. 200 tries with 25 ms between them give it
        // about 5 seconds.
        for (int i = 0; i < 200 && !conn_; ++i) {
            conn_ = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &err);
            if (!conn_) {
                // GLib requires the error pointer to be null again before the next call.
                g_clear_error(&err);
                std::this_thread::sleep_for(25ms);
            }
        }
        if (!conn_) throw std::runtime_error("private bus did not start");
        // --session makes the mock use the session bus, and the variable makes that the private
        // bus.
        mock_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "--template", "bluez5", "--session"},
                      {"DBUS_SESSION_BUS_ADDRESS=" + address_}, dir_.path() / "mock.log");
        if (!wait_until([&] { return has_owner(); }, 15s)) throw std::runtime_error("dbusmock did not start");
    }
    ~MockBluez() {
        // Taken down in the reverse order of the start, so the bus goes last, after both of its
        // users.
        if (conn_) g_object_unref(conn_);
        stop(mock_);
        stop(daemon_);
    }

    const std::string& address() const { return address_; }

    // Calls a method of the mock; returns the reply (caller unrefs) or throws.
    GVariant* call(const std::string& path, const char* iface, const char* method, GVariant* params,
                   const char* reply_type = nullptr) {
        GError* err = nullptr;
        // The call takes over floating params, so callers do not release them. Without a reply
        // type any reply is accepted. The time-out is 10 seconds.
        GVariant* r = g_dbus_connection_call_sync(conn_, "org.bluez", path.c_str(), iface, method, params,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
        if (!r) {
            // Copied before the error that owns the text is freed.
            std::string why = err->message;
            g_error_free(err);
            throw std::runtime_error(std::string(method) + ": " + why);
        }
        return r;
    }
    void call_void(const std::string& path, const char* iface, const char* method, GVariant* params) {
        g_variant_unref(call(path, iface, method, params));
    }

    // Puts the mock back to its state after the start, so that adapters, devices and recorded
    // calls do not pass from one test to the next.
    void reset() { call_void("/", kMockIface, "Reset", nullptr); }
    void add_adapter() { call_void("/", kBluezMockIface, "AddAdapter", g_variant_new("(ss)", "hci0", "host")); }
    void add_device(const std::string& address, const std::string& name) {
        call_void("/", kBluezMockIface, "AddDevice", g_variant_new("(sss)", "hci0", address.c_str(), name.c_str()));
    }

    // The amplifier: connectable, with a TX and an RX characteristic.
    void add_amp(const char* connect_code = nullptr) {
        // The device has to come first: the methods below are added to its object, and the service
        // refers to its path.
        add_device(kAmp, "QZ-Amp");
        // This is Python code that the mock runs when Connect is called. The default reports the
        // link and the resolved services together; code that sets neither leaves the device
        // unconnected.
        const std::string connect =
            connect_code ? connect_code
                         : "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(True), "
                           "'ServicesResolved': dbus.Boolean(True)})";
        // The five strings are interface, method, input signature, output signature and code.
        // Empty signatures mean no arguments and no result.
        call_void(kDevicePath, kMockIface, "AddMethod",
                  g_variant_new("(sssss)", "org.bluez.Device1", "Connect", "", "", connect.c_str()));
        call_void(kDevicePath, kMockIface, "AddMethod",
                  g_variant_new("(sssss)", "org.bluez.Device1", "Disconnect", "", "",
                                "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(False), "
                                "'ServicesResolved': dbus.Boolean(False)})"));
        // The service object has no methods. Its empty list needs the written type @a(ssss), since
        // no element is there to infer it from.
        call_void(
            "/", kMockIface, "AddObject",
            g_variant_new_parsed("(%s, 'org.bluez.GattService1', {'UUID': <'0000fff0-0000-1000-8000-00805f9b34fb'>,"
                                 " 'Device': <%o>, 'Primary': <true>}, @a(ssss) [])",
                                 kServicePath.c_str(), kDevicePath.c_str()));
        // TX allows both kinds of write, so the tests can tell which one the backend picks. RX can
        // only notify.
        add_characteristic(kTxPath, kTx, "['write-without-response', 'write']");
        add_characteristic(kRxPath, kRx, "['notify']");
    }
    // Builds the object as GVariant text, in which `flags` is itself a text list such as
    // "['notify']". The text also serves as the format string, so the parts must not contain
    // quotes or percent signs.
    void add_characteristic(const std::string& path, const std::string& uuid, const std::string& flags) {
        const std::string text = "('" + path + "', 'org.bluez.GattCharacteristic1', {'UUID': <'" + uuid +
                                 "'>, 'Service': <objectpath '" + kServicePath + "'>, 'Flags': <" + flags +
                                 ">, 'Value': <@ay []>}, [('WriteValue', 'aya{sv}', '', ''), "
                                 "('StartNotify', '', '', ''), ('StopNotify', '', '', '')])";
        call_void("/", kMockIface, "AddObject", g_variant_new_parsed(text.c_str()));
    }

    // The argument lists of the calls of `method` on `path`.
    std::vector<GVariant*> calls(const std::string& path, const char* method) {
        // Each entry of the reply is a time and a list of arguments; index 1 below picks the
        // arguments.
        GVariant* reply = call(path, kMockIface, "GetMethodCalls", g_variant_new("(s)", method), "(a(tav))");
        std::vector<GVariant*> out;
        GVariant* list = g_variant_get_child_value(reply, 0);
        for (gsize i = 0; i < g_variant_n_children(list); ++i) {
            GVariant* entry = g_variant_get_child_value(list, i);
            // A new reference that the caller has to release.
            out.push_back(g_variant_get_child_value(entry, 1));
            g_variant_unref(entry);
        }
        g_variant_unref(list);
        g_variant_unref(reply);
        return out;
    }
    std::size_t call_count(const std::string& path, const char* method) {
        auto list = calls(path, method);
        for (auto* v : list) g_variant_unref(v);
        return list.size();
    }

    // BlueZ delivers a notification as a change of the characteristic's Value property, so
    // updating that property on the mock is enough to send one.
    void notify(const std::string& path, const std::vector<std::uint8_t>& value) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&props, "{sv}", "Value", bytes);
        // Building the tuple uses up the builder, and with it the byte array, so nothing is
        // released here.
        call_void(path, kMockIface, "UpdateProperties",
                  g_variant_new("(sa{sv})", "org.bluez.GattCharacteristic1", &props));
    }

    // Asks the mock for the adapter's own property, so a test sees the effect of a scan command
    // and not just its reply.
    bool adapter_discovering() {
        GVariant* r = call("/org/bluez/hci0", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.bluez.Adapter1", "Discovering"), "(v)");
        GVariant* v = nullptr;
        g_variant_get(r, "(v)", &v);
        const bool on = g_variant_get_boolean(v);
        g_variant_unref(v);
        g_variant_unref(r);
        return on;
    }

private:
    bool has_owner() {
        GVariant* r = g_dbus_connection_call_sync(
            conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.bluez"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        // An error counts as "not yet", because the constructor keeps polling until its 15 seconds
        // are over.
        if (!r) return false;
        gboolean owned = FALSE;
        g_variant_get(r, "(b)", &owned);
        g_variant_unref(r);
        return owned;
    }

    // Declared first and so destroyed last, after the destructor body has ended both processes
    // that write their logs here.
    TempDir dir_;
    std::string address_;
    // -1 means not started, which stop() ignores.
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
    GDBusConnection* conn_ = nullptr;
};

// The bytes and the "type" option of one WriteValue call.
std::pair<std::vector<std::uint8_t>, std::string> write_call(GVariant* args) {
    // Each recorded argument is wrapped in a variant, so it is fetched and then unwrapped. Both
    // steps return a reference that has to be released.
    GVariant* first = g_variant_get_child_value(args, 0);
    GVariant* value = g_variant_get_variant(first);
    std::vector<std::uint8_t> bytes;
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
        GVariant* b = g_variant_get_child_value(value, i);
        // An element that is not a byte is recorded as 0, so the length stays right and the
        // comparison of the contents fails.
        bytes.push_back(g_variant_is_of_type(b, G_VARIANT_TYPE_BYTE) ? g_variant_get_byte(b) : 0);
        g_variant_unref(b);
    }
    GVariant* second = g_variant_get_child_value(args, 1);
    GVariant* options = g_variant_get_variant(second);
    std::string type;
    if (GVariant* t = g_variant_lookup_value(options, "type", nullptr)) {
        // The option may carry one more variant layer. In the plain case an extra reference is
        // taken, so that both releases below are right either way. Without the option the type
        // stays empty.
        GVariant* inner = g_variant_is_of_type(t, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(t) : g_variant_ref(t);
        type = g_variant_get_string(inner, nullptr);
        g_variant_unref(inner);
        g_variant_unref(t);
    }
    for (auto* v : {first, value, second, options}) g_variant_unref(v);
    return {bytes, type};
}

// The settling pauses shrink to a few milliseconds, while limits on calls stay at 2 to 3 seconds,
// since each answer has to come over the bus from another process.
BleTimings bluez_timings() {
    BleTimings t;
    t.discovery_limit = 500ms;
    t.discovery_poll = 20ms;
    t.stale_settle = 10ms;
    t.connect_limit = 3000ms;
    t.post_connect_settle = 1ms;
    t.gatt_limit = 3000ms;
    t.release_limit = 2000ms;
    t.unsubscribe_limit = 2000ms;
    t.radio_call_limit = 3000ms;
    return t;
}

class BleBluez : public ::testing::Test {
protected:
    // The bus and the mock start once for the whole suite. Without dbusmock the pointer stays
    // null, and SetUp turns that into a skip.
    static void SetUpTestSuite() {
        if (!dbusmock_installed()) return;
        mock_ = new MockBluez();
    }
    static void TearDownTestSuite() {
        delete mock_;
        mock_ = nullptr;
    }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the reset below is not reached with a null mock, and
        // the test body does not run.
        if (!mock_) GTEST_SKIP() << "python3-dbusmock is not installed: the BlueZ backend tests need it";
        mock_->reset();
    }
    // Builds a new harness whose backend talks to the private bus, replacing an earlier one. The
    // window "session-a" is the one that the tests send commands from and read events for.
    void make_harness(BleTimings timings = bluez_timings()) {
        harness_ = std::make_unique<Harness>(ConnectionOptions{test_serial_config(dir_.path() / "lab")},
                                             std::make_shared<ble::BluezCentral>(mock_->address()), timings);
        harness_->app.add_window("session-a");
    }
    Json connect_args() const {
        return Json{{"deviceId", kAmp}, {"txCharacteristicUuid", kTx}, {"rxCharacteristicUuid", kRx}};
    }
    Harness& h() { return *harness_; }

    static MockBluez* mock_;
    TempDir dir_;
    // Declared after dir_, so the harness is gone before its folder is removed.
    std::unique_ptr<Harness> harness_;
};

MockBluez* BleBluez::mock_ = nullptr;

TEST_F(BleBluez, FindsTheAdapterAndListsKnownDevices) {
    // The mock has just been reset and has no adapter yet.
    make_harness();
    EXPECT_EQ(h().error("session-a", "start_ble_scan"), "No BLE adapter found");

    mock_->add_adapter();
    mock_->add_device(kAmp, "QZ-Amp");
    // A second harness gives a backend that starts with the adapter and the device already
    // present.
    make_harness();
    const Json devices = h().ok("session-a", "list_devices");
    ASSERT_EQ(devices.size(), 1u);
    // The test sets no signal strength; -79 is what the mock's template gives a new device.
    EXPECT_EQ(devices[0], (Json{{"id", kAmp}, {"name", "QZ-Amp"}, {"device_type", "bluetooth"}, {"rssi", -79}}));

    EXPECT_EQ(h().ok("session-a", "start_ble_scan"), Json(nullptr));
    EXPECT_TRUE(mock_->adapter_discovering());
    EXPECT_EQ(h().ok("session-a", "stop_ble_scan"), Json(nullptr));
    EXPECT_FALSE(mock_->adapter_discovering());
}

TEST_F(BleBluez, ConnectsSubscribesWritesAndForwardsNotifications) {
    mock_->add_adapter();
    mock_->add_amp();
    make_harness();
    EXPECT_EQ(h().ok("session-a", "connect_ble", connect_args()), Json(nullptr));
    EXPECT_EQ(mock_->call_count(kRxPath, "StartNotify"), 1u);
    EXPECT_EQ(h().ok("session-a", "list_ble_characteristics"),
              (Json::array({Json{{"uuid", kTx}, {"properties", {"write", "write_without_response"}}},
                            Json{{"uuid", kRx}, {"properties", {"notify"}}}})));

    // 41 bytes make chunks of 20, 20 and 1. The values 0 to 40 all differ, so a lost or swapped
    // chunk would show when the parts are joined again.
    std::vector<std::uint8_t> payload(41);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(h().ok("session-a", "write_data", {{"data", payload}}), Json(nullptr));
    EXPECT_EQ(h().ok("session-a", "ble_write_value", {{"data", {0xFC, 4, 1}}}), Json(nullptr));
    auto writes = mock_->calls(kTxPath, "WriteValue");
    // Three chunks from write_data and one write from ble_write_value.
    ASSERT_EQ(writes.size(), 4u);
    std::vector<std::uint8_t> chunked;
    for (std::size_t i = 0; i < 3; ++i) {
        auto [bytes, type] = write_call(writes[i]);
        EXPECT_EQ(bytes.size(), i < 2 ? 20u : 1u);
        EXPECT_EQ(type, "command");  // without response, which the TX characteristic allows
        chunked.insert(chunked.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(chunked, payload);
    auto [single, single_type] = write_call(writes[3]);
    EXPECT_EQ(single, (std::vector<std::uint8_t>{0xFC, 4, 1}));
    // ble_write_value asks for a response, although the characteristic would also allow a write
    // without one.
    EXPECT_EQ(single_type, "request");
    for (auto* w : writes) g_variant_unref(w);

    mock_->notify(kRxPath, {0xAA, 0x55, 7});
    // The signal crosses the bus and arrives on its own time, so the event has to be waited for.
    ASSERT_TRUE(wait_until([&] { return !h().events("session-a", "connection:data").empty(); }));
    EXPECT_EQ(
        h().events("session-a", "connection:data")[0],
        (Json{{"characteristic", kRx}, {"data", {0xAA, 0x55, 7}}, {"owner", "session-a"}, {"type", "bluetooth"}}));

    EXPECT_EQ(h().ok("session-a", "disconnect"), Json(nullptr));
    EXPECT_EQ(mock_->call_count(kRxPath, "StopNotify"), 1u);
    EXPECT_EQ(mock_->call_count(kDevicePath, "Disconnect"), 1u);
    // Gives a stray second event time to arrive before the exact list is compared.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h().event_names("session-a"),
              (std::vector<std::string>{"connection:connected", "connection:data", "connection:disconnected"}));
}

TEST_F(BleBluez, TheEventMonitorAnnouncesDevicesAndReportsALostLinkOnce) {
    mock_->add_adapter();
    mock_->add_amp();
    make_harness();
    EXPECT_EQ(h().ok("session-a", "start_ble_event_monitor"), Json(nullptr));
    // The second start must succeed too, and must not double the announcements; the single event
    // expected below shows that.
    EXPECT_EQ(h().ok("session-a", "start_ble_event_monitor"), Json(nullptr));
    mock_->add_device("11:22:33:44:55:66", "Other");
    ASSERT_TRUE(wait_until([&] { return !h().app.emitted("connection:device_discovered").empty(); }));
    // Waits past the first event, so that a duplicate would be counted.
    std::this_thread::sleep_for(100ms);
    auto found = h().app.emitted("connection:device_discovered");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].payload, (Json{{"deviceId", "11:22:33:44:55:66"}, {"type", "bluetooth"}}));

    h().ok("session-a", "connect_ble", connect_args());
    // The amplifier goes away: the adapter and the notification stream both see it.
    mock_->call_void("/", kBluezMockIface, "DisconnectDevice", g_variant_new("(ss)", "hci0", kAmp.c_str()));
    ASSERT_TRUE(wait_until([&] { return !h().events("session-a", "connection:disconnected").empty(); }));
    // Leaves time for a second report, since two sources notice the loss but only one event may
    // come out.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(h().events("session-a", "connection:disconnected").size(), 1u);
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(false));
    // The connection type is still remembered after the link is lost; only is_connected changes.
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("bluetooth"));
}

TEST_F(BleBluez, AConnectThatDoesNotAnswerTimesOutAndIsReleased) {
    mock_->add_adapter();
    // The mock sleeps 0.6 s inside Connect, three times the limit of 200 ms set below, and never
    // reports a connection. The error text shows that limit as 0.2s.
    mock_->add_amp("import time; time.sleep(0.6)");
    BleTimings t = bluez_timings();
    t.connect_limit = 200ms;
    make_harness(t);
    EXPECT_EQ(h().error("session-a", "connect_ble", connect_args()),
              "Timed out connecting to " + kAmp +
                  " after 0.2s. The module accepted no connection — a BT806B streaming A2DP audio, or already bonded "
                  "to another host, will not answer. Pause playback or power-cycle the amp and retry.");
    // The release is waited for, because the mock may still be busy in its sleeping Connect when
    // the error is returned.
    EXPECT_TRUE(wait_until([&] { return mock_->call_count(kDevicePath, "Disconnect") == 1; }));
    EXPECT_TRUE(h().event_names("session-a").empty());
}

TEST(BleBluezAbsent, WithoutBluetoothOnTheBusThereIsNoAdapter) {
    FakeApp app;
    // The system bus of this machine (none here, or one without BlueZ), and a bus that is not there.
    for (auto address : {std::optional<std::string>(), std::optional<std::string>("unix:path=/nonexistent/bus")}) {
        // Without an address the backend uses the system bus; with one it goes to the socket named
        // there, which does not exist.
        auto manager = BleManager::create(app, std::make_shared<ble::BluezCentral>(address));
        try {
            manager->get_adapter(ble::Clock::now() + 3s);
            // Only the system bus can have a real adapter, and then the whole test is skipped.
            // With the made-up address, finding an adapter is a failure.
            if (!address) GTEST_SKIP() << "this machine has a Bluetooth adapter";
            ADD_FAILURE() << "an adapter was found";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "No BLE adapter found");
        }
    }
}

}  // namespace
}  // namespace zuno
