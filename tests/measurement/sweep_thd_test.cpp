// Harmonic distortion against a memoryless polynomial, whose harmonic
// levels follow in closed form from the trigonometric power identities.

#include "measurement/analysis/sweep_engine_dsp.h"
#include "measurement/analysis/sweep_engine_thd.h"
#include "signal/sample_generators.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace zuno::sweep_engine {
namespace {

struct Distorted {
    std::vector<double> ir;
    std::size_t peak = 0;
    std::uint64_t length = 0;
};

// y = x + a2·x² + a3·x³ for x = A·sweep, deconvolved.
Distorted polynomial_system(double amplitude, double a2, double a3, std::uint64_t length, double f1, double f2,
                            std::size_t tail = 48000) {
    LogSweepGen gen(length, f1, f2, 48000);
    auto x = render(gen, length);
    std::vector<double> y(length + tail, 0.0);
    for (std::size_t i = 0; i < length; ++i) {
        const double v = amplitude * x[i];
        y[i] = v + a2 * v * v + a3 * v * v * v;
    }
    Distorted d;
    d.length = length;
    d.ir = deconvolve(y, LogSweepGen::generate_inverse_filter(length, f1, f2, 48000));
    d.peak = peak_index(d.ir);
    return d;
}

TEST(SweepThd, HarmonicOffsets) {
    EXPECT_EQ(harmonic_offset(2, 480000, 20, 20000), 48165u);
    EXPECT_EQ(harmonic_offset(3, 480000, 20, 20000),
              static_cast<std::uint64_t>(std::llround(std::log(3.0) * 480000 / std::log(1000.0))));
}

TEST(SweepThd, PolynomialGivesTheAnalyticSecondAndThirdHarmonics) {
    const double amplitude = 0.5, a2 = 0.1, a3 = 0.2;
    const double fundamental = 1.0 + 3.0 * a3 * amplitude * amplitude / 4.0;
    const double h2 = 100.0 * (a2 * amplitude / 2.0) / fundamental;
    const double h3 = 100.0 * (a3 * amplitude * amplitude / 4.0) / fundamental;
    const auto d = polynomial_system(amplitude, a2, a3, 131072, 20, 8000);
    EXPECT_EQ(d.peak, 131071u);
    // The deconvolution recovers only the swept band, so harmonic k is read
    // where k·f stays below f2: 3 × 2 kHz < 8 kHz.
    const auto thd = compute_thd(d.ir, d.peak, d.length, 48000, 20, 8000);
    ASSERT_TRUE(thd);
    const std::size_t n = thd->frequencies.size();
    ASSERT_EQ(thd->thd_percent.size(), n);
    ASSERT_EQ(thd->h5_percent.size(), n);
    ASSERT_EQ(thd->fundamental_db.size(), n);
    int checked = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = thd->frequencies[i];
        if (f < 100 || f > 2000) continue;
        ++checked;
        EXPECT_NEAR(thd->h2_percent[i], h2, 0.05 * h2) << f;
        EXPECT_NEAR(thd->h3_percent[i], h3, 0.05 * h3) << f;
        EXPECT_LT(thd->h4_percent[i], 0.05) << f;
        const double total = std::sqrt(h2 * h2 + h3 * h3);
        EXPECT_NEAR(thd->thd_percent[i], total, 0.05 * total) << f;
        EXPECT_NEAR(thd->fundamental_db[i], 0.0, 0.3) << f;
        // Resolutions of the record.
        EXPECT_NEAR(thd->h2_percent[i] * 100.0, std::round(thd->h2_percent[i] * 100.0), 1e-6);
        EXPECT_NEAR(f * 10.0, std::round(f * 10.0), 1e-6);
    }
    EXPECT_GT(checked, 40);
    // Grid: 12 points per octave from the band's lower edge, at least 20 Hz.
    EXPECT_GE(thd->frequencies.front(), 20.0);
    EXPECT_LE(thd->frequencies.back(), 8000.0);
    // A clean tail after the response gives a noise estimate far below the distortion.
    ASSERT_EQ(thd->noise_thd_percent.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_LT(thd->noise_thd_percent[i], 0.01);
}

TEST(SweepThd, HarmonicWindowsThatDoNotFitAreZeroAndNoWindowMeansNoResult) {
    const auto d = polynomial_system(0.5, 0.1, 0.2, 131072, 20, 4000);
    const std::uint64_t offset5 = harmonic_offset(5, d.length, 20, 4000);
    const std::uint64_t offset4 = harmonic_offset(4, d.length, 20, 4000);
    // Cut the IR so that H5 starts before sample 0 but H4 fits.
    const std::size_t cut = d.peak - (offset5 + 4096) + 1;
    ASSERT_LT(cut, d.peak - offset4 - 4096);
    std::vector<double> later(d.ir.begin() + static_cast<std::ptrdiff_t>(cut), d.ir.end());
    const auto thd = compute_thd(later, d.peak - cut, d.length, 48000, 20, 4000);
    ASSERT_TRUE(thd);
    for (double v : thd->h5_percent) EXPECT_EQ(v, 0.0);
    double h2_max = 0.0;
    for (double v : thd->h2_percent) h2_max = std::max(h2_max, v);
    EXPECT_GT(h2_max, 1.0);

    EXPECT_FALSE(compute_thd(d.ir, 4095, d.length, 48000, 20, 4000));  // no fundamental window
    EXPECT_FALSE(compute_thd(d.ir, 5000, d.length, 48000, 20, 4000));  // no harmonic window
    EXPECT_FALSE(compute_thd(d.ir, d.peak, 0, 48000, 20, 4000));
    EXPECT_FALSE(compute_thd(d.ir, d.peak, d.length, 48000, 0, 4000));
    EXPECT_FALSE(compute_thd(d.ir, d.peak, d.length, 48000, 4000, 4000));
}

TEST(SweepThd, BandEdgesAndGridSize) {
    // f1 = 10 Hz: the grid never starts below 20 Hz.
    const auto low = polynomial_system(0.5, 0.1, 0.0, 131072, 10, 4000);
    const auto t1 = compute_thd(low.ir, low.peak, low.length, 48000, 10, 4000);
    ASSERT_TRUE(t1);
    EXPECT_GE(t1->frequencies.front(), 20.0);

    // A band without the 300–3,000 Hz reference: [max(f1, 20), min(top, f2)]
    // exactly. Leading silence makes room for the harmonic windows, which for
    // narrow sweeps lie far before the peak.
    auto padded = [](Distorted d, std::size_t lead) {
        d.ir.insert(d.ir.begin(), lead, 0.0);
        d.peak += lead;
        return d;
    };
    const auto high = padded(polynomial_system(0.5, 0.1, 0.0, 65536, 4000, 8000), 70000);
    const auto t2 = compute_thd(high.ir, high.peak, high.length, 48000, 4000, 8000);
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->frequencies.front(), 4000.0);
    EXPECT_EQ(t2->frequencies.back(), 8000.0);
    EXPECT_EQ(t2->frequencies.size(), 13u);  // one octave: 12 intervals

    // A narrow band still gives three points (the middle one at the geometric mean).
    const auto narrow = padded(polynomial_system(0.5, 0.1, 0.0, 4800, 3500, 3600), 130000);
    const auto t3 = compute_thd(narrow.ir, narrow.peak, narrow.length, 48000, 3500, 3600);
    ASSERT_TRUE(t3);
    EXPECT_EQ(t3->frequencies, (std::vector<double>{3500.0, 3549.6, 3600.0}));
}

TEST(SweepThd, NoNoiseEstimateWithoutEnoughTail) {
    const auto d = polynomial_system(0.5, 0.1, 0.0, 131072, 20, 4000);
    std::vector<double> short_ir(d.ir.begin(), d.ir.begin() + static_cast<std::ptrdiff_t>(d.peak + 12288));
    const auto thd = compute_thd(short_ir, d.peak, d.length, 48000, 20, 4000);
    ASSERT_TRUE(thd);
    EXPECT_TRUE(thd->noise_thd_percent.empty());
    EXPECT_FALSE(thd->thd_percent.empty());
    // 12,288 + 2 blocks of 256: fewer than three blocks.
    std::vector<double> two(d.ir.begin(), d.ir.begin() + static_cast<std::ptrdiff_t>(d.peak + 12288 + 700));
    EXPECT_TRUE(compute_thd(two, d.peak, d.length, 48000, 20, 4000)->noise_thd_percent.empty());
}

TEST(SweepThd, NoiseFloorFollowsAddedNoise) {
    auto d = polynomial_system(0.5, 0.0, 0.0, 131072, 20, 4000);
    // White noise of known RMS after the response: the median power of a
    // block's bin is σ²·ln2/B for complex Gaussian bins, so √(median/ln2)
    // recovers σ/√B per bin.
    std::uint64_t state = 12345;
    auto uniform = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state >> 11) + 0.5) * 0x1.0p-53;
    };
    const double sigma = 0.5;
    for (std::size_t i = d.peak + 12288; i < d.ir.size(); ++i)
        d.ir[i] = sigma * std::sqrt(-2.0 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
    const auto thd = compute_thd(d.ir, d.peak, d.length, 48000, 20, 4000);
    ASSERT_TRUE(thd);
    ASSERT_FALSE(thd->noise_thd_percent.empty());
    // The tail is long enough for eight blocks of the largest size, so every
    // bin reads σ/√8192. Relative to the fundamental a(f) and summed over the
    // four harmonic frequencies (all below Nyquist here), the floor is
    // 100·√4·σ/√8192 / a(f). The median of eight blocks lands a few per cent
    // high on average (its expected value is 1.1·ln2 for exponential powers).
    const std::size_t tail = d.ir.size() - (d.peak + 12288);
    ASSERT_GE(tail, 8u * 8192u);
    const auto fundamental = windowed_spectrum(d.ir, d.peak);
    ASSERT_TRUE(fundamental);
    const double bin = 48000.0 / static_cast<double>(kThdWindow);
    double ratio_sum = 0.0;
    int points = 0;
    for (std::size_t i = 0; i < thd->frequencies.size(); ++i) {
        const double f = thd->frequencies[i];
        if (f < 100 || f > 2000) continue;
        const double p = f / bin;
        const auto j = static_cast<std::size_t>(p);
        const double a = (1.0 - (p - j)) * (*fundamental)[j] + (p - j) * (*fundamental)[j + 1];
        const double expected = 100.0 * 2.0 * sigma / std::sqrt(8192.0) / a;
        ratio_sum += thd->noise_thd_percent[i] / expected;
        ++points;
    }
    ASSERT_GT(points, 40);
    EXPECT_NEAR(ratio_sum / points, 1.04, 0.08);

    // Ten times the noise reads ten times the floor.
    for (std::size_t i = d.peak + 12288; i < d.ir.size(); ++i) d.ir[i] *= 10.0;
    const auto louder = compute_thd(d.ir, d.peak, d.length, 48000, 20, 4000);
    ASSERT_TRUE(louder);
    for (std::size_t i = 0; i < thd->frequencies.size(); ++i) {
        // Values are kept to 0.0001 %; the smallest ones carry that rounding.
        if (thd->noise_thd_percent[i] < 0.01) continue;
        EXPECT_NEAR(louder->noise_thd_percent[i] / thd->noise_thd_percent[i], 10.0, 0.05) << thd->frequencies[i];
    }
}

TEST(SweepThd, HarmonicsAboveTheTopFrequencyAreZero) {
    // A full-band sweep through a strongly distorting system, with a tone at
    // Nyquist all along the response so that every window holds content at
    // the top bin: above 4.8 kHz the fifth harmonic lies beyond Nyquist,
    // above 6 kHz the fourth, above 8 kHz the third; those read exactly zero,
    // also in the noise estimate.
    auto d = polynomial_system(0.5, 0.2, 0.3, 262144, 20, 20000);
    for (std::size_t i = 0; i < d.ir.size(); ++i) d.ir[i] += i % 2 == 0 ? 0.1 : -0.1;
    const auto thd = compute_thd(d.ir, d.peak, d.length, 48000, 20, 20000);
    ASSERT_TRUE(thd);
    ASSERT_EQ(thd->noise_thd_percent.size(), thd->frequencies.size());
    int above = 0;
    for (std::size_t i = 0; i < thd->frequencies.size(); ++i) {
        const double f = thd->frequencies[i];
        const std::array<double, 4> h{thd->h2_percent[i], thd->h3_percent[i], thd->h4_percent[i], thd->h5_percent[i]};
        for (unsigned k = 2; k <= 5; ++k) {
            if (k * f > 24000.0) {
                EXPECT_EQ(h[k - 2], 0.0) << "H" << k << " at " << f;
                ++above;
            } else if (k <= 3 && f > 200 && f < 2000) {
                EXPECT_GT(h[k - 2], 0.0) << "H" << k << " at " << f;
            }
        }
        if (f > 12000.0) {
            // No harmonic left below Nyquist: no distortion and no noise estimate.
            EXPECT_EQ(thd->thd_percent[i], 0.0) << f;
            EXPECT_EQ(thd->noise_thd_percent[i], 0.0) << f;
        }
    }
    EXPECT_GT(above, 20);
}

}  // namespace
}  // namespace zuno::sweep_engine
