/*
 * Drives AudioManager against a fake host whose devices, delays and errors are set by each test.
 * Start and stop are requests that wait for an answer from a capture thread, within the limits in
 * CaptureTimings. Switches such as capture mode take effect on that thread later, so the tests
 * poll with eventually before they feed samples. Fed samples go through the stream into the shared
 * buffer, from which the accessors read the recording and the level loop makes the audio-rms
 * events that the fake app collects.
 */
#include "audio/manager.h"
#include "audio_test_support.h"
#include "support/fake_audio_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zuno {
namespace {

using audio_test::eventually;
using audio_test::interleaved;
using namespace std::chrono_literals;

// Start and stop may wait up to a second for their answer, which leaves slack on a busy machine,
// while the 2 ms level period makes level events arrive quickly. A test that needs a timeout
// lowers start_answer itself.
CaptureTimings fast_timings() {
    CaptureTimings t;
    t.start_answer = 1000ms;
    t.stop_answer = 1000ms;
    t.level_period = 2ms;
    return t;
}

// Holds the manager together with the app and host it works on. The manager is declared last, so
// it is destroyed first, while the other two still exist. It is optional so that the devices can
// be added before it is built.
struct ManagerRig {
    testing::FakeApp app;
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    std::optional<AudioManager> manager;

    explicit ManagerRig(CaptureTimings timings = fast_timings()) {
        host->add_input("Built-in Audio Analog Stereo");
        // Listed ahead of the real input and also carrying "ZUNO USB" in its name, so a pick by
        // name alone would stop here.
        host->add_input("Monitor of ZUNO USB Audio Analog Stereo").monitor = true;
        host->add_input("ZUNO USB Audio Analog Stereo", 2, 48000, SampleFormat::I16);
        host->add_output("ZUNO USB Audio Output");
        manager.emplace(app, host, timings);
    }
    AudioManager& m() { return *manager; }
};

TEST(AudioManager, StartsOnTheAmplifierInputButNeverOnAMonitor) {
    ManagerRig rig;
    EXPECT_EQ(rig.m().sample_rate(), 48000u);
    // No device name asks for the automatic pick.
    auto started = rig.m().start(std::nullopt);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(rig.m().active());
    EXPECT_EQ(rig.m().running_device(), "ZUNO USB Audio Analog Stereo");
    EXPECT_TRUE(rig.host->is_playing("ZUNO USB Audio Analog Stereo"));
    EXPECT_EQ(rig.host->open_streams("Monitor of ZUNO USB Audio Analog Stereo"), 0u);
}

TEST(AudioManager, StartFailuresAreAnsweredWithTheirTexts) {
    // Each case changes a fresh host, then starts either the named device or, without a name, the
    // automatic pick. The whole error text is compared, since the wording depends on the path: a
    // failed listing reads "audio devices" for the automatic pick and "devices" for a named one.
    struct Case {
        const char* name;
        std::function<void(FakeAudioHost&)> setup;
        std::optional<std::string> device;
        std::string error;
    } cases[] = {
        {"no amplifier", [](FakeAudioHost& h) { h.remove_device("ZUNO USB Audio Analog Stereo"); }, std::nullopt,
         "No ZUNO USB audio device found"},
        {"only its monitor",
         [](FakeAudioHost& h) {
             // Two monitors with the brand in their names are left, the one from the rig and this
             // one, and neither may be picked.
             h.remove_device("ZUNO USB Audio Analog Stereo");
             h.add_input("Monitor of Zuno Virtual Measurement Output").monitor = true;
         },
         std::nullopt, "No ZUNO USB audio device found"},
        {"listing fails, automatic", [](FakeAudioHost& h) { h.fail_enumeration("Connection refused"); }, std::nullopt,
         "Failed to enumerate audio devices: Connection refused"},
        {"listing fails, named", [](FakeAudioHost& h) { h.fail_enumeration("Connection refused"); },
         "Built-in Audio Analog Stereo", "Failed to enumerate devices: Connection refused"},
        {"unknown name", [](FakeAudioHost&) {}, "USB Microphone", "Audio device not found: USB Microphone"},
        {"an output's name", [](FakeAudioHost&) {}, "ZUNO USB Audio Output",
         "Audio device not found: ZUNO USB Audio Output"},
        {"unsigned 8-bit", [](FakeAudioHost& h) { h.add_input("Old Card", 1, 8000, SampleFormat::U8); }, "Old Card",
         "Unsupported sample format: U8"},
        {"configuration unreadable",
         [](FakeAudioHost& h) { h.add_input("Broken Card").config_error = "Input/output error"; }, "Broken Card",
         "Failed to get device config: Input/output error"},
        {"stream refused", [](FakeAudioHost& h) { h.add_input("Busy Card").build_error = "Device or resource busy"; },
         "Busy Card", "Failed to build audio stream: Device or resource busy"},
        {"stream does not start", [](FakeAudioHost& h) { h.add_input("Stuck Card").play_error = "Timeout"; },
         "Stuck Card", "Failed to start audio stream: Timeout"},
    };
    for (const auto& c : cases) {
        // A new rig per case keeps removed devices and failing listings from leaking into the next
        // one.
        ManagerRig rig;
        c.setup(*rig.host);
        auto started = rig.m().start(c.device);
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error(), c.error) << c.name;
        EXPECT_FALSE(rig.m().active()) << c.name;
        // Only named cases have a device to look up. For the stream that was built but would not
        // play, zero open streams shows that it was dropped again.
        if (c.device) {
            EXPECT_EQ(rig.host->open_streams(*c.device), 0u) << c.name;
        }
    }
}

TEST(AudioManager, EveryAcceptedFormatArrivesAsFloat) {
    struct Case {
        SampleFormat format;
        std::vector<unsigned char> bytes;  // one frame, mono
        float expected;
    };
    // Copies the value's bytes as they lie in memory, so the fake device delivers them in the
    // machine's own byte order.
    auto bytes_of = [](auto v) {
        std::vector<unsigned char> b(sizeof(v));
        std::memcpy(b.data(), &v, sizeof(v));
        return b;
    };
    // The expected values are exact in binary, which allows comparison without a tolerance: -16384
    // / 32768 = -0.5, 2^29 / 2^31 = 0.25 and (49152 - 32768) / 32768 = 0.5.
    Case cases[] = {{SampleFormat::I16, bytes_of(std::int16_t{-16384}), -0.5f},
                    {SampleFormat::I32, bytes_of(std::int32_t{1 << 29}), 0.25f},
                    {SampleFormat::U16, bytes_of(std::uint16_t{49152}), 0.5f},
                    {SampleFormat::F32, bytes_of(0.125f), 0.125f},
                    {SampleFormat::F64, bytes_of(-0.75), -0.75f}};
    for (const auto& c : cases) {
        ManagerRig rig;
        rig.host->add_input("Card", 1, 48000, c.format);
        ASSERT_TRUE(rig.m().start("Card")) << sample_format_name(c.format);
        rig.m().set_capture_mode(true);
        // The capture switch is carried out by the thread; a sample fed before it arrives would
        // not be recorded.
        ASSERT_TRUE(
            eventually([&] { return rig.m().buffer()->with([](AudioBuffer& b) { return b.capture_mode(); }); }));
        ASSERT_TRUE(rig.host->feed_input("Card", c.bytes.data(), 1));
        // Read without polling, which relies on the fake host running the stream callback before
        // feed_input returns.
        auto captured = rig.m().get_captured_channel(0);
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured[0], c.expected) << sample_format_name(c.format);
        EXPECT_EQ(rig.m().get_captured_samples(), captured);  // one channel: the mono signal is that channel
    }
}

TEST(AudioManager, AStartThatTimesOutIsNotTakenForTheNextOne) {
    CaptureTimings t = fast_timings();
    // The caller gives up after 100 ms while building the stream takes 400 ms, so the start is
    // abandoned when the thread is still inside the build.
    t.start_answer = 100ms;
    ManagerRig rig(t);
    rig.host->add_input("Slow Card").build_delay = 400ms;
    auto first = rig.m().start("Slow Card");
    ASSERT_FALSE(first);
    // The wait that follows needs both conditions. No stream is open before the build ends either,
    // so the open count alone would pass too early.
    EXPECT_EQ(first.error(), "Audio capture start timed out");
    // The thread finishes the abandoned start late (and stops it again).
    ASSERT_TRUE(eventually([&] { return rig.host->streams_built() == 1 && rig.host->open_streams("Slow Card") == 0; }));
    // Its late Started must not answer this request.
    auto second = rig.m().start("Built-in Audio Analog Stereo");
    ASSERT_TRUE(second) << second.error();
    // Had the late answer been taken for this request, start could have returned before the new
    // device was running.
    EXPECT_EQ(rig.m().running_device(), "Built-in Audio Analog Stereo");
    EXPECT_TRUE(eventually([&] { return rig.host->is_playing("Built-in Audio Analog Stereo"); }));
    EXPECT_EQ(rig.host->open_streams("Slow Card"), 0u);
}

TEST(AudioManager, RunningStreamAnswersAtOnceOnlyForItsOwnDevice) {
    ManagerRig rig;
    ASSERT_TRUE(rig.m().start("Built-in Audio Analog Stereo"));
    // The count of built streams must not change below, which proves that the repeated starts were
    // answered from the running stream.
    const auto built = rig.host->streams_built();
    EXPECT_TRUE(rig.m().start("Built-in Audio Analog Stereo"));
    // Without a name, whatever is running will do, even though the automatic pick would have
    // chosen the ZUNO input.
    EXPECT_TRUE(rig.m().start(std::nullopt));
    auto other = rig.m().start("ZUNO USB Audio Analog Stereo");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(),
              "Audio capture is already running on \"Built-in Audio Analog Stereo\"; stop it before starting \"ZUNO "
              "USB Audio Analog Stereo\"");
    EXPECT_EQ(rig.host->streams_built(), built);
    // The refused request leaves the running stream as it was.
    EXPECT_TRUE(rig.host->is_playing("Built-in Audio Analog Stereo"));
    // After a stop the other device opens.
    rig.m().stop();
    EXPECT_TRUE(rig.m().start("ZUNO USB Audio Analog Stereo"));
}

TEST(AudioManager, StopDropsTheStreamAndSendsTheMetersToTheFloor) {
    ManagerRig rig;
    ASSERT_TRUE(rig.m().start("Built-in Audio Analog Stereo"));
    rig.m().stop();
    EXPECT_FALSE(rig.m().active());
    // Checked without polling, because stop waits until the thread has let go of the stream.
    EXPECT_EQ(rig.host->open_streams("Built-in Audio Analog Stereo"), 0u);
    auto rms = rig.app.emitted("audio-rms");
    ASSERT_FALSE(rms.empty());
    // The last event carries the floor of -100 for both meters and for each of the two channels,
    // so a display doesn't freeze at the last running level.
    EXPECT_EQ(rms.back().payload, (Json{{"left", -100.0}, {"right", -100.0}, {"channels", {-100.0, -100.0}}}));
    // Sent in the record's declared key order, like every running level.
    EXPECT_EQ(rms.back().text, R"({"left":-100.0,"right":-100.0,"channels":[-100.0,-100.0]})");
    // Stopping again is harmless.
    rig.m().stop();
}

TEST(AudioManager, AnUnpluggedInputMarksTheStreamFailed) {
    ManagerRig rig;
    ASSERT_TRUE(rig.m().start("Built-in Audio Analog Stereo"));
    rig.host->fail_streams("Built-in Audio Analog Stereo", "Entity killed");
    // The stream counts as inactive at once, while the failure text, the closing of the stream and
    // the final level event come from the thread and have to be polled for.
    EXPECT_FALSE(rig.m().active());
    EXPECT_TRUE(
        eventually([&] { return rig.m().last_stream_failure() == std::optional<std::string>("Entity killed"); }));
    EXPECT_TRUE(eventually([&] { return rig.host->open_streams("Built-in Audio Analog Stereo") == 0; }));
    EXPECT_FALSE(rig.m().running_device());
    EXPECT_TRUE(eventually([&] {
        auto rms = rig.app.emitted("audio-rms");
        return !rms.empty() && rms.back().payload["left"] == -100.0;
    }));
    // The next start opens the device again instead of answering "running".
    auto again = rig.m().start("Built-in Audio Analog Stereo");
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(rig.host->is_playing("Built-in Audio Analog Stereo"));
    // A successful start clears the failure text of the stream before it.
    EXPECT_FALSE(rig.m().last_stream_failure());
}

TEST(AudioManager, LevelLoopRunsWhileTheStreamRuns) {
    ManagerRig rig;
    rig.host->add_input("Mono Mic", 1, 44100, SampleFormat::F32);
    ASSERT_TRUE(rig.m().start("Mono Mic"));
    EXPECT_EQ(rig.m().sample_rate(), 44100u);
    for (int i = 0; i < 5; ++i) {
        // 441 frames are 10 ms at 44.1 kHz. The 5 ms pause is longer than the level period, so the
        // level loop gets a turn between blocks.
        ASSERT_TRUE(rig.host->feed_input_f32("Mono Mic", std::vector<float>(441, 0.5f)));
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(eventually([&] { return !rig.app.emitted("audio-rms").empty(); }));
    // The very first event is checked, so no level may be sent before samples have arrived.
    auto rms = rig.app.emitted("audio-rms").front().payload;
    // A constant 0.5 has an RMS of 0.5, about -6.02 dB.
    EXPECT_NEAR(rms["left"].get<double>(), 20 * std::log10(0.5), 1e-6);
    // A mono stream repeats its level on the right meter, while the channel list keeps its single
    // entry.
    EXPECT_EQ(rms["right"], rms["left"]);
    EXPECT_EQ(rms["channels"].size(), 1u);
}

TEST(AudioManager, SpectrumSwitchAndCaptureModeReachTheThread) {
    ManagerRig rig;
    EXPECT_FALSE(rig.m().fft_enabled());
    // The return value only says that the request was accepted; the new state shows once the
    // thread has handled it.
    EXPECT_TRUE(rig.m().set_fft_enabled(true));
    EXPECT_TRUE(eventually([&] { return rig.m().fft_enabled(); }));
    ASSERT_TRUE(rig.m().start("Built-in Audio Analog Stereo"));
    // The switch survives the stream start.
    EXPECT_TRUE(rig.m().fft_enabled());
    // The selection goes first, so that it is in place when capture mode starts the recording.
    rig.m().set_capture_channels(std::vector<std::uint16_t>{1});
    rig.m().set_capture_mode(true);
    ASSERT_TRUE(eventually([&] { return rig.m().buffer()->with([](AudioBuffer& b) { return b.capture_mode(); }); }));
    ASSERT_TRUE(
        rig.host->feed_input_f32("Built-in Audio Analog Stereo",
                                 interleaved(100, 2, [](std::size_t c, std::size_t f) { return c * 0.5 + f * 1e-3; })));
    EXPECT_TRUE(rig.m().get_captured_channel(0).empty());
    EXPECT_EQ(rig.m().get_captured_channel(1).size(), 100u);
    EXPECT_EQ(rig.m().captured_sample_range(), (std::pair<std::uint64_t, std::uint64_t>{0, 100}));
    rig.m().discard_captured_before(40);
    // Frames 40 to 99 are left, so a request for 0 to 45 yields frames 40 to 44.
    EXPECT_EQ(rig.m().get_captured_channel_range(1, 0, 45).size(), 5u);
    // Clipped at the end of the recording: frames 90 to 99.
    EXPECT_EQ(rig.m().get_captured_mono_range(90, 200).size(), 10u);
    rig.m().set_capture_mode(false);
    ASSERT_TRUE(eventually([&] { return !rig.m().buffer()->with([](AudioBuffer& b) { return b.capture_mode(); }); }));
    ASSERT_TRUE(rig.host->feed_input_f32("Built-in Audio Analog Stereo", std::vector<float>(20, 0.1f)));
    // The ten stereo frames fed after the switch-off are not recorded, yet the earlier recording
    // can still be read.
    EXPECT_EQ(rig.m().captured_sample_range().second, 100u);
}

TEST(AudioManager, AccessorsOfAnUnusableBufferAreEmpty) {
    ManagerRig rig;
    try {
        // An exception thrown while the buffer is held makes it unusable from then on. The
        // accessors below must answer with empty results and not pass the failure on to their
        // callers.
        rig.m().buffer()->with([](AudioBuffer&) -> int { throw std::runtime_error("failure inside"); });
    } catch (const std::exception&) {}
    EXPECT_TRUE(rig.m().get_captured_samples().empty());
    EXPECT_TRUE(rig.m().get_captured_channel(0).empty());
    EXPECT_EQ(rig.m().captured_sample_range(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_TRUE(rig.m().get_captured_mono_range(0, 10).empty());
}

TEST(AudioManager, ListsInputsWithTheirChannelCounts) {
    ManagerRig rig;
    rig.host->add_input("Eight Channel Interface", 8, 96000, SampleFormat::I32);
    rig.host->add_input("Unreadable").config_error = "gone";
    auto devices = rig.m().list_devices();
    ASSERT_TRUE(devices);
    // Three inputs from the rig and the two added here. The monitor is listed like any input,
    // although it is never picked automatically; the output is left out.
    ASSERT_EQ(devices->size(), 5u);
    EXPECT_EQ((*devices)[3].name, "Eight Channel Interface");
    EXPECT_EQ((*devices)[3].id, "Eight Channel Interface");
    EXPECT_EQ((*devices)[3].channels, 8);
    // A device whose configuration can't be read stays in the list, with two channels assumed.
    EXPECT_EQ((*devices)[4].channels, 2);  // configuration unreadable
    // Declared key order: name, id, channels.
    EXPECT_EQ(to_json((*devices)[3]).dump(),
              R"({"name":"Eight Channel Interface","id":"Eight Channel Interface","channels":8})");
    // The manager asks the host again on this call, so an earlier successful listing does not hide
    // the failure.
    rig.host->fail_enumeration("Connection refused");
    EXPECT_EQ(rig.m().list_devices().error(), "Failed to enumerate audio devices: Connection refused");
}

}  // namespace
}  // namespace zuno
