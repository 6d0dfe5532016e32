/*
 * Checks the sample generators without an audio device, by rendering samples and comparing them
 * with closed formulas, statistics or a second generator used as reference. Fixed noise seeds keep
 * the statistical checks repeatable. The sweep tests cover fades, length conversion and the
 * inverse filter, and the sequence tests step through the shared state by which a caller releases
 * segments and reads their progress. The rest covers decoding signal descriptions and refusing
 * values that can't be played.
 */
#include "signal/generator.h"
#include "signal/sample_generators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace zuno {
namespace {

TEST(SignalSamples, SineStartsAtZeroAndPeaksAtTheQuarterPeriod) {
    SineGen sine(1000.0, 48000);
    // At 48000 Hz one period of 1000 Hz is 48 samples, so the crest falls on sample 12 and the
    // trough on sample 36.
    auto s = render(sine, 48);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_NEAR(s[12], 1.0, 1e-12);
    EXPECT_NEAR(s[24], 0.0, 1e-12);
    EXPECT_NEAR(s[36], -1.0, 1e-12);
    // Long runs keep the phase wrapped: still exact after a minute.
    SineGen long_run(1000.0, 48000);
    // One minute is 2,880,000 samples or 60,000 whole periods, so the next sample is back at phase
    // zero and shows any drift that has built up.
    for (int i = 0; i < 48000 * 60; ++i) (void)long_run.next_sample();
    EXPECT_NEAR(long_run.next_sample(), 0.0, 1e-9);
}

TEST(SignalSamples, WhiteNoiseIsUniformInMinusOneToOne) {
    WhiteNoiseGen noise(42);
    auto s = render(noise, 200000);
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    EXPECT_GE(*lo, -1.0);
    EXPECT_LT(*hi, 1.0);
    const double mean = std::accumulate(s.begin(), s.end(), 0.0) / s.size();
    double ms = 0;
    for (double x : s) ms += x * x;
    ms /= s.size();
    // For 200,000 uniform samples the mean has a standard deviation of about 0.0013, so 0.01
    // leaves more than seven deviations of room.
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_NEAR(ms, 1.0 / 3.0, 0.01);  // variance of U(−1, 1)
    WhiteNoiseGen same(42);
    EXPECT_EQ(render(same, 5), std::vector<double>(s.begin(), s.begin() + 5));
    // Seeded from the operating system: two generators differ.
    WhiteNoiseGen a, b;
    // This pair is unseeded, so equality is possible in principle but negligible for four samples.
    EXPECT_NE(render(a, 4), render(b, 4));
}

TEST(SignalSamples, SweepOfOneSecondHasItsFadesAndThenSilence) {
    LogSweepGen sweep(48000, 20.0, 20000.0, 48000);
    EXPECT_EQ(sweep.fade_length(), 803u);  // round(48000 / (6 × log2(1000)))
    auto s = render(sweep, 48010);
    EXPECT_EQ(s[0], 0.0);
    // The last sample is faded: m = 0.
    const double k = std::log(1000.0) / 1.0;
    const double t = 47999.0 / 48000.0;
    const double raw = std::sin(2 * std::numbers::pi * 20.0 * (std::exp(k * t) - 1.0) / k);
    // The fade is sampled half a step off its end, so the last weight is not zero but about 1e-6,
    // small enough to end without a click.
    EXPECT_NEAR(s[47999], raw * 0.5 * (1 - std::cos(std::numbers::pi * 0.5 / 803.0)), 1e-12);
    // The middle is not faded.
    const double tm = 24000.0 / 48000.0;
    EXPECT_NEAR(s[24000], std::sin(2 * std::numbers::pi * 20.0 * (std::exp(k * tm) - 1.0) / k), 1e-12);
    // Rendering past the end must give exact zeros rather than repeat the sweep or run off its
    // formula.
    for (std::size_t i = 48000; i < s.size(); ++i) EXPECT_EQ(s[i], 0.0);
}

// M is the length divided by six times the octaves swept: 1000 / 59.8 gives 17. H agrees with an
// eighth of the length, 0 for 7 samples and 20 for 160. For 160 samples M is 3, is raised to
// min(20, 32) = 20, and stays within H.
TEST(SignalSamples, FadeLengthRules) {
    EXPECT_EQ(LogSweepGen(7, 20, 20000, 48000).fade_length(), 0u);      // H = 0
    EXPECT_EQ(LogSweepGen(48000, 200, 100, 48000).fade_length(), 0u);   // descending: no fade
    EXPECT_EQ(LogSweepGen(1000, 20, 20000, 48000).fade_length(), 32u);  // M = 17, at least min(H, 32)
    EXPECT_EQ(LogSweepGen(160, 20, 20000, 48000).fade_length(), 20u);   // H = 20 caps it
}

TEST(SignalSamples, SweepLengthsAreCountedAt48kHz) {
    EXPECT_EQ(sweep_length_at(48000, 44100), 44100u);
    EXPECT_EQ(sweep_length_at(48000, 48000), 48000u);
    // A rate of 0 leaves the count unconverted.
    EXPECT_EQ(sweep_length_at(48000, 0), 48000u);
    EXPECT_EQ(sweep_length_at(0, 48000), 2u);
    EXPECT_EQ(sweep_length_at(1, 48000), 2u);
    // Converted, this would still be 2 samples; the lines above show that lengths of 0 and 1 are
    // raised to the same minimum.
    EXPECT_EQ(sweep_length_at(1, 96000), 2u);
    EXPECT_EQ(sweep_length_at(3, 8000), 2u);  // round(0.5) = 1, then at least 2
    EXPECT_EQ(sweep_length_at(9, 8000), 2u);  // round(1.5) = 2
    SignalType sweep;
    sweep.kind = SignalType::Kind::LogSweep;
    sweep.start_freq = 20;
    sweep.end_freq = 20000;
    sweep.length_samples = 48000;
    // `build_generator` has to apply the conversion itself, so that a 48000-sample sweep lasts one
    // second at 44100 Hz too.
    auto gen = build_generator(sweep, 44100);
    ASSERT_TRUE(gen);
    auto* log_sweep = dynamic_cast<LogSweepGen*>(gen->get());
    ASSERT_NE(log_sweep, nullptr);
    EXPECT_EQ(log_sweep->length(), 44100u);
}

TEST(SignalSamples, InverseFilterHasUnitMeanSquareAndCompressesTheSweep) {
    const std::uint64_t n = 8192;
    auto inv = LogSweepGen::generate_inverse_filter(n, 50.0, 16000.0, 48000);
    ASSERT_EQ(inv.size(), n);
    double energy = 0;
    for (double v : inv) energy += v * v;
    EXPECT_NEAR(energy / n, 1.0, 1e-12);
    // inv[i] is the reversed sweep with a decaying envelope.
    LogSweepGen sweep(n, 50.0, 16000.0, 48000);
    auto s = render(sweep, n);
    const double k = sweep.rate();
    // The normalising factor isn't exposed, so it is recovered from inv[1], which pairs with s[n −
    // 2]. It then predicts a distant sample: at index 4000 the envelope has fallen to about 0.06,
    // so a wrong decay rate would show.
    const double scale = inv[1] / (std::exp(-k / 48000.0) * s[n - 2]);
    EXPECT_NEAR(inv[4000], scale * std::exp(-k * 4000.0 / 48000.0) * s[n - 1 - 4000], 1e-9);
    // Sweep convolved with its inverse peaks at lag n − 1.
    auto lag = [&](std::int64_t l) {
        double acc = 0;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(n); ++i) {
            const std::int64_t j = l - i;
            if (j >= 0 && j < static_cast<std::int64_t>(n)) acc += s[i] * inv[j];
        }
        return std::fabs(acc);
    };
    // At lag n − 1 each sweep sample meets its own mirrored copy, so the products add up in phase;
    // elsewhere they largely cancel. The factor of 5 asks for about 14 dB between the peak and its
    // surroundings.
    const double peak = lag(n - 1);
    for (std::int64_t off : {-2000, -300, -20, 20, 300, 2000}) EXPECT_GT(peak, 5.0 * lag(n - 1 + off)) << off;
}

TEST(SignalSamples, PinkNoiseLimitsAreValidated) {
    // Both limits are exclusive, and equal limits are refused as well. 5e-320 is positive but
    // subnormal, and must be rejected like 0.
    struct Case {
        std::uint32_t sr;
        std::optional<double> hp, lp;
        const char* error;
    } cases[] = {
        {0, std::nullopt, std::nullopt, "Pink-noise sample rate must be finite and positive"},
        {48000, 100.0, 50.0, "Pink-noise high-pass frequency must be below its low-pass frequency"},
        {48000, std::nullopt, 24000.0, "Pink-noise low-pass frequency must be above 0 Hz and below Nyquist (24000 Hz)"},
        {44100, 0.0, std::nullopt, "Pink-noise high-pass frequency must be above 0 Hz and below Nyquist (22050 Hz)"},
        {48000, std::numeric_limits<double>::quiet_NaN(), 1000.0,
         "Pink-noise high-pass frequency must be above 0 Hz and below Nyquist (24000 Hz)"},
        {48000, 5e-320, std::nullopt, "Pink-noise high-pass frequency must be above 0 Hz and below Nyquist (24000 Hz)"},
        {48000, 100.0, 100.0, "Pink-noise high-pass frequency must be below its low-pass frequency"},
    };
    for (const auto& c : cases) {
        auto gen = PinkNoiseGen::create(c.sr, c.hp, c.lp, 1);
        ASSERT_FALSE(gen) << c.error;
        EXPECT_EQ(gen.error(), c.error);
    }
}

TEST(SignalSamples, PinkNoiseStaysInsideFullScaleAtAboutMinusThreeDb) {
    for (auto [hp, lp] :
         {std::pair<std::optional<double>, std::optional<double>>{std::nullopt, std::nullopt}, {100.0, 2000.0}}) {
        auto gen = PinkNoiseGen::create(48000, hp, lp, 7);
        ASSERT_TRUE(gen);
        auto s = render(**gen, 200000);
        double ms = 0;
        for (double x : s) {
            ASSERT_GT(x, -1.0);
            ASSERT_LT(x, 1.0);
            ms += x * x;
        }
        // `ms` is already a square, hence the factor 10 instead of 20. The tolerance allows an RMS
        // value from about 0.66 to 0.76.
        const double rms_db = 10 * std::log10(ms / s.size());
        EXPECT_NEAR(rms_db, -3.0, 0.6);
        EXPECT_GE((*gen)->drive(), 1.0);
        EXPECT_LE((*gen)->drive(), 64.0);
    }
}

TEST(SignalSamples, PinkMakeupIsOneWithoutLimitsAndBoundedWithThem) {
    auto plain = PinkNoiseGen::create(48000, std::nullopt, std::nullopt, 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain)->makeup(), 1.0);
    auto band = PinkNoiseGen::create(48000, 500.0, 1000.0, 1);
    ASSERT_TRUE(band);
    EXPECT_GT((*band)->makeup(), 1.0);
    // The bound is 10^(12 / 20), the gain of +12 dB.
    EXPECT_LE((*band)->makeup(), 3.9810717055349722);
    // A narrow band would need more than +12 dB: limited.
    auto narrow = PinkNoiseGen::create(48000, 990.0, 1010.0, 1);
    ASSERT_TRUE(narrow);
    EXPECT_DOUBLE_EQ((*narrow)->makeup(), 3.9810717055349722);
}

TEST(SignalSamples, SequenceWaitsForGoThenPlaysOneSegmentAndItsGap) {
    auto state = std::make_shared<SweepSequenceState>();
    // The frequency lists have one entry for three lengths, so later segments must reuse it.
    SweepSequenceGen gen({100.0}, {1000.0}, {4800, 2400, 1200}, state, 48000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(gen.next_sample(), 0.0);
    EXPECT_TRUE(state->starts().empty());

    state->go = true;
    LogSweepGen reference(4800, 100.0, 1000.0, 48000);
    // The gap is half a second: 24000 samples at 48000 Hz, and 4000 at the 8000 Hz used in the
    // next test.
    const std::size_t gap = 24000;
    for (std::size_t i = 0; i < 4800 + gap; ++i) {
        const double s = gen.next_sample();
        if (i < 4800) {
            ASSERT_EQ(s, reference.next_sample()) << i;
        } else {
            ASSERT_EQ(s, 0.0) << i;
        }
        if (i == 0) {
            EXPECT_TRUE(state->playing);
        }
    }
    EXPECT_FALSE(state->playing);
    // By the end of the gap `go` has been cleared, so the next segment needs its own release.
    EXPECT_FALSE(state->go);
    EXPECT_EQ(state->segments_done, 1u);
    EXPECT_EQ(state->starts(), std::vector<std::uint64_t>{1000});
    // Waits again; the second segment reuses the only start frequency and has its own length.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(gen.next_sample(), 0.0);
    state->go = true;
    LogSweepGen second(2400, 100.0, 1000.0, 48000);
    for (std::size_t i = 0; i < 2400 + gap; ++i) {
        const double s = gen.next_sample();
        ASSERT_EQ(s, i < 2400 ? second.next_sample() : 0.0) << i;
    }
    EXPECT_EQ(state->segments_done, 2u);
    // Positions count all samples handed out, waiting included: 1000 + 4800 + 24000 + 10 = 29810.
    EXPECT_EQ(state->starts(), (std::vector<std::uint64_t>{1000, 1000 + 4800 + gap + 10}));
}

TEST(SignalSamples, SequenceWithEmptyListsUsesTheDefaults) {
    auto state = std::make_shared<SweepSequenceState>();
    SweepSequenceGen gen({}, {}, {}, state, 8000);
    // Set before the first sample, so no waiting precedes the sweep: one sample and a gap of 4000
    // complete the segment.
    state->go = true;
    (void)gen.next_sample();  // a one-sample sweep from 20 Hz: sin(0)
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(gen.next_sample(), 0.0);
    EXPECT_EQ(state->segments_done, 1u);
}

TEST(SignalSamples, SignalTypesDecodeFromTheirTaggedForm) {
    auto sine = signal_type_from_json(Json{{"type", "sine"}, {"frequency", 1000}});
    EXPECT_EQ(sine.kind, SignalType::Kind::Sine);
    // Whole numbers are accepted for frequencies and are printed with a decimal point; a null
    // limit reads as None.
    EXPECT_EQ(describe(sine), "Sine { frequency: 1000.0 }");
    auto sweep = signal_type_from_json(
        Json{{"type", "log_sweep"}, {"start_freq", 20}, {"end_freq", 20000.5}, {"length_samples", 48000}});
    EXPECT_EQ(describe(sweep), "LogSweep { start_freq: 20.0, end_freq: 20000.5, length_samples: 48000 }");
    auto pink =
        signal_type_from_json(Json{{"type", "pink_noise"}, {"high_pass_freq", nullptr}, {"low_pass_freq", 8000}});
    EXPECT_EQ(describe(pink), "PinkNoise { high_pass_freq: None, low_pass_freq: Some(8000.0) }");
    EXPECT_EQ(describe(signal_type_from_json(Json{{"type", "white_noise"}})), "WhiteNoise");

    struct Bad {
        Json value;
        const char* contains;
    } bad[] = {
        {Json{{"type", "sine"}}, "missing field `frequency` of struct variant SignalType::Sine"},
        {Json{{"type", "square"}}, "unknown variant `square`"},
        {Json{{"type", "log_sweep"}, {"start_freq", 20}, {"end_freq", 200}, {"length_samples", -5}},
         "struct variant SignalType::LogSweep"},
        {Json{{"frequency", 5}}, "missing field `type`"},
        {Json::array(), "tagged by `type`"},
    };
    for (const auto& b : bad) {
        try {
            signal_type_from_json(b.value);
            // Reached when nothing was thrown; without it a wrongly accepted value would pass
            // unnoticed.
            ADD_FAILURE() << b.value.dump();
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(b.contains), std::string::npos) << e.what();
        }
    }
}

TEST(SignalSamples, SignalsThatWouldPlayGarbageAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto sweep = [](double f1, double f2, std::uint64_t n) {
        SignalType s;
        s.kind = SignalType::Kind::LogSweep;
        s.start_freq = f1;
        s.end_freq = f2;
        s.length_samples = n;
        return s;
    };
    SignalType sine;
    sine.frequency = nan;
    // The returned optional holds the reason for refusal, so an empty result means the signal is
    // accepted. The kind was not set here, which shows that a new `SignalType` is a sine.
    EXPECT_EQ(validate_signal(sine), "Sine frequency must be a finite number of Hz");
    sine.frequency = inf;
    EXPECT_TRUE(validate_signal(sine));
    sine.frequency = 440;
    EXPECT_FALSE(validate_signal(sine));
    EXPECT_EQ(validate_signal(sweep(0, 20000, 48000)), "Sweep frequencies must be finite and above 0 Hz");
    EXPECT_EQ(validate_signal(sweep(20, nan, 48000)), "Sweep frequencies must be finite and above 0 Hz");
    EXPECT_EQ(validate_signal(sweep(1000, 1000, 48000)), "Sweep start and end frequencies must differ");
    EXPECT_EQ(validate_signal(sweep(20, 20000, kMaxSweepSamples + 1)), "Sweep length must be at most 8388608 samples");
    // The maximum length itself is allowed; one sample more is refused above.
    EXPECT_FALSE(validate_signal(sweep(20000, 20, kMaxSweepSamples)));  // descending sweeps are fine

    // A finite level above 0 is lowered to 0 rather than refused, while one below passes
    // unchanged. Minus infinity is refused although it would mean silence.
    EXPECT_EQ(*checked_level_dbfs(6.0), 0.0);
    EXPECT_EQ(*checked_level_dbfs(-12.5), -12.5);
    EXPECT_FALSE(checked_level_dbfs(nan));
    EXPECT_EQ(checked_level_dbfs(-inf).error(), "Signal level must be a finite number of dBFS");
}

}  // namespace
}  // namespace zuno
