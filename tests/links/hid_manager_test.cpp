/*
 * Checks how windows list, open, read, write and close HID devices, mostly against the scripted
 * fake backend. Tests go in either through the installed commands, which return error texts in the
 * outcome, or straight to the shared state object, which throws. The concurrency tests follow one
 * pattern: start a blocking call with std::async, confirm that it is stuck, exercise something
 * else, then release it and check its result. Stalls are scripted in the fake, whose waits give up
 * its mutexes, so a call that gets blocked beside them points at the code under test.
 */
#include "links/hid/hid_quella_state.h"
#include "support/composition.h"

#include "base/command_error.h"
#include "links/fake_hid_backend.h"
#include "links/link_test_support.h"
#include "shell/window_release.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace zuno {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The default of 64 bytes is the one size the write command accepts; other sizes are for the
// refusal tests.
Bytes frame_of(std::uint8_t fill, std::size_t size = 64) { return Bytes(size, fill); }

// Members are initialised in declaration order, so backend has to stay above state, which is built
// from it.
struct HidRig {
    std::shared_ptr<testing::FakeHidBackend> backend = std::make_shared<testing::FakeHidBackend>();
    testing::FakeApp app;
    std::shared_ptr<QuellaHidState> state = std::make_shared<QuellaHidState>(backend);
    WindowRef main;
    WindowRef other;

    HidRig() {
        // Commands and direct calls on rig.state must reach the same object, since tests open
        // through one and check through the other.
        app.states().manage(state);
        main = *app.window_ref("main");
        other = app.add_window("session-2");
    }
    testing::CallOutcome call(const std::string& name, Json args = Json::object(), std::optional<WindowRef> who = {}) {
        return testing::invoke_command(app, name, std::move(args), who.value_or(main));
    }
};

// Both ids must match: the second device differs in product and the third in vendor, so two of the
// four remain. They keep the order of add(), not path order, hence hidraw3 before hidraw2. In the
// JSON the ids are decimal: 0x0525 is 1317, 0xFFFF is 65535 and usage page 0xFF00 is 65280. A
// serial number that was never set comes out as null.
TEST(HidState, ListsOnlyQuellaProcessorsInEnumerationOrder) {
    HidRig rig;
    rig.backend->add("/dev/hidraw3");
    rig.backend->add("/dev/hidraw1", 0x0525, 0x1234);  // same maker, other product
    rig.backend->add("/dev/hidraw0", 0x046d, 0xFFFF);
    rig.backend->add("/dev/hidraw2");
    auto listed = rig.state->list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, "/dev/hidraw3");
    EXPECT_EQ(listed[1].path, "/dev/hidraw2");
    EXPECT_EQ(quella_hid_device_info_json(listed[0]).dump(),
              R"({"path":"/dev/hidraw3","vid":1317,"pid":65535,"manufacturer":"Quella","product":"DSP /dev/hidraw3",)"
              R"("serial_number":null,"interface_number":0,"usage_page":65280})");

    // The command has to give the same list as the direct call.
    auto out = rig.call("quella_hid_list");
    ASSERT_FALSE(out.error) << *out.error;
    ASSERT_EQ(out.value.size(), 2u);
    EXPECT_EQ(out.value[1]["path"], "/dev/hidraw2");
}

// The byte 0xFF cannot occur in UTF-8, so the description carries U+FFFD, encoded as EF BF BD, in
// its place.
TEST(HidState, NonUtf8PathsAreDescribedLossily) {
    HidDeviceEntry e;
    e.path = "/dev/hid\xFFraw";
    EXPECT_EQ(QuellaHidState::describe(e).path, "/dev/hid\xEF\xBF\xBDraw");
}

// Fails one step after another, clearing each error before scripting the next, so that every text
// is tied to its step: init, enumerate, open, then mode. Opening enumerates first, which is why an
// enumeration failure also comes out of open().
TEST(HidState, LibraryFailuresKeepTheirTexts) {
    HidRig rig;
    rig.backend->add("/dev/hidraw0");
    rig.backend->init_error = "no udev";
    EXPECT_EQ(testing::command_error_of([&] { rig.state->list(); }), "hid init fail: no udev");
    rig.backend->init_error.reset();
    rig.backend->enumerate_error = "bus gone";
    EXPECT_EQ(testing::command_error_of([&] { rig.state->list(); }), "hid enumerate fail: bus gone");
    EXPECT_EQ(testing::command_error_of([&] { rig.state->open(rig.main, "/dev/hidraw0"); }),
              "hid enumerate fail: bus gone");
    rig.backend->enumerate_error.reset();
    rig.backend->open_error = "Permission denied";
    EXPECT_EQ(testing::command_error_of([&] { rig.state->open(rig.main, "/dev/hidraw0"); }),
              "hid open fail: Permission denied");
    rig.backend->open_error.reset();
    rig.backend->devices["/dev/hidraw0"]->mode_error = "ioctl";
    EXPECT_EQ(testing::command_error_of([&] { rig.state->open(rig.main, "/dev/hidraw0"); }), "hid mode fail: ioctl");
    // This path is missing from the listing, so the refusal comes before the backend is asked to
    // open it; otherwise the text would start with "hid open fail".
    EXPECT_EQ(testing::command_error_of([&] { rig.state->open(rig.main, "/dev/hidraw9"); }), "no hid founded");
    // Nothing was recorded by the failures, and the path is free again.
    EXPECT_FALSE(rig.state->is_open("main"));
    // Opening from the other window shows that the failed attempts left no claim on the path by
    // main.
    rig.backend->devices["/dev/hidraw0"]->mode_error.reset();
    EXPECT_EQ(rig.state->open(rig.other, "/dev/hidraw0").path, "/dev/hidraw0");
}

// Walks the ownership rules in order: a path held by one window is refused to another, and a
// window that opens a second path gives up its first, which the other window can then take.
TEST(HidState, OneWindowPerDeviceAndOneDevicePerWindow) {
    HidRig rig;
    auto dev0 = rig.backend->add("/dev/hidraw0");
    auto dev1 = rig.backend->add("/dev/hidraw1");
    auto opened = rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}});
    ASSERT_FALSE(opened.error) << *opened.error;
    EXPECT_EQ(opened.value["path"], "/dev/hidraw0");
    EXPECT_EQ(opened.value["vid"], 0x0525);

    auto refused = rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}}, rig.other);
    EXPECT_EQ(refused.error, "USB-HID device /dev/hidraw0 is already open in window main");

    // The same window opening a second path lets the first device go.
    ASSERT_FALSE(rig.call("quella_hid_open", {{"path", "/dev/hidraw1"}}).error);
    // Waits for the handle to be destroyed instead of reading the count at once, so the test does
    // not depend on that happening before the command answers.
    EXPECT_TRUE(dev0->wait_until([](auto& s) { return s.live == 0; }));
    EXPECT_EQ(rig.state->open_handles(), (std::vector<std::pair<std::string, std::string>>{{"main", "/dev/hidraw1"}}));
    ASSERT_FALSE(rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}}, rig.other).error);

    EXPECT_EQ(rig.call("quella_hid_is_open").value, true);
    ASSERT_FALSE(rig.call("quella_hid_close").error);
    EXPECT_EQ(rig.call("quella_hid_is_open").value, false);
    EXPECT_TRUE(dev1->wait_until([](auto& s) { return s.live == 0; }));
    // Closing with nothing open is fine.
    EXPECT_FALSE(rig.call("quella_hid_close").error);
}

// Freezes the first open inside the backend, before a device exists, to show that the path is
// claimed before the backend finishes opening it.
TEST(HidState, TwoWindowsOpeningOnePathAtOnceCannotBothGetIt) {
    HidRig rig;
    auto dev = rig.backend->add("/dev/hidraw0");
    std::promise<void> entered;
    std::promise<void> go;
    auto go_future = go.get_future().share();
    rig.backend->on_open = [&, go_future](const std::string&) {
        // A promise can be set once; a second open that got as far as this hook would throw here.
        entered.set_value();
        go_future.wait();
    };
    auto first = std::async(std::launch::async, [&] { return rig.state->open(rig.main, "/dev/hidraw0"); });
    entered.get_future().wait();
    // The first open is still under way: the second is refused at once.
    EXPECT_EQ(testing::command_error_of([&] { rig.state->open(rig.other, "/dev/hidraw0"); }),
              "USB-HID device /dev/hidraw0 is already open in window main");
    // The hook in progress runs from the fake's own copy, so clearing the member does not disturb
    // it. The first open is already past reading on_open, as entered has been set.
    rig.backend->on_open = nullptr;
    go.set_value();
    EXPECT_EQ(first.get().path, "/dev/hidraw0");
    // One handle in total proves that the refused open never created a device.
    EXPECT_EQ(dev->opens, 1);
}

TEST(HidState, WritesExactlyOneFrameAsAReportWithIdZero) {
    HidRig rig;
    auto dev = rig.backend->add("/dev/hidraw0");
    EXPECT_EQ(rig.call("quella_hid_write", {{"frame", frame_of(1)}}).error, "hid have not opened");
    ASSERT_FALSE(rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}}).error);
    // One byte short, one byte over and empty: each is refused before anything reaches the device,
    // as the empty record below confirms.
    for (std::size_t size : {63u, 65u, 0u}) {
        EXPECT_EQ(rig.call("quella_hid_write", {{"frame", frame_of(1, size)}}).error,
                  "quella frame must be 64 bytes, got " + std::to_string(size));
    }
    EXPECT_TRUE(dev->written.empty());

    auto ok = rig.call("quella_hid_write", {{"frame", frame_of(0x50)}});
    ASSERT_FALSE(ok.error) << *ok.error;
    ASSERT_EQ(dev->written.size(), 1u);
    // The device gets 65 bytes: the report id 0, then the 64 frame bytes of 0x50.
    Bytes expected(65, 0x50);
    expected[0] = 0;
    EXPECT_EQ(dev->written[0], expected);

    // The fake reports 10 bytes taken instead of 65 without throwing, so the error must come from
    // comparing the count.
    dev->accepted = 10;
    EXPECT_EQ(rig.call("quella_hid_write", {{"frame", frame_of(2)}}).error, "hid write fail: short write 10");
    dev->accepted.reset();
    dev->write_error = "No such device";
    EXPECT_EQ(rig.call("quella_hid_write", {{"frame", frame_of(2)}}).error, "hid write fail: No such device");
}

// Dispatches 20 writes without waiting for answers in between, so that several can be pending and
// a reordering would show.
TEST(HidState, WritesGoOutInCallOrder) {
    HidRig rig;
    auto dev = rig.backend->add("/dev/hidraw0");
    ASSERT_FALSE(rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}}).error);
    static const CommandRegistry registry = testing::all_commands();
    std::vector<std::future<void>> answers;
    for (int i = 0; i < 20; ++i) {
        // A promise can only be moved; holding it by shared_ptr lets the callback that captures it
        // be copied.
        auto done = std::make_shared<std::promise<void>>();
        answers.push_back(done->get_future());
        CommandCall c{"quella_hid_write", Json{{"frame", frame_of(static_cast<std::uint8_t>(i))}}, std::nullopt,
                      rig.main, std::nullopt};
        registry.dispatch(c, rig.app, [done](CommandOutcome) { done->set_value(); });
    }
    // All answers must be in before the record is read, or late writes could be missing from it.
    for (auto& a : answers) ASSERT_EQ(a.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(dev->written.size(), 20u);
    // Index 0 holds the report id, so the frame's number is found at index 1.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(dev->written[i][1], i);
}

// Covers the four outcomes of a read: no open device, nothing within the time-out, a report, and a
// device error.
TEST(HidState, ReadsWithATimeOut) {
    HidRig rig;
    auto dev = rig.backend->add("/dev/hidraw0");
    EXPECT_EQ(rig.call("quella_hid_read", {{"timeoutMs", 0}}).error, "hid have not opened");
    ASSERT_FALSE(rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}}).error);

    auto empty = rig.call("quella_hid_read", {{"timeoutMs", 0}});
    ASSERT_FALSE(empty.error) << *empty.error;
    // A time-out is not an error: the answer is still of the bytes kind, with no bytes in it.
    EXPECT_TRUE(empty.is_bytes);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(dev->read_timeouts, std::vector<int>{0});

    // The report comes back as the device delivered it, all 65 bytes with the leading 0 still in
    // place.
    Bytes report(65, 7);
    report[0] = 0;
    dev->push_input(report);
    auto got = rig.call("quella_hid_read", {{"timeoutMs", 0}});
    EXPECT_EQ(got.bytes, report);

    // A report that comes while the read waits, with the largest time-out.
    auto late = std::async(std::launch::async, [&] {
        // 4294967295 does not fit the int that the backend's read takes. A plain cast would give
        // -1, and the fake's wait ends at once for that.
        return rig.call("quella_hid_read", {{"timeoutMs", 4294967295u}});
    });
    // The report is pushed after the read has entered the backend, so it has to wake a waiting
    // read and not merely be found in the queue.
    ASSERT_TRUE(dev->wait_until([](auto& s) { return s.reads_in_progress > 0; }));
    dev->push_input(Bytes(64, 9));
    EXPECT_EQ(late.get().bytes, Bytes(64, 9));

    dev->read_error = "device disconnected";
    EXPECT_EQ(rig.call("quella_hid_read", {{"timeoutMs", 100}}).error, "hid read fail: device disconnected");
}

// Reading and writing on one handle must not share a lock that is held across the blocking read;
// otherwise this write would sit behind the 20-second time-out.
TEST(HidState, AWriteGoesOutWhileAReadWaits) {
    HidRig rig;
    auto dev = rig.backend->add("/dev/hidraw0");
    ASSERT_FALSE(rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}}).error);
    auto reading = std::async(std::launch::async, [&] { return rig.call("quella_hid_read", {{"timeoutMs", 20000}}); });
    ASSERT_TRUE(dev->wait_until([](auto& s) { return s.reads_in_progress > 0; }));
    auto wrote = rig.call("quella_hid_write", {{"frame", frame_of(3)}});
    ASSERT_FALSE(wrote.error) << *wrote.error;
    EXPECT_EQ(dev->written.size(), 1u);
    EXPECT_EQ(reading.wait_for(0ms), std::future_status::timeout);  // the read still waits
    dev->push_input(Bytes(64, 4));
    EXPECT_EQ(reading.get().bytes, Bytes(64, 4));
}

// Stalls a write inside the device and checks that commands which touch no device still answer,
// for the window that is writing and for another one.
TEST(HidState, AStalledWriteDoesNotHoldUpOtherInlineCommands) {
    HidRig rig;
    auto dev = rig.backend->add("/dev/hidraw0");
    ASSERT_FALSE(rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}}).error);
    dev->hold_writes = true;
    auto writing = std::async(std::launch::async, [&] {
        return rig.call("quella_hid_write", {{"frame", frame_of(5)}});
    });
    // No answer after 100 ms is taken as proof that the write is held.
    ASSERT_EQ(writing.wait_for(100ms), std::future_status::timeout);
    // Inline commands of this and other windows still answer.
    EXPECT_EQ(rig.call("quella_hid_is_open").value, true);
    EXPECT_EQ(rig.call("quella_hid_is_open", Json::object(), rig.other).value, false);
    EXPECT_EQ(writing.wait_for(0ms), std::future_status::timeout);
    dev->release_writes();
    EXPECT_FALSE(writing.get().error);
    EXPECT_EQ(dev->written.size(), 1u);
}

// Holds enumeration, on which both listing and opening depend, and checks that is_open still
// answers for both windows. The window counts as closed until the pending open completes.
TEST(HidState, AListingThatWaitsForADeviceDoesNotHoldUpOtherInlineCommands) {
    HidRig rig;
    rig.backend->add("/dev/hidraw0");
    rig.backend->hold_enumerate = true;
    auto listing = std::async(std::launch::async, [&] { return rig.call("quella_hid_list"); });
    ASSERT_EQ(listing.wait_for(100ms), std::future_status::timeout);
    // Opening waits for the device as well, but not in front of other inline commands.
    auto opening = std::async(std::launch::async, [&] {
        return rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}});
    });
    ASSERT_EQ(opening.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(rig.call("quella_hid_is_open").value, false);
    EXPECT_EQ(rig.call("quella_hid_is_open", Json::object(), rig.other).value, false);
    EXPECT_EQ(listing.wait_for(0ms), std::future_status::timeout);
    // Wakes both waiting calls, the listing and the open.
    rig.backend->release_enumerate();
    const auto listed = listing.get();
    ASSERT_FALSE(listed.error) << *listed.error;
    EXPECT_EQ(listed.value.size(), 1u);
    EXPECT_FALSE(opening.get().error);
    EXPECT_EQ(rig.call("quella_hid_is_open").value, true);
}

// Runs the release step by hand for a stale and for a current window reference, then shows that
// the path can be opened again.
TEST(HidState, ADestroyedWindowReleasesItsDevice) {
    HidRig rig;
    auto dev = rig.backend->add("/dev/hidraw0");
    ASSERT_FALSE(rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}}, rig.other).error);
    // Picks the step by order and name and returns how many matched, so an expected 1 also catches
    // a step that is missing or registered twice.
    auto run_release = [&](const WindowRef& window) {
        int steps = 0;
        for (const auto& step : testing::all_release_steps()) {
            if (step.order == ReleaseOrder::HidHandles && step.name == "quella-hid") {
                step.run(rig.app, window);
                ++steps;
            }
        }
        return steps;
    };
    // A late release of an earlier window with the same label changes nothing.
    EXPECT_EQ(run_release(WindowRef{"session-2", rig.other.instance - 1}), 1);
    EXPECT_TRUE(rig.state->is_open("session-2"));

    rig.app.remove_window("session-2");
    EXPECT_EQ(run_release(rig.other), 1);
    EXPECT_FALSE(rig.state->is_open("session-2"));
    EXPECT_TRUE(dev->wait_until([](auto& s) { return s.live == 0; }));
    // This call comes from main while the device was held by session-2, so it works only if the
    // release gave up the path.
    auto reopened = rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}});
    EXPECT_FALSE(reopened.error);
}

// Closes the device under a read that is waiting in it. The read must answer as on a time-out,
// with no error and no bytes, and the handle must still be destroyed afterwards.
TEST(HidState, ClosingEndsAPendingRead) {
    HidRig rig;
    auto dev = rig.backend->add("/dev/hidraw0");
    ASSERT_FALSE(rig.call("quella_hid_open", {{"path", "/dev/hidraw0"}}).error);
    auto reading = std::async(std::launch::async, [&] { return rig.call("quella_hid_read", {{"timeoutMs", 20000}}); });
    ASSERT_TRUE(dev->wait_until([](auto& s) { return s.reads_in_progress > 0; }));
    ASSERT_FALSE(rig.call("quella_hid_close").error);
    auto out = reading.get();
    EXPECT_FALSE(out.error);
    EXPECT_TRUE(out.bytes.empty());
    EXPECT_TRUE(dev->wait_until([](auto& s) { return s.live == 0; }));
}

// Built without the fake, so it looks at the machine's own devices and relies on no matching
// processor being attached to the machine that runs the tests.
TEST(HidHidapi, RealEnumerationHereIsEmptyNotAnError) {
    QuellaHidState state;
    EXPECT_TRUE(state.list().empty());
    EXPECT_EQ(testing::command_error_of([&] {
                  state.open(WindowRef{"main", 1}, "/dev/hidraw-none");
              }),
              "no hid founded");
}

}  // namespace
}  // namespace zuno
