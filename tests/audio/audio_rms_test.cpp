#include "audio/rms.h"
#include "audio_test_support.h"
#include "signal/sample_generators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>

namespace zuno {
namespace {

using audio_test::interleaved;
using audio_test::sine;

const double kHalfSineDb = 20.0 * std::log10(0.5 / std::sqrt(2.0));  // −9.03 dB

TEST(AudioLevel, LevelsOfKnownSignals) {
    std::vector<float> half_sine(4800), square(4800), silence(4800, 0.0f), tiny(4800, 1e-7f);
    for (std::size_t i = 0; i < 4800; ++i) {
        half_sine[i] = static_cast<float>(sine(0.5, 1000, 48000, i));
        square[i] = (i / 24) % 2 ? 1.0f : -1.0f;
    }
    EXPECT_NEAR(channel_level_db(half_sine), kHalfSineDb, 0.001);
    EXPECT_NEAR(kHalfSineDb, -9.03, 0.005);
    EXPECT_EQ(channel_level_db(square), 0.0);
    EXPECT_EQ(channel_level_db(silence), -100.0);  // digital silence: the floor, not −120
    EXPECT_EQ(channel_level_db(tiny), -120.0);     // −140 dB limited to −120
    EXPECT_EQ(channel_level_db({}), -100.0);
    std::vector<float> with_nan{0.5f, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(channel_level_db(with_nan), -100.0);
    std::vector<float> over{2.0f, -2.0f};
    EXPECT_EQ(channel_level_db(over), 0.0);
}

TEST(AudioLevel, FftSizeCoversTheLowestBand) {
    EXPECT_EQ(live_fft_size(48000), 131072u);
    EXPECT_EQ(live_fft_size(44100), 131072u);
    EXPECT_EQ(live_fft_size(8000), 32768u);
    EXPECT_EQ(live_fft_size(96000), 262144u);
    EXPECT_EQ(live_fft_size(0), 4u);
}

// Feeds the emitter period by period, like the input callback and the loop do.
struct LoopRig {
    testing::FakeApp app;
    std::shared_ptr<Guarded<AudioBuffer>> buffer = std::make_shared<Guarded<AudioBuffer>>();
    std::shared_ptr<std::atomic<bool>> fft_on = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<RmsEmitter> emitter;
    std::uint32_t rate;
    std::size_t channels;

    LoopRig(std::uint32_t sr, std::size_t ch) : rate(sr), channels(ch) {
        buffer->with([&](AudioBuffer& b) { b.reset(static_cast<std::uint16_t>(ch), sr); });
        emitter = std::make_unique<RmsEmitter>(app, buffer, fft_on, active, sr);
    }
    void feed(const std::vector<float>& block) {
        buffer->with([&](AudioBuffer& b) { b.push_interleaved(block.data(), block.size() / channels, channels); });
    }
    std::vector<testing::FakeApp::Emitted> events(const std::string& name) const { return app.emitted(name); }
};

TEST(AudioLevel, PeriodEmitsTheLevelOfEveryChannel) {
    LoopRig rig(48000, 3);
    rig.feed(interleaved(1440, 3, [](std::size_t c, std::size_t f) {
        if (c == 0) return sine(0.5, 1000, 48000, f);
        if (c == 1) return (f / 24) % 2 ? 1.0 : -1.0;
        return 0.0;
    }));
    EXPECT_TRUE(rig.emitter->period());
    auto rms = rig.events("audio-rms");
    ASSERT_EQ(rms.size(), 1u);
    EXPECT_NEAR(rms[0].payload["left"].get<double>(), kHalfSineDb, 0.001);
    EXPECT_EQ(rms[0].payload["right"].get<double>(), 0.0);
    EXPECT_EQ(rms[0].payload["channels"].size(), 3u);
    EXPECT_EQ(rms[0].payload["channels"][2].get<double>(), -100.0);
    EXPECT_EQ(rms[0].target, "*");
    // No samples since the last period: nothing is emitted.
    EXPECT_FALSE(rig.emitter->period());
    EXPECT_EQ(rig.events("audio-rms").size(), 1u);
}

// Levels go only to pages that listen for them; the spectrum still goes to every window.
TEST(AudioLevel, NoLevelEventWhileNoPageListens) {
    LoopRig rig(48000, 2);
    rig.app.set_listened("audio-rms", false);
    rig.fft_on->store(true);
    for (int p = 0; p < 90; ++p) {
        rig.feed(
            interleaved(1600, 2, [&](std::size_t, std::size_t f) { return sine(0.5, 1000, 48000, p * 1600 + f); }));
        EXPECT_TRUE(rig.emitter->period());
    }
    EXPECT_TRUE(rig.events("audio-rms").empty());
    EXPECT_EQ(rig.events("audio-fft").size(), 1u);
    rig.app.set_listened("audio-rms", true);
    rig.feed(interleaved(1440, 2, [](std::size_t, std::size_t f) { return sine(0.5, 1000, 48000, f); }));
    EXPECT_TRUE(rig.emitter->period());
    ASSERT_EQ(rig.events("audio-rms").size(), 1u);
    EXPECT_NEAR(rig.events("audio-rms")[0].payload["left"].get<double>(), kHalfSineDb, 0.001);
}

TEST(AudioLevel, MonoStreamReportsTheSameLevelLeftAndRight) {
    LoopRig rig(48000, 1);
    rig.fft_on->store(true);
    for (int p = 0; p < 90; ++p) {
        rig.feed(
            interleaved(1600, 1, [&](std::size_t, std::size_t f) { return sine(0.5, 1000, 48000, p * 1600 + f); }));
        rig.emitter->period();
    }
    auto rms = rig.events("audio-rms");
    ASSERT_FALSE(rms.empty());
    EXPECT_EQ(rms.back().payload["left"], rms.back().payload["right"]);
    EXPECT_EQ(rms.back().payload["channels"].size(), 1u);
    auto fft = rig.events("audio-fft");
    ASSERT_EQ(fft.size(), 1u);
    EXPECT_EQ(fft[0].payload["left"], fft[0].payload["right"]);
}

// Runs periods of `frames` frames from `next` until `count` spectra came out.
template <class Next>
std::vector<Json> spectra(LoopRig& rig, std::size_t count, std::size_t frames, Next next,
                          std::size_t max_periods = 2000) {
    std::vector<Json> out;
    std::vector<float> block(frames * rig.channels);
    for (std::size_t p = 0; p < max_periods && out.size() < count; ++p) {
        for (auto& v : block) v = static_cast<float>(next());
        rig.feed(block);
        rig.emitter->period();
        auto fft = rig.events("audio-fft");
        if (fft.size() > out.size()) out.push_back(fft.back().payload);
    }
    return out;
}

TEST(AudioSpectrum, FirstSpectrumAfterOneFrameThenEveryHalfFrame) {
    LoopRig rig(48000, 2);
    rig.fft_on->store(true);
    const std::size_t n = live_fft_size(48000);
    std::size_t fed = 0;
    std::vector<std::size_t> fed_at_spectrum;
    std::vector<float> block(2 * 1600, 0.1f);
    while (fed_at_spectrum.size() < 3 && fed < 4 * n) {
        rig.feed(block);
        fed += 1600;
        const auto before = rig.events("audio-fft").size();
        rig.emitter->period();
        if (rig.events("audio-fft").size() > before) fed_at_spectrum.push_back(fed);
    }
    ASSERT_EQ(fed_at_spectrum.size(), 3u);
    EXPECT_GE(fed_at_spectrum[0], n);
    EXPECT_LT(fed_at_spectrum[0], n + 1600);
    EXPECT_GE(fed_at_spectrum[1] - fed_at_spectrum[0], n / 2 - 1600);
    EXPECT_LE(fed_at_spectrum[1] - fed_at_spectrum[0], n / 2 + 1600);
    auto fft = rig.events("audio-fft").front().payload;
    EXPECT_EQ(fft["spectrum_domain"], "fractional-octave-band-level");
    EXPECT_EQ(fft["sample_rate"], 48000);
    EXPECT_EQ(fft["bin_count"].get<std::size_t>(), fft["left"].size());
    EXPECT_EQ(fft["frequencies"].size(), fft["left"].size());
    EXPECT_EQ(fft["channels"].size(), 2u);
    // 24 bands per octave anchored at 1000 Hz, inside 20 Hz … 20 kHz.
    const auto freqs = fft["frequencies"].get<std::vector<double>>();
    EXPECT_GE(freqs.front() / std::pow(2.0, 1.0 / 48), 20.0);
    EXPECT_LE(freqs.back() * std::pow(2.0, 1.0 / 48), 20000.0);
    EXPECT_NE(std::find_if(freqs.begin(), freqs.end(), [](double f) { return std::fabs(f - 1000.0) < 1e-9; }),
              freqs.end());
}

TEST(AudioSpectrum, HalfScaleSineReadsMinusNineDbInItsBand) {
    LoopRig rig(48000, 2);
    rig.fft_on->store(true);
    std::size_t i = 0;
    auto out = spectra(rig, 1, 1600, [&] {
        const std::size_t frame = i++ / 2;
        return sine(0.5, 1000, 48000, frame);
    });
    ASSERT_EQ(out.size(), 1u);
    const auto freqs = out[0]["frequencies"].get<std::vector<double>>();
    const auto left = out[0]["left"].get<std::vector<double>>();
    const auto peak = std::max_element(left.begin(), left.end()) - left.begin();
    EXPECT_NEAR(freqs[peak], 1000.0, 1e-9);
    // The band sums the bin powers of the whole main lobe: the tone reads its RMS.
    EXPECT_NEAR(left[peak], kHalfSineDb, 0.01);
    // Two octaves away the band is far below.
    const auto far = std::find_if(freqs.begin(), freqs.end(), [](double f) { return f >= 4000.0; }) - freqs.begin();
    EXPECT_LT(left[far], kHalfSineDb - 60.0);
}

TEST(AudioSpectrum, WhiteNoiseBandsCarryItsPowerDensity) {
    LoopRig rig(48000, 1);
    rig.fft_on->store(true);
    WhiteNoiseGen noise(5);
    auto out = spectra(rig, 6, 4800, [&] { return 0.5 * noise.next_sample(); });
    ASSERT_EQ(out.size(), 6u);
    // Uniform noise of ±0.5 has the power 1/12, spread evenly up to 24 kHz.
    const double density = (1.0 / 12.0) / 24000.0;
    const auto freqs = out[0]["frequencies"].get<std::vector<double>>();
    for (std::size_t b = 0; b < freqs.size(); ++b) {
        if (freqs[b] < 1000.0) continue;
        double power = 0;
        for (const auto& frame : out) power += std::pow(10.0, frame["left"][b].get<double>() / 10.0);
        power /= out.size();
        const double width = freqs[b] * (std::pow(2.0, 1.0 / 48) - std::pow(2.0, -1.0 / 48));
        EXPECT_NEAR(10 * std::log10(power / (density * width)), 0.0, 1.0) << freqs[b] << " Hz";
    }
}

TEST(AudioSpectrum, PinkNoiseReadsFlatAcrossTheBands) {
    LoopRig rig(48000, 2);
    rig.fft_on->store(true);
    auto pink_l = PinkNoiseGen::create(48000, std::nullopt, std::nullopt, 11);
    auto pink_r = PinkNoiseGen::create(48000, std::nullopt, std::nullopt, 12);
    ASSERT_TRUE(pink_l && pink_r);
    std::size_t i = 0;
    auto out = spectra(rig, 12, 4800, [&] {
        // Below the soft limiter, so the noise keeps its pink shape.
        return 0.1 * ((i++ % 2 == 0) ? (*pink_l)->unbounded_next() : (*pink_r)->unbounded_next());
    });
    ASSERT_EQ(out.size(), 12u);
    const auto freqs = out[0]["frequencies"].get<std::vector<double>>();
    std::vector<double> mean_power(freqs.size(), 0.0);
    for (const auto& frame : out) {
        for (const auto& ch : frame["channels"]) {
            const auto levels = ch.get<std::vector<double>>();
            for (std::size_t b = 0; b < levels.size(); ++b) mean_power[b] += std::pow(10.0, levels[b] / 10.0);
        }
    }
    double lo = 1e9, hi = -1e9;
    for (std::size_t b = 0; b < freqs.size(); ++b) {
        if (freqs[b] < 200.0 || freqs[b] > 16000.0) continue;
        const double db = 10 * std::log10(mean_power[b] / (2.0 * out.size()));
        lo = std::min(lo, db);
        hi = std::max(hi, db);
    }
    EXPECT_LT(hi - lo, 2.0) << "band levels from " << lo << " to " << hi << " dB";
}

TEST(AudioSpectrum, DcAndNyquistStayOutOfEveryBand) {
    // The bands run from 20 Hz to just below min(Nyquist, 20 kHz), so a DC
    // offset and a tone at Nyquist (each all in one edge bin) read as nothing
    // in every band, while a tone of the same amplitude inside reads at once.
    struct Case {
        const char* name;
        std::uint32_t rate;
        double (*sample)(std::size_t, std::uint32_t);
        double peak_hz;  // 0: nothing in any band
    };
    const Case cases[] = {
        {"DC at 8 kHz", 8000, [](std::size_t, std::uint32_t) { return 0.5; }, 0.0},
        {"Nyquist at 8 kHz", 8000, [](std::size_t i, std::uint32_t) { return i % 2 == 0 ? 0.5 : -0.5; }, 0.0},
        {"DC and Nyquist at 48 kHz", 48000,
         [](std::size_t i, std::uint32_t) { return 0.25 + (i % 2 == 0 ? 0.25 : -0.25); }, 0.0},
        {"1 kHz at 8 kHz", 8000, [](std::size_t i, std::uint32_t sr) { return sine(0.5, 1000, sr, i); }, 1000.0},
    };
    for (const auto& c : cases) {
        LoopRig rig(c.rate, 1);
        rig.fft_on->store(true);
        std::size_t i = 0;
        auto out = spectra(rig, 1, c.rate / 8, [&] { return c.sample(i++, c.rate); });
        ASSERT_EQ(out.size(), 1u) << c.name;
        const auto freqs = out[0]["frequencies"].get<std::vector<double>>();
        const auto left = out[0]["left"].get<std::vector<double>>();
        const auto loudest = std::max_element(left.begin(), left.end()) - left.begin();
        if (c.peak_hz == 0.0) {
            // 70 dB under the −6 dBFS input: far below an unwindowed leak (about −50 dB at
            // the lowest band) or a bin placed in a band (about −6 dB), above the float floor
            // that the partial-bin sum of the edge bins still collects.
            EXPECT_LT(left[loudest], -70.0) << c.name << ": " << freqs[loudest] << " Hz";
        } else {
            EXPECT_NEAR(freqs[loudest], c.peak_hz, 1e-9) << c.name;
            EXPECT_GT(left[loudest], kHalfSineDb - 3.0) << c.name;
        }
    }
}

TEST(AudioSpectrum, SwitchingOffDiscardsTheHistory) {
    LoopRig rig(8000, 1);
    const std::size_t n = live_fft_size(8000);
    ASSERT_EQ(n, 32768u);
    std::vector<float> block(1000, 0.2f);
    rig.fft_on->store(true);
    for (std::size_t fed = 0; fed + 1000 < n; fed += 1000) {
        rig.feed(block);
        rig.emitter->period();
    }
    rig.fft_on->store(false);
    rig.feed(block);
    rig.emitter->period();
    rig.fft_on->store(true);
    std::size_t fed = 0;
    while (rig.events("audio-fft").empty() && fed < 2 * n) {
        rig.feed(block);
        rig.emitter->period();
        fed += 1000;
    }
    EXPECT_GE(fed, n);  // a whole new frame was needed
    ASSERT_EQ(rig.events("audio-fft").size(), 1u);
    // At 8000 Hz the top band ends at or below 4000 Hz.
    const auto freqs = rig.events("audio-fft")[0].payload["frequencies"].get<std::vector<double>>();
    EXPECT_LE(freqs.back() * std::pow(2.0, 1.0 / 48), 4000.0);
}

TEST(AudioSpectrum, ABandingFailureSkipsTheSpectrumButNotTheLevels) {
    // At 40 Hz the band window (20 Hz up to half the rate) is empty.
    LoopRig rig(40, 1);
    rig.fft_on->store(true);
    std::vector<float> block(100, 0.3f);
    for (int p = 0; p < 10; ++p) {
        rig.feed(block);
        rig.emitter->period();
    }
    EXPECT_EQ(rig.events("audio-rms").size(), 10u);
    EXPECT_TRUE(rig.events("audio-fft").empty());
}

TEST(AudioSpectrum, NotANumberInputReadsAsTheFloor) {
    LoopRig rig(8000, 1);
    rig.fft_on->store(true);
    std::vector<float> block(1000, std::numeric_limits<float>::quiet_NaN());
    for (int p = 0; p < 40; ++p) {
        rig.feed(block);
        rig.emitter->period();
    }
    EXPECT_EQ(rig.events("audio-rms")[0].payload["left"].get<double>(), -100.0);
    ASSERT_EQ(rig.events("audio-fft").size(), 1u);
    // The events are kept in a local: a loop over a member of the returned
    // temporary would read it after it was freed.
    const auto spectra_sent = rig.events("audio-fft");
    for (const auto& v : spectra_sent[0].payload["left"]) EXPECT_TRUE(std::isfinite(v.get<double>()));
}

TEST(AudioSpectrum, NoSpectrumWhileTheSwitchIsOff) {
    LoopRig rig(8000, 1);
    std::vector<float> block(1000, 0.2f);
    for (int p = 0; p < 80; ++p) {
        rig.feed(block);
        rig.emitter->period();
    }
    EXPECT_TRUE(rig.events("audio-fft").empty());
    EXPECT_EQ(rig.events("audio-rms").size(), 80u);
}

TEST(AudioLevel, LoopEndsWhenTheStreamIsNoLongerActive) {
    // The rig lives as long as the loop thread: a loop that never ends is
    // reported and left behind instead of hanging the test.
    auto rig = std::make_shared<LoopRig>(48000, 2);
    std::promise<void> ended;
    auto ended_future = ended.get_future();
    std::thread loop([rig, ended = std::move(ended)]() mutable {
        rig->emitter->run(std::chrono::milliseconds(1));
        ended.set_value();
    });
    rig->feed(std::vector<float>(200, 0.5f));
    ASSERT_TRUE(rig->app.wait_for("audio-rms", 1, std::chrono::seconds(5)));
    rig->active->store(false);
    if (ended_future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        loop.detach();
        FAIL() << "the level loop still runs 5 s after its stream stopped";
    }
    loop.join();
    EXPECT_EQ(rig->emitter->emitted_periods(), rig->events("audio-rms").size());
}

}  // namespace
}  // namespace zuno
