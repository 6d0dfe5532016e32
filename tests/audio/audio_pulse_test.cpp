// Against a private headless PulseAudio (scripts/test-pulse.sh): real
// devices, real streams, real failures.

#include "audio/manager.h"
#include "audio/pulse_host.h"
#include "audio_test_support.h"
#include "pulse_fixture.h"
#include "signal/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zuno {
namespace {

using audio_test::eventually;
using namespace std::chrono_literals;

// These are the descriptions by which devices are listed and opened, not the server's internal
// names.
constexpr const char* kOut = "Zuno Virtual Measurement Output";
constexpr const char* kIn = "Zuno Virtual Measurement Input";

// Gives these tests their own suite name; the inherited pulse_ member runs pactl commands against
// the test server.
class AudioPulse : public audio_test::PulseTest {};

// Returns a pointer into the given list, or null if no name matches. The list has to outlive the
// pointer, so don't pass a temporary.
const AudioDevice* find(const std::vector<AudioDevice>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const AudioDevice& d) { return d.name == name; });
    return it == list.end() ? nullptr : &*it;
}

TEST_F(AudioPulse, DevicesAreListedByTheirDescription) {
    PulseAudioHost host("zuno-test");
    auto inputs = host.input_devices();
    ASSERT_TRUE(inputs) << inputs.error();
    const AudioDevice* in = find(*inputs, kIn);
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(in->monitor);
    // The key is the server's own source name, which differs from the description used as the
    // device name.
    EXPECT_EQ(in->key, "zuno_vm_in");
    // PulseAudio offers the output's monitor as one more input. The flag set on it is what lets
    // the automatic pick pass it over.
    const AudioDevice* monitor = find(*inputs, std::string("Monitor of ") + kOut);
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->monitor);

    auto outputs = host.output_devices();
    ASSERT_TRUE(outputs);
    ASSERT_NE(find(*outputs, kOut), nullptr);
    auto def = host.default_output_device();
    ASSERT_TRUE(def);
    // Two layers are checked before the device is read: the query itself can fail, and a query
    // that succeeds can still report no default output.
    ASSERT_TRUE(def->has_value());
    EXPECT_EQ((*def)->name, kOut);

    auto config = host.default_input_config(*in);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->channels, 2);
    EXPECT_EQ(config->sample_rate, 48000u);
    EXPECT_EQ(config->format, SampleFormat::F32);

    auto listed = list_input_devices(host);
    ASSERT_TRUE(listed);
    auto it = std::find_if(listed->begin(), listed->end(), [](const AudioDeviceInfo& d) { return d.name == kIn; });
    ASSERT_NE(it, listed->end());
    // In the list for callers the id repeats the description, not the server's key, so it can be
    // given straight to start.
    EXPECT_EQ(it->id, kIn);
    EXPECT_EQ(it->channels, 2);
}

TEST_F(AudioPulse, SinePlayedIntoTheOutputIsRecordedFromTheInput) {
    testing::FakeApp app;
    // Playback and capture each get a host of their own with a separate client name, so the tone
    // travels through the server and not through shared state.
    SignalGenerator generator(std::make_shared<PulseAudioHost>("zuno-test-signal"));
    AudioManager capture(app, std::make_shared<PulseAudioHost>("zuno-test-capture"));

    // The automatic pick takes the virtual input, not the monitor listed before it.
    auto started = capture.start(std::nullopt);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(capture.running_device(), kIn);
    EXPECT_EQ(capture.sample_rate(), 48000u);

    SignalType tone;
    tone.kind = SignalType::Kind::Sine;
    tone.frequency = 1000.0;
    auto rate = generator.start(kOut, tone, -6.0206);  // amplitude 0.5
    ASSERT_TRUE(rate) << rate.error();
    EXPECT_EQ(*rate, 48000u);

    std::this_thread::sleep_for(300ms);  // past the stream start-up
    // Switched on only after the pause, so the recording does not contain the start-up of the
    // tone.
    capture.set_capture_mode(true);
    ASSERT_TRUE(eventually([&] { return capture.captured_sample_range().second >= 48000; }, 10s));
    capture.set_capture_mode(false);
    auto left = capture.get_captured_channel(0);
    auto right = capture.get_captured_channel(1);
    ASSERT_GE(left.size(), 48000u);
    ASSERT_EQ(left.size(), right.size());

    // A loaded machine can make the null sink skip, which the capture fills
    // with silence; measure on the longest stretch without such a gap.
    std::size_t best_from = 0, best_len = 0, run_from = 0, quiet = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Counts near-zero samples in a row. The sine moves by up to about 0.065 per sample around
        // its zero crossing, so a clean tone can't produce eight of them and eight mark a gap.
        quiet = std::abs(left[i]) < 1e-6 ? quiet + 1 : 0;
        if (quiet == 8) {
            // The first silent sample of the gap. If silence begins at 1000, the count reaches
            // eight at 1007, and 1007 - 7 = 1000 ends the stretch.
            const std::size_t end = i - 7;
            // The first condition skips empty stretches and keeps the unsigned subtraction from
            // wrapping, as when the recording begins with silence.
            if (end > run_from && end - run_from > best_len) best_from = run_from, best_len = end - run_from;
        }
        // Moves along with the gap, so the next stretch begins right after its last silent sample.
        if (quiet >= 8) run_from = i + 1;
    }
    // The last stretch has no gap behind it to close it, so it is compared after the loop.
    if (left.size() > run_from && left.size() - run_from > best_len)
        best_from = run_from, best_len = left.size() - run_from;
    ASSERT_GE(best_len, 9600u) << "no 0.2 s stretch without a gap";
    // Leaves out one period at each end of the stretch, where a gap may have disturbed the tone.
    const std::size_t from = best_from + 48;
    // Whole periods keep the mean square independent of the phase at which the window starts. A
    // stretch of 9600 samples gives (9600 - 96) / 48 * 48 = 9504, which is 198 periods; the upper
    // limit is 800 periods.
    const std::size_t n = std::min<std::size_t>(38400, (best_len - 96) / 48 * 48);  // whole periods

    // Level: the sine comes back at its amplitude, on both channels.
    double ms = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        ms += left[i] * left[i];
        // Both channels carry the same tone and pass through the same steps, so they must match
        // exactly.
        ASSERT_EQ(left[i], right[i]);
    }
    const double level_db = 10 * std::log10(ms / n);
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about -9.03 dB.
    EXPECT_NEAR(level_db, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
    // Frequency: one rising zero crossing per period (48 samples at 48 kHz).
    int crossings = 0;
    // Adds one for each step from below zero to zero or above. The loop starts one sample late
    // because it looks back by one.
    for (std::size_t i = from + 1; i < from + n; ++i) crossings += left[i - 1] < 0 && left[i] >= 0;
    // One crossing more or less is allowed, since the window can begin or end right at a crossing.
    EXPECT_NEAR(crossings, static_cast<int>(n / 48), 1);

    // The live level events agree.
    ASSERT_TRUE(eventually([&] { return app.emitted("audio-rms").size() >= 5; }));
    // Read while the tone still plays; after the stop the last event would show the floor.
    const auto rms = app.emitted("audio-rms").back().payload;
    EXPECT_NEAR(rms["left"].get<double>(), -9.03, 0.2);

    EXPECT_TRUE(generator.stop_confirmed());
    capture.stop();
    EXPECT_FALSE(capture.active());
}

// The live spectrum's band around a played tone holds the tone's whole power:
// its level equals the level meter's within 0.05 dB.
TEST_F(AudioPulse, ASinesBandInTheLiveSpectrumReadsTheLevelMeter) {
    testing::FakeApp app;
    SignalGenerator generator(std::make_shared<PulseAudioHost>("zuno-test-signal"));
    AudioManager capture(app, std::make_shared<PulseAudioHost>("zuno-test-capture"));
    auto started = capture.start(std::nullopt);
    ASSERT_TRUE(started) << started.error();
    SignalType tone;
    tone.kind = SignalType::Kind::Sine;
    tone.frequency = 1000.0;
    auto rate = generator.start(kOut, tone, -6.0);
    ASSERT_TRUE(rate) << rate.error();
    std::this_thread::sleep_for(300ms);  // past the stream start-up
    capture.set_fft_enabled(true);

    // Each spectrum covers 131072 samples (2.7 s) with half overlap; the
    // first one may still hold the start-up, so use the three after it.
    ASSERT_TRUE(eventually([&] { return app.emitted("audio-fft").size() >= 4; }, 30s));
    // With half overlap, four spectra need 131072 + 3 * 65536 = 327680 samples, about 6.8 s, well
    // within the 30 s allowed above.
    const auto spectra = app.emitted("audio-fft");
    const auto levels = app.emitted("audio-rms");
    std::vector<double> meter;
    // Takes the newest 60 levels, or all of them if there are fewer; the min keeps the unsigned
    // start index from wrapping below zero.
    for (std::size_t i = levels.size() - std::min<std::size_t>(levels.size(), 60); i < levels.size(); ++i)
        meter.push_back(levels[i].payload["left"].get<double>());
    std::sort(meter.begin(), meter.end());
    // The median, so that a few levels disturbed by a skipping sink don't shift the reference.
    const double level = meter[meter.size() / 2];
    EXPECT_NEAR(level, -6.0 - 10 * std::log10(2.0), 0.05);  // −9.01 dBFS, the sine's RMS

    std::vector<double> gaps;
    for (std::size_t i = 1; i < 4; ++i) {
        const auto& payload = spectra[i].payload;
        EXPECT_EQ(payload["spectrum_domain"], "fractional-octave-band-level");
        const auto& freqs = payload["frequencies"];
        // The size of the list stands for "not found" and is ruled out below before the index is
        // used.
        std::size_t band = freqs.size();
        for (std::size_t k = 0; k < freqs.size(); ++k) {
            if (std::abs(freqs[k].get<double>() - 1000.0) < 1e-6) band = k;
        }
        ASSERT_LT(band, freqs.size()) << "no band centred on 1 kHz";
        gaps.push_back(payload["left"][band].get<double>() - level);
    }
    std::sort(gaps.begin(), gaps.end());
    // The middle one of the three differences is tested, so a single spectrum with a gap in it
    // does not decide the result.
    EXPECT_NEAR(gaps[1], 0.0, 0.05) << "band minus meter, per spectrum: " << gaps[0] << ", " << gaps[1] << ", "
                                    << gaps[2];

    EXPECT_TRUE(generator.stop_confirmed());
    capture.stop();
}

TEST_F(AudioPulse, UnloadingTheDeviceFailsTheStream) {
    testing::FakeApp app;
    // Loading a module prints its index, which is kept here because unloading needs it.
    const std::string sink = pulse_.pactl(
        "load-module module-null-sink sink_name=unplug_out sink_properties=device.description=Unplug-Output");
    // Remapping the monitor gives a source with its own description that can be unloaded on its
    // own, while the sink behind it stays.
    const std::string source = pulse_.pactl(
        "load-module module-remap-source master=unplug_out.monitor source_name=unplug_in "
        "source_properties=device.description=Unplug-Input");
    // An empty answer would mean that the module was not loaded, and the unload below would then
    // prove nothing.
    ASSERT_FALSE(source.empty());
    AudioManager capture(app, std::make_shared<PulseAudioHost>("zuno-test-capture"));
    ASSERT_TRUE(capture.start("Unplug-Input"));
    EXPECT_TRUE(capture.active());

    (void)pulse_.pactl("unload-module " + source);
    // Nobody calls stop here; the loss of the source alone has to end the stream. The server
    // reports it with some delay, hence the polling.
    ASSERT_TRUE(eventually([&] { return !capture.active(); }, 5s));
    EXPECT_TRUE(eventually([&] { return capture.last_stream_failure().has_value(); }));
    EXPECT_FALSE(capture.running_device());
    // The meters were sent to the floor.
    EXPECT_TRUE(eventually([&] {
        auto rms = app.emitted("audio-rms");
        return !rms.empty() && rms.back().payload["left"] == -100.0;
    }));
    // The device is gone for a new start too.
    EXPECT_EQ(capture.start("Unplug-Input").error(), "Audio device not found: Unplug-Input");
    (void)pulse_.pactl("unload-module " + sink);
}

TEST_F(AudioPulse, UnknownAndUnusableDevicesGiveTheirErrors) {
    testing::FakeApp app;
    AudioManager capture(app, std::make_shared<PulseAudioHost>("zuno-test-capture"));
    SignalGenerator generator(std::make_shared<PulseAudioHost>("zuno-test-signal"));
    // The host can list its devices here, so the error comes from the name lookup and not from a
    // failed listing.
    EXPECT_EQ(capture.start("No Such Microphone").error(), "Audio device not found: No Such Microphone");
    // An output is no input, even with the exact name.
    EXPECT_EQ(capture.start(kOut).error(), std::string("Audio device not found: ") + kOut);
    SignalType tone;
    tone.kind = SignalType::Kind::Sine;
    tone.frequency = 440;
    // The generator words its error for outputs, unlike the capture side.
    EXPECT_EQ(generator.start("No Such Speaker", tone, -20).error(), "Output device not found: No Such Speaker");

    // An 8-bit source is refused.
    (void)pulse_.pactl(
        "load-module module-null-sink sink_name=old_card format=u8 rate=8000 channels=1 "
        "sink_properties=device.description=Old-Card");
    // The monitor takes over the sink's 8-bit format, which is refused and not left to the server
    // to convert.
    EXPECT_EQ(capture.start("Monitor of Old-Card").error(), "Unsupported sample format: U8");
    // The amplifier marker finds the virtual output by its name.
    auto rate = generator.start(kZunoOutputMarker, tone, -20);
    ASSERT_TRUE(rate) << rate.error();
    EXPECT_TRUE(generator.stop_confirmed());
    // None of the refused starts may leave a stream behind.
    EXPECT_FALSE(capture.active());
}

TEST_F(AudioPulse, WideIntegerDevicesAreOpenedAsFloat) {
    // Cards whose native format is 24- or 32-bit integer: the server converts.
    for (const std::string format : {"s32le", "s24le", "s24-32le"}) {
        // Adds the format to failure messages, which otherwise would not tell the three rounds
        // apart.
        SCOPED_TRACE(format);
        const std::string name = "Pro-" + format;
        const std::string module =
            pulse_.pactl("load-module module-null-sink sink_name=pro_" + format + " format=" + format +
                         " rate=48000 channels=2 " + "sink_properties=device.description=" + name);
        PulseAudioHost host("zuno-test");
        auto outputs = host.output_devices();
        ASSERT_TRUE(outputs) << outputs.error();
        const AudioDevice* sink = find(*outputs, name);
        ASSERT_NE(sink, nullptr);
        auto out_config = host.default_output_config(*sink);
        ASSERT_TRUE(out_config) << out_config.error();
        // The configuration reports the format the stream will be opened with, not the native one
        // of the card.
        EXPECT_EQ(out_config->format, SampleFormat::F32);
        EXPECT_EQ(out_config->format_name, "F32");

        testing::FakeApp app;
        AudioManager capture(app, std::make_shared<PulseAudioHost>("zuno-test-capture"));
        SignalGenerator generator(std::make_shared<PulseAudioHost>("zuno-test-signal"));
        // Capturing the sink's own monitor takes the tone through the server's conversion in both
        // directions.
        auto started = capture.start("Monitor of " + name);
        ASSERT_TRUE(started) << started.error();
        SignalType tone;
        tone.kind = SignalType::Kind::Sine;
        tone.frequency = 1000.0;
        auto rate = generator.start(name, tone, -6.0206);  // amplitude 0.5
        ASSERT_TRUE(rate) << rate.error();
        // The tone comes back through the converted streams at its level (-9 dB RMS).
        EXPECT_TRUE(eventually(
            [&] {
                auto rms = app.emitted("audio-rms");
                // Adding 9.03 brings the expected level to zero. The check is repeated because the
                // first events can come from before the tone arrives.
                return !rms.empty() && std::abs(rms.back().payload["left"].get<double>() + 9.03) < 0.5;
            },
            10s));
        // Both streams are closed before the module is unloaded, so the unload does not fail a
        // running stream.
        EXPECT_TRUE(generator.stop_confirmed());
        capture.stop();
        (void)pulse_.pactl("unload-module " + module);
    }
}

// A plain test without the fixture, since it needs a server address at which nothing answers.
TEST(AudioPulseServer, NoServerGivesTheEnumerationError) {
    const char* previous = std::getenv("PULSE_SERVER");
    // Copied at once, because the setenv below may invalidate the text behind the pointer.
    // Afterwards the pointer only tells whether the variable was set at all.
    const std::string saved = previous ? previous : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/zuno-test/native", 1);
    {
        // The inner block destroys the hosts and the manager before the variable is restored, so
        // all their work happens under the unreachable address.
        PulseAudioHost host("zuno-test", 2s);
        auto inputs = host.input_devices();
        ASSERT_FALSE(inputs);
        testing::FakeApp app;
        AudioManager capture(app, std::make_shared<PulseAudioHost>("zuno-test", 2s));
        auto started = capture.start(std::nullopt);
        ASSERT_FALSE(started);
        // A search for the prefix at position 0 only: the text has to begin with it, while the
        // reason after it may vary.
        EXPECT_EQ(started.error().rfind("Failed to enumerate audio devices: ", 0), 0u) << started.error();
        // Here the full text is known, because the host's own error from above must follow the
        // prefix unchanged.
        EXPECT_EQ(capture.list_devices().error(), "Failed to enumerate audio devices: " + inputs.error());
    }
    if (previous) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        // A variable that was not set before is removed again; setting it to an empty text would
        // not be the same state for later tests.
        unsetenv("PULSE_SERVER");
    }
}

}  // namespace
}  // namespace zuno
