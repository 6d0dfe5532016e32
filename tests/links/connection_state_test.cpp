// The registry of links: ownership by window, the connect frame shared by every
// link kind, release, listing, write routing, and what the traffic logs show.
#include "base/command_error.h"
#include "links/connection/connection_traffic_log.h"
#include "links/connection_test_support.h"
#include "links/fake_ble_central.h"
#include "shell/logging.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace zuno {
namespace {

using namespace testing;

// A stream link of a plugged kind ("wifi"), as the TCP link will be.
class FakeStreamLink : public WindowLink {
public:
    // The methods of this fake lock, because a test may hold open() on one thread while the
    // registry queries or closes the link from another.
    bool is_live() const override {
        std::lock_guard lock(mutex_);
        return live_;
    }
    // lose() keeps the peer, so a dead link still names a handle; liveness has to be asked
    // separately.
    std::optional<std::string> handle() const override {
        std::lock_guard lock(mutex_);
        return peer_;
    }
    // The text of this CommandError is what the write_data caller sees for a link that died.
    void write(const LinkBytes& data) override {
        std::lock_guard lock(mutex_);
        if (!live_) throw CommandError("Not connected to any device");
        written_.push_back(data);
    }
    // Counts each call, even on a link that is already closed, so tests can catch a missing or a
    // second close.
    void close() override {
        std::lock_guard lock(mutex_);
        live_ = false;
        peer_.reset();
        ++closes_;
    }
    // Blocks while hold_ is set. The wait gives up the mutex, so close() can run in the meantime,
    // but the open then still ends with a live link. Whoever releases a window during a connect
    // therefore needs a close after the open has returned.
    void open(const std::string& peer) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !hold_; });
        live_ = true;
        peer_ = peer;
    }
    // Plays the far end going away: only the liveness changes, with no close counted and the peer
    // kept.
    void lose() {
        std::lock_guard lock(mutex_);
        live_ = false;
    }
    // The notify makes a waiting open() check the flag again; without it, lifting the hold would
    // leave that thread asleep.
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        hold_ = on;
        cv_.notify_all();
    }
    // Returns a copy taken under the lock, so the caller can compare it while writes go on.
    std::vector<LinkBytes> written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }
    int closes() const {
        std::lock_guard lock(mutex_);
        return closes_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool live_ = false;
    bool hold_ = false;
    std::optional<std::string> peer_;
    std::vector<LinkBytes> written_;
    int closes_ = 0;
};

// Runs the registry with an extra "wifi" kind beside serial and Bluetooth. The factory notes the
// link it makes for each owner in wifi_, so a test can act as the far end (lose, hold) and inspect
// what the registry did to it (written, closes).
class ConnectionRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionOptions options{test_serial_config(lab_)};
        options.plugins.kinds = {
            WindowLinkKind{kWifiKind, [this](AppHandle&, boost::asio::io_context&, const std::string& owner) {
                               auto link = std::make_shared<FakeStreamLink>();
                               std::lock_guard lock(mutex_);
                               // Overwrites the earlier link of the same label. A test that
                               // reopens a window must keep its own pointer to the first link.
                               wifi_[owner] = link;
                               return link;
                           }}};
        central_->adapter_list = {adapter_};
        auto amp = std::make_shared<FakePeripheral>("AA:00:00:00:00:01");
        adapter_->known = {amp};
        harness_ = std::make_unique<Harness>(std::move(options), central_, BleTimings{});
        for (auto label : {"session-a", "session-b"}) harness_->app.add_window(label);
    }
    Harness& h() { return *harness_; }
    WindowRef ref(const std::string& label) { return *h().app.window_ref(label); }
    std::shared_ptr<FakeStreamLink> wifi(const std::string& label) {
        // Asking for the window's links creates its entry and runs the factory, so the lookup
        // below finds a link. This must stay outside the lock: the factory takes the same mutex_,
        // which is not recursive, and would deadlock.
        h().state->links_of(ref(label));
        std::lock_guard lock(mutex_);
        return wifi_.at(label);
    }
    // The frame a connect_tcp command will run.
    void connect_wifi(const std::string& label, const std::string& peer) {
        // Fetched before the frame starts, so the callbacks below use a link that already exists
        // and the check inside can compare it with the one the registry passes in.
        auto link = wifi(label);
        h().state->connect_link(
            ref(label), kWifiKind,
            [&](const WindowLinks& links) {
                // A failed ASSERT here leaves only this lambda, not the test: the link then stays
                // unopened and later checks fail too.
                ASSERT_EQ(links.link(kWifiKind), link);
                link->open(peer);
            },
            [&] { link->close(); });
    }

    TempDir dir_;
    // Initialised from dir_, so it has to be declared after it.
    std::filesystem::path lab_ = dir_.path() / "zuno-lab-dsp";
    std::shared_ptr<FakeCentral> central_ = std::make_shared<FakeCentral>();
    std::shared_ptr<FakeAdapter> adapter_ = std::make_shared<FakeAdapter>();
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeStreamLink>> wifi_;
    // Declared last and so destroyed first, while the fakes, the map and its mutex, which the
    // factory reaches through this fixture, still exist.
    std::unique_ptr<Harness> harness_;
};

// With no recorded type the close is announced as "serial", and the command succeeds. Only the
// calling window hears of it.
TEST_F(ConnectionRegistry, DisconnectWithoutALinkStillAnnouncesASerialClose) {
    EXPECT_EQ(h().ok("session-a", "disconnect"), Json(nullptr));
    EXPECT_EQ(h().events("session-a", "connection:disconnected"),
              (std::vector<Json>{{{"owner", "session-a"}, {"type", "serial"}}}));
    EXPECT_TRUE(h().event_names("session-b").empty());
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(false));
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json(nullptr));
}

TEST_F(ConnectionRegistry, AnUnknownRecordedTypeFailsAndIsCleared) {
    // The entry must exist before the type is set, because set_active ignores a window without
    // one, as the next test shows.
    h().state->links_of(ref("session-a"));
    h().state->set_active("session-a", "carrier-pigeon");
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(false));
    EXPECT_EQ(h().error("session-a", "write_data", {{"data", {1}}}), "Unknown connection type");
    // The disconnect reports the error but clears the unknown type all the same, so the window is
    // not stuck with it.
    EXPECT_EQ(h().error("session-a", "disconnect"), "Unknown connection type");
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json(nullptr));
}

TEST_F(ConnectionRegistry, SetActiveWithoutAnEntryChangesNothing) {
    h().state->set_active("nobody", "serial");
    EXPECT_FALSE(h().state->has_entry("nobody"));
    EXPECT_EQ(h().state->active_of("nobody"), std::nullopt);
}

// Takes the plugged kind through connect, write, listing, the guard against a second link,
// disconnect and loss, without code for that kind in the commands used here.
TEST_F(ConnectionRegistry, APluggedStreamKindFollowsTheSameFrame) {
    connect_wifi("session-a", "10.10.10.254:3333");
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("wifi"));
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(true));
    EXPECT_EQ(h().ok("session-a", "write_data", {{"data", {7, 8}}}), Json(nullptr));
    // The bytes arrive as a single write of two; nothing is split or added on the way.
    EXPECT_EQ(wifi("session-a")->written(), (std::vector<LinkBytes>{{7, 8}}));
    EXPECT_EQ(h().ok("session-b", "list_connections"),
              (Json::array({Json{{"handle", "10.10.10.254:3333"}, {"kind", "wifi"}, {"owner", "session-a"}}})));
    // One live link per window, whatever the kinds.
    EXPECT_EQ(h().error("session-a", "connect_serial", {{"portName", lab_.string()}, {"baudRate", 0}}),
              "Already connected to a wifi device. Disconnect first.");
    EXPECT_EQ(h().ok("session-a", "disconnect"), Json(nullptr));
    EXPECT_EQ(wifi("session-a")->closes(), 1);
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json(nullptr));

    // A link that died keeps its recorded type until the next connect clears it.
    connect_wifi("session-a", "127.0.0.1:3333");
    wifi("session-a")->lose();
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("wifi"));
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(false));
    EXPECT_EQ(h().error("session-a", "write_data", {{"data", {1}}}), "Not connected to any device");
    // The guard looks at whether the link is alive, not just at the recorded "wifi", so this
    // connect goes through without a disconnect first.
    connect_wifi("session-a", "127.0.0.1:3334");
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(true));
}

// Another window's live link must not be used as a fallback: the write fails and session-b's link
// receives nothing.
TEST_F(ConnectionRegistry, WritesGoOnlyOverTheCallersOwnLink) {
    connect_wifi("session-b", "127.0.0.1:3333");
    EXPECT_EQ(h().error("session-a", "write_data", {{"data", {1, 2}}}), "Not connected to any device");
    EXPECT_TRUE(wifi("session-b")->written().empty());
}

// The links are opened in the order session-b, session-a, main-2 and must be listed as main-2,
// session-a, session-b, so neither the order of opening nor the kind decides.
TEST_F(ConnectionRegistry, ListConnectionsSortsByOwnerThenHandle) {
    Pty pty;
    point_link(lab_, pty.slave_path());
    h().ok("session-b", "connect_serial", {{"portName", lab_.string()}, {"baudRate", 0}});
    h().ok("session-a", "connect_ble",
           {{"deviceId", "AA:00:00:00:00:01"}, {"txCharacteristicUuid", nullptr}, {"rxCharacteristicUuid", nullptr}});
    h().app.add_window("main-2");
    connect_wifi("main-2", "zz:1");
    const Json expected = Json::array({
        Json{{"owner", "main-2"}, {"kind", "wifi"}, {"handle", "zz:1"}},
        Json{{"owner", "session-a"}, {"kind", "bluetooth"}, {"handle", "AA:00:00:00:00:01"}},
        Json{{"owner", "session-b"}, {"kind", "serial"}, {"handle", lab_.string()}},
    });
    EXPECT_EQ(h().ok("session-a", "list_connections"), expected);
    // The dumped string also pins the key order: owner, kind, handle.
    EXPECT_EQ(connection_info_json({"o", "hid", "/dev/hidraw0"}).dump(),
              R"({"owner":"o","kind":"hid","handle":"/dev/hidraw0"})");
}

// The window goes away while its link is still opening. The connect must notice this once the open
// returns, close the link and fail, or a live link would remain that no window owns.
TEST_F(ConnectionRegistry, AWindowReleasedWhileItsLinkOpensGetsTheLinkClosed) {
    auto link = wifi("session-a");
    // Set before the other thread starts, so its open() cannot slip through.
    link->hold(true);
    auto connecting = std::async(std::launch::async, [&] {
        try {
            connect_wifi("session-a", "127.0.0.1:3333");
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    ASSERT_TRUE(wait_until([&] { return h().state->has_entry("session-a"); }));
    // wifi() above has already created the entry, so it is this pause that gives the other thread
    // time to reach the held open().
    std::this_thread::sleep_for(20ms);
    h().state->release_window(ref("session-a"));
    EXPECT_FALSE(h().state->has_entry("session-a"));
    link->hold(false);
    EXPECT_EQ(connecting.get(), "Window closed while connecting");
    // The open finishes after the release and makes the link live again, so a single close with a
    // dead link at the end means that the close came after the open.
    EXPECT_EQ(link->closes(), 1);
    EXPECT_FALSE(link->is_live());
}

// A window reference holds an instance as well as a label, and a release applies to that instance
// only. Matching by label alone would let the late release close the link of the reopened window.
TEST_F(ConnectionRegistry, ALateReleaseOfAClosedWindowSparesTheNewWindowOfItsLabel) {
    const WindowRef old = ref("session-a");
    // Kept here because the reopened window's link replaces this one in wifi_.
    auto first = wifi("session-a");
    connect_wifi("session-a", "127.0.0.1:1");
    h().state->release_window(old);
    EXPECT_EQ(first->closes(), 1);
    EXPECT_FALSE(h().state->has_entry("session-a"));

    h().app.remove_window("session-a");
    const WindowRef reopened = h().app.add_window("session-a");
    ASSERT_NE(reopened.instance, old.instance);
    connect_wifi("session-a", "127.0.0.1:2");
    h().state->release_window(old);  // a second, late release of the closed window
    EXPECT_EQ(h().ok("session-a", "is_connected"), Json(true));
    EXPECT_EQ(h().ok("session-a", "get_connection_type"), Json("wifi"));
    // The entry has survived, so wifi() returns the reopened window's existing link, and the late
    // release must not have closed it.
    EXPECT_EQ(wifi("session-a")->closes(), 0);
}

// Releasing must not create an entry as a side effect, nor announce a disconnect for a window that
// never had a link.
TEST_F(ConnectionRegistry, ReleasingAWindowWithoutLinksDoesNothing) {
    h().state->release_window(ref("session-b"));
    EXPECT_TRUE(h().app.emitted().empty());
    EXPECT_FALSE(h().state->has_entry("session-b"));
}

// ---- what the traffic logs show -------------------------------------------------

std::vector<std::uint8_t> pin_frame() {
    // SET BlePIN: enabled + "123456", DLC = 7 + 5.
    return {0xAA, 0x55, 0x01, 0xE4, 0x0C, 0x01, 0x00, 0x07, 0x01, '1', '2', '3', '4', '5', '6', 0xBE, 0xEF};
}

// The mask flags of a stream read (or written) in two chunks, split at `split`.
std::vector<bool> scan_in_two(const std::vector<std::uint8_t>& stream, std::size_t split) {
    // One mask reads both chunks, so what it remembers at the split decides the flags of the
    // second. The result has one flag per byte of the whole stream, and either chunk may be empty.
    TrafficMask mask;
    std::vector<std::uint8_t> a(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<std::uint8_t> b(stream.begin() + static_cast<std::ptrdiff_t>(split), stream.end());
    auto flags = mask.scan(a);
    auto rest = mask.scan(b);
    flags.insert(flags.end(), rest.begin(), rest.end());
    return flags;
}

TEST(ConnectionTrafficLog, PinFramesAreMaskedWhereverTheChunksSplit) {
    std::vector<std::uint8_t> stream = {0x00, 0xAA, 0x55, 0x00, 0x00, 0x05, 0x01, 0x00, 0x01, 0x11, 0x22};
    // Eleven bytes come before the PIN frame: one of noise and a plain 10-byte frame that must
    // stay readable.
    const std::size_t pin_at = stream.size();
    const auto pin = pin_frame();
    stream.insert(stream.end(), pin.begin(), pin.end());
    stream.push_back(0x33);
    // Includes both ends, 0 and the full size, where one of the two chunks is empty.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        auto flags = scan_in_two(stream, split);
        for (std::size_t i = 0; i < stream.size(); ++i) {
            // With the frame starting at 11, bytes 19 to 27 are hidden. The 8 header bytes before
            // them and the 0x33 at 28 stay visible, so the mask has to stop exactly at the end of
            // the frame.
            const bool secret = i >= pin_at + 8 && i < pin_at + pin.size();  // payload and checksum
            EXPECT_EQ(flags[i], secret) << "split " << split << " byte " << i;
        }
    }
}

TEST(ConnectionTrafficLog, ASyncPairInsideAPayloadNeverHidesTheNextPin) {
    // A plain frame whose payload (and then checksum) holds AA 55, then the PIN frame.
    for (const std::vector<std::uint8_t>& plain :
         {std::vector<std::uint8_t>{0xAA, 0x55, 0x00, 0x10, 0x07, 0x01, 0x00, 0x02, 0xAA, 0x55, 0x12, 0x34},
          std::vector<std::uint8_t>{0xAA, 0x55, 0x00, 0x10, 0x06, 0x01, 0x00, 0x02, 0x00, 0xAA, 0x55},
          std::vector<std::uint8_t>{0xAA, 0x55, 0x00, 0x10, 0x05, 0x01, 0x00, 0x02, 0xAA, 0xAA}}) {
        // The fifth byte plus 5 gives a frame's full length: 0x07 makes 12 bytes, 0x06 makes 11
        // and 0x05 makes 10. Only by counting to that end does the mask pass over the inner AA 55;
        // the last variant ends in AA AA, directly before the real sync pair.
        std::vector<std::uint8_t> stream = plain;
        const auto pin = pin_frame();
        stream.insert(stream.end(), pin.begin(), pin.end());
        for (std::size_t split = 0; split <= stream.size(); ++split) {
            auto flags = scan_in_two(stream, split);
            std::vector<std::uint8_t> shown = stream;
            // A byte takes three characters in the dump, two digits and a space, so a 12-byte
            // plain frame is skipped as 36 characters and the comparison starts at the PIN frame.
            EXPECT_EQ(hex_text(shown, flags).substr(plain.size() * 3),
                      "aa 55 01 e4 0c 01 00 07 ** ** ** ** ** ** ** ** **")
                << "split " << split << " after " << hex_text(plain);
        }
    }
}

TEST(ConnectionTrafficLog, ASyncPairInNoiseNeverHidesTheNextPin) {
    // Noise with a sync pair whose "header" announces a long frame, then the PIN frame,
    // each stream split at every point (a new write or read), and with the digest of the text protocol.
    const auto pin = pin_frame();
    // Taken at its word, the 0xFF in the first noise would announce 260 bytes and the 0xF0 in the
    // second 245, swallowing the PIN frame that follows. The mask must therefore still spot a PIN
    // frame inside such a stretch.
    for (const std::vector<std::uint8_t>& noise :
         {std::vector<std::uint8_t>{0x13, 0xAA, 0x55, 0x07, 0x08, 0xFF, 0x00},
          std::vector<std::uint8_t>{0xAA, 0x55, 0xAA, 0x55, 0x00, 0x10, 0xF0}, std::vector<std::uint8_t>{0xAA, 0x55}}) {
        std::vector<std::uint8_t> stream = noise;
        stream.insert(stream.end(), pin.begin(), pin.end());
        for (std::size_t split = 0; split <= stream.size(); ++split) {
            auto flags = scan_in_two(stream, split);
            const std::string shown = hex_text(stream, flags);
            // The last nine bytes take 9 * 3 - 1 = 26 characters, as no space follows the last
            // one. Only these are compared; how the noise itself is shown is left open.
            EXPECT_EQ(shown.substr(shown.size() - 9 * 3 + 1), "** ** ** ** ** ** ** ** **")
                << "split " << split << ": " << shown;
        }
    }
    const std::string text = "7::checkPassword?0123456789abcdef0123456789ABCDEF\r\n";
    // The splits also fall inside the command name and inside the digest, so both must be
    // recognised across chunks. One star stands for one hidden byte, and the line end stays
    // visible.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        const std::vector<std::uint8_t> all(text.begin(), text.end());
        EXPECT_EQ(escaped_text(all, scan_in_two(all, split), false),
                  "7::checkPassword?********************************\\r\\n")
            << "split " << split;
    }
}

// Here the whole payload and checksum of the fragment are hidden: 0x07 + 5 gives 12 bytes, of
// which the first 8 are shown.
TEST(ConnectionTrafficLog, ReliableFragmentsAndPasswordDigestsAreMaskedToo) {
    TrafficMask mask;
    const std::vector<std::uint8_t> fragment = {0xAA, 0x55, 0x02, 0xD2, 0x07, 0x01, 0x00, 0x09, 0x31, 0x32, 0x00, 0x00};
    EXPECT_EQ(hex_text(fragment, mask.scan(fragment)), "aa 55 02 d2 07 01 00 09 ** ** ** **");

    const std::string text = "7::checkPassword?0123456789abcdef0123456789ABCDEF\r\nok";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // A mask of its own, so that nothing remembered from the binary frame affects the text. The
    // "ok" after the line end shows that hiding stops with the digest.
    TrafficMask text_mask;
    EXPECT_EQ(escaped_text(bytes, text_mask.scan(bytes), false),
              "7::checkPassword?********************************\\r\\nok");
}

// Line breaks count as text and so does empty input, but the control byte 0x7F does not.
TEST(ConnectionTrafficLog, TextAndTimeForms) {
    const std::vector<std::uint8_t> text = {'a', '"', '\\', '\n', '\r'};
    EXPECT_TRUE(is_log_text(text));
    EXPECT_TRUE(is_log_text({}));
    EXPECT_FALSE(is_log_text({'a', 0x7F}));
    // The quoted form escapes the quote and the backslash; the unquoted form leaves both as they
    // are and only spells out the line breaks. Empty flags mean that nothing is masked.
    EXPECT_EQ(escaped_text(text, {}, true), R"("a\"\\\n\r")");
    EXPECT_EQ(escaped_text(text, {}, false), R"(a"\\n\r)");
    EXPECT_EQ(hex_text({0x00, 0xFF, 0x1A}), "00 ff 1a");
    // Whole seconds are printed in seconds and other values in milliseconds, while seconds_text
    // stays in seconds and drops trailing zeros: 2500ms gives "2.5" and 12000ms gives "12".
    EXPECT_EQ(duration_text(std::chrono::milliseconds(3000)), "3s");
    EXPECT_EQ(duration_text(std::chrono::milliseconds(500)), "500ms");
    EXPECT_EQ(seconds_text(std::chrono::milliseconds(12000)), "12");
    EXPECT_EQ(seconds_text(std::chrono::milliseconds(150)), "0.15");
    EXPECT_EQ(seconds_text(std::chrono::milliseconds(2500)), "2.5");
}

// Follows one PIN frame out through write_data and back in through the serial reader, which log to
// different loggers and must both hide it.
TEST_F(ConnectionRegistry, TrafficDumpsAreDebugLinesWithoutThePin) {
    LogCapture commands("app_lib::connection_commands");
    LogCapture serial("app_lib::serial_manager");
    Pty pty;
    point_link(lab_, pty.slave_path());
    h().ok("session-a", "connect_serial", {{"portName", lab_.string()}, {"baudRate", 0}});
    h().ok("session-a", "write_data", {{"data", pin_frame()}});
    h().ok("session-a", "write_data", {{"data", {'h', 'i', '\n'}}});
    // The far end gets all 17 + 3 bytes unchanged, so masking affects the log text and not the
    // data sent.
    EXPECT_EQ(pty.receive(pin_frame().size() + 3).size(), pin_frame().size() + 3);
    pty.send(pin_frame());
    ASSERT_TRUE(wait_until([&] { return serial.count_containing("Serial RX:") == 1; }));
    // The front end still gets the bytes; only the log hides them.
    EXPECT_EQ(h().events("session-a", "connection:data")[0]["data"], Json(pin_frame()));

    EXPECT_EQ(
        commands.count_containing("[CMD] write_data: 17 bytes hex=aa 55 01 e4 0c 01 00 07 ** ** ** ** ** ** ** ** **"),
        1u);
    // Printable data is dumped as quoted text, whereas the PIN frame above holds bytes that are
    // not text and appears as hex.
    EXPECT_EQ(commands.count_containing(R"([CMD] write_data: 3 bytes ascii="hi\n")"), 1u);
    EXPECT_EQ(serial.count_containing("Serial RX: 17 bytes hex=aa 55 01 e4 0c 01 00 07 ** ** ** ** ** ** ** ** **"),
              1u);
    // The PIN could show up as hex pairs or as plain digits, so both forms are searched for in
    // both logs.
    for (const auto* capture : {&commands, &serial}) {
        for (const auto& line : capture->lines()) {
            EXPECT_EQ(line.find("31 32 33"), std::string::npos) << line;
            EXPECT_EQ(line.find("123456"), std::string::npos) << line;
        }
    }

    // At the normal level the traffic is not logged at all.
    logging::get("app_lib::connection_commands")->set_level(spdlog::level::info);
    h().ok("session-a", "write_data", {{"data", {1, 2}}});
    EXPECT_EQ(commands.count_containing("write_data: 2 bytes"), 0u);
}

TEST_F(ConnectionRegistry, EachLinkKeepsItsOwnSentStreamForTheMask) {
    LogCapture commands("app_lib::connection_commands");
    // Set here explicitly, because a test that ran earlier in the same process may have left this
    // logger at info, which would drop the dumps.
    logging::get("app_lib::connection_commands")->set_level(spdlog::level::debug);
    const auto pin = pin_frame();
    // Ten bytes are the 8-byte header, the enabled flag and the first digit. The 7 bytes of the
    // tail mean nothing on their own and are hidden only if the same link has just sent the head.
    const LinkBytes head(pin.begin(), pin.begin() + 10);  // the header and the first PIN digit
    const LinkBytes tail(pin.begin() + 10, pin.end());
    const std::string masked_tail = "hex=** ** ** ** ** ** **";
    connect_wifi("session-a", "127.0.0.1:3333");
    connect_wifi("session-b", "127.0.0.1:3334");
    // Another window's writes in between never disturb the stream of the first.
    h().ok("session-a", "write_data", {{"data", head}});
    h().ok("session-b", "write_data", {{"data", tail}});
    h().ok("session-a", "write_data", {{"data", tail}});
    // session-b sent the tail without a head, so its dump is readable, while session-a's is masked
    // although session-b wrote in between: one line of each form.
    EXPECT_EQ(commands.count_containing(masked_tail), 1u);
    EXPECT_EQ(commands.count_containing("hex=32 33 34 35 36 be ef"), 1u);
    // A new link of the window starts a new stream: a half frame from before is forgotten.
    h().ok("session-a", "write_data", {{"data", head}});
    h().ok("session-a", "disconnect");
    connect_wifi("session-a", "127.0.0.1:3335");
    h().ok("session-a", "write_data", {{"data", tail}});
    EXPECT_EQ(commands.count_containing(masked_tail), 1u);
    // The tail sent over the new link is shown in full, raising the readable count from 1 to 2
    // while the masked count stays at 1.
    EXPECT_EQ(commands.count_containing("hex=32 33 34 35 36 be ef"), 2u);
}

}  // namespace
}  // namespace zuno
