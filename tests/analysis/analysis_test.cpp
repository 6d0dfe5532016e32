/*
 * Exercises the analysis helpers directly, without the command layer: phase unwrapping, number
 * parsing, power averaging, delay rounding and fractional-octave band integration. Most checks
 * feed a few hand-computed values and compare the result. The band tests instead build an 8193-bin
 * grid up to 24 kHz and call the integration repeatedly with the same output and scratch objects,
 * since keeping their storage between calls is part of what is checked. The band functions report
 * failure as a C string and success as a null pointer, while the throwing wrapper is checked
 * separately.
 */
#include "analysis/accumulator.h"
#include "analysis/complex.h"
#include "analysis/db.h"
#include "analysis/phase.h"
#include "analysis/rta_bands.h"
#include "analysis/smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace zuno::audio_compute {
namespace {

TEST(AudioComputePhase, HugeAndInfiniteStepsNeverSpin) {
    // A step of 1e300 would take forever to fold 2π at a time.
    const std::vector<double> out = unwrap_phase(std::vector<double>{0.0, 1e300, 1e300 + 3.0});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(std::isfinite(out[1]));
    // However large the step, the unwrapped value must land within half a turn of its predecessor.
    EXPECT_LE(std::fabs(out[1] - out[0]), std::numbers::pi);
    const std::vector<double> inf =
        unwrap_phase(std::vector<double>{0.0, std::numeric_limits<double>::infinity(), 1.0});
    // An infinite sample stays infinite, and the finite sample after it comes out as NaN, because
    // no whole number of turns can bring it near infinity.
    EXPECT_TRUE(std::isinf(inf[1]));
    EXPECT_TRUE(std::isnan(inf[2]));
}

TEST(AudioComputePhase, ModerateStepsFoldOneTurnAtATime) {
    const std::vector<double> out = unwrap_phase(std::vector<double>{0.0, 20.0});
    // 20 rad is more than half a turn from 0, so three turns come off: 20 − 18.85 ≈ 1.15, which
    // lies within ±π.
    EXPECT_DOUBLE_EQ(out[1], 20.0 - 3 * 2 * std::numbers::pi);
}

TEST(AudioComputeSmoothing, PlainNumbersOnly) {
    double v = 0;
    EXPECT_TRUE(parse_plain_number("1", v));
    EXPECT_TRUE(parse_plain_number("+2.5", v));
    EXPECT_EQ(v, 2.5);
    EXPECT_TRUE(parse_plain_number("-1e3", v));
    EXPECT_EQ(v, -1000);
    EXPECT_TRUE(parse_plain_number(".5", v));
    // The whole text must be the number: empty text, surrounding spaces, hex, an exponent without
    // digits, doubled signs and trailing characters are all refused.
    for (const char* bad : {"", " 1", "1 ", "0x1", "1e", "+-1", "++1", "abc", "1/2"})
        EXPECT_FALSE(parse_plain_number(bad, v)) << bad;
}

TEST(AudioComputeSmoothing, PowerPrefixCountsOnlyFiniteLevels) {
    const std::vector<double> levels{0.0, std::numeric_limits<double>::quiet_NaN(), 10.0};
    const PowerPrefix p = build_db_power_prefix(levels);
    // Three levels give four prefix entries, the first standing for the empty range, so a range is
    // the difference of two entries.
    ASSERT_EQ(p.count.size(), 4u);
    EXPECT_EQ(p.count[3], 2u);
    // Ranges are half-open and sum power, not decibels: 0 dB and 10 dB give 1 + 10 = 11, with the
    // NaN between them adding nothing.
    EXPECT_DOUBLE_EQ(p.power(0, 3), 11.0);
    EXPECT_EQ(p.finite(3, 0), -2);  // inverted ranges are never positive
    // The range [1, 2) holds only the NaN, so there is nothing to average and the caller's
    // fallback of 7 comes back.
    EXPECT_DOUBLE_EQ(p.mean_db(1, 2, 7.0), 7.0);
}

TEST(AudioComputeAccumulator, ResetsOnAnotherLength) {
    SpectrumAccumulator acc;
    EXPECT_TRUE(acc.mean_db().empty());
    acc.reset(2);
    // After a reset, bins without any pushed spectrum read as the −120 dB floor.
    EXPECT_EQ(acc.mean_db(), (std::vector<double>{-120.0, -120.0}));
    acc.push(std::vector<double>{-10.0, 0.0});
    acc.push(std::vector<double>{-20.0, 0.0});
    EXPECT_EQ(acc.count(), 2u);
    // The mean is taken over power: (0.1 + 0.01) / 2 = 0.055, about −12.6 dB, where averaging the
    // decibels would give −15.
    EXPECT_NEAR(acc.mean_db()[0], 10 * std::log10(0.055), 1e-12);
    // The deviation is taken over the decibel values and divides by the count: −10 and −20 lie 5
    // either side of −15, so it is 5, not the 7.07 of the n − 1 form.
    EXPECT_NEAR(acc.stddev_db()[0], 5.0, 1e-12);
    // A spectrum of another length drops the two already gathered and starts again with itself as
    // the first.
    acc.push(std::vector<double>{1.0});
    EXPECT_EQ(acc.count(), 1u);
    EXPECT_EQ(acc.bins(), 1u);
}

TEST(AudioComputeDelay, RoundsHalvesAwayFromZero) {
    // ±0.125 is exact in binary, so these are true halves: −12.5 hundredths must go to −13, where
    // rounding halves upwards would give −12.
    EXPECT_DOUBLE_EQ(round_delay_hundredths(-0.125), -0.13);
    EXPECT_DOUBLE_EQ(round_delay_hundredths(0.125), 0.13);
    EXPECT_DOUBLE_EQ(round_delay_hundredths(-1.0), -1.0);
}

TEST(AudioComputeRtaBands, ReusesItsBuffersAcrossSpectra) {
    const std::size_t bins = 8193;
    std::vector<double> f(bins), levels(bins, -30.0);
    // Bins are 24000 / 8192 = 2.9296875 Hz apart.
    for (std::size_t i = 0; i < bins; ++i) f[i] = static_cast<double>(i) * 24000.0 / (bins - 1);
    BandEnergyParams params;
    params.min_hz = 20;
    params.max_hz = 20000;
    BandEnergy out;
    BandEnergyScratch scratch;
    ASSERT_EQ(compute_band_energy(f, levels, params, out, scratch), nullptr);
    // The addresses are taken after the first call has sized the buffers; the same addresses after
    // the second call show that no new storage was needed.
    const double* freq_data = out.frequencies.data();
    const double* scratch_data = scratch.power.data();
    const std::size_t bands = out.frequencies.size();
    EXPECT_GT(bands, 150u);
    for (double& l : levels) l = -20.0;
    ASSERT_EQ(compute_band_energy(f, levels, params, out, scratch), nullptr);
    EXPECT_EQ(out.frequencies.data(), freq_data);
    EXPECT_EQ(scratch.power.data(), scratch_data);
    EXPECT_EQ(out.frequencies.size(), bands);
    EXPECT_EQ(out.raw_bin_count, bins);
    // The parameters leave the density unset, so this also pins the default of 24 bands per
    // octave.
    EXPECT_EQ(out.bands_per_octave, 24);
}

// The live spectrum plans its bands once and applies the plan to every
// channel of every frame: the same levels as the general integration, in
// the same arrays.
TEST(AudioComputeRtaBands, APlanServesEverySpectrumOfItsGrid) {
    const std::size_t bins = 8193;
    std::vector<double> f(bins);
    for (std::size_t i = 0; i < bins; ++i) f[i] = static_cast<double>(i) * 24000.0 / (bins - 1);
    BandEnergyParams params;
    params.min_hz = 20;
    params.max_hz = 20000;
    BandPlan plan;
    // The bin width and the top frequency are passed beside the grid; here they are f[1] and the
    // last bin, 24000 Hz.
    ASSERT_EQ(plan_bands(f, params, f[1], f.back(), plan), nullptr);
    ASSERT_GT(plan.bands.size(), 150u);
    BandEnergy live;
    const double* levels_storage = nullptr;
    for (double slope : {0.0, -1.0, 2.0}) {  // flat, pink-like and rising spectra
        std::vector<double> power(bins);
        // Bin 0 is set to zero by hand because 0 Hz raised to the slope of −1 would be infinite.
        for (std::size_t i = 0; i < bins; ++i) power[i] = i == 0 ? 0.0 : 1e-6 * std::pow(f[i] / 1000.0, slope);
        ASSERT_EQ(apply_band_plan(plan, power.data(), live), nullptr);
        // The first pass records where the levels live; later passes must write to the same place.
        if (!levels_storage) levels_storage = live.levels_db.data();
        EXPECT_EQ(live.levels_db.data(), levels_storage);
        BandEnergy general;
        BandEnergyScratch scratch;
        ASSERT_EQ(compute_band_energy_from_power(f, power, params, general, scratch), nullptr);
        ASSERT_EQ(live.frequencies, general.frequencies);
        for (std::size_t i = 0; i < live.levels_db.size(); ++i)
            EXPECT_NEAR(live.levels_db[i], general.levels_db[i], 1e-12) << slope << " " << live.frequencies[i];
        EXPECT_EQ(live.raw_bin_count, bins);
        EXPECT_DOUBLE_EQ(live.fft_bin_width_hz, f[1]);
    }
    // A band whose power is all zero is left out; none at all is a failure.
    std::vector<double> silent(bins, 0.0);
    EXPECT_STREQ(apply_band_plan(plan, silent.data(), live),
                 "RTA measurement window contains no complete fractional-octave band");
    // A maximum of 10 Hz below the minimum of 20 Hz is an empty window, refused while planning.
    params.max_hz = 10;
    EXPECT_STREQ(plan_bands(f, params, f[1], f.back(), plan), "RTA measurement window must be finite and positive");
}

TEST(AudioComputeRtaBands, ReportsFailuresWithoutThrowing) {
    BandEnergy out;
    BandEnergyScratch scratch;
    BandEnergyParams params;
    // The largest 32-bit density must be turned down by the limit check before any band is laid
    // out.
    params.bands_per_octave = std::numeric_limits<std::int32_t>::max();
    const std::vector<double> f{0, 10, 20}, l{0, 0, 0};
    EXPECT_STREQ(compute_band_energy(f, l, params, out, scratch), "RTA bands per octave must not exceed 96");
    params.bands_per_octave = 24;
    params.max_hz = std::numeric_limits<double>::infinity();
    EXPECT_STREQ(compute_band_energy(f, l, params, out, scratch), "RTA measurement window must be finite and positive");
    // The same bad window returns a message from the buffer-filling function and throws from this
    // one.
    EXPECT_THROW(fractional_octave_band_energy(f, l, params), AnalysisError);
}

}  // namespace
}  // namespace zuno::audio_compute
