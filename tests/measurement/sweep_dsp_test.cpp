// Deconvolution, windows, spectra, stimulus reference, coherence and the peak
// rule, each against an independent reference written here (direct
// convolution, direct DFT, closed forms).

#include "measurement/analysis/sweep_engine_dsp.h"
#include "signal/sample_generators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace zuno::sweep_engine {
namespace {

std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d;
    std::vector<double> v(n);
    for (double& x : v) x = d(rng);
    return v;
}

TEST(SweepDsp, DeconvolveUsesThePowerOfTwoAboveTheLinearLength) {
    EXPECT_EQ(deconvolve(std::vector<double>{2.0}, std::vector<double>{3.0}).size(), 1u);
    const auto one = deconvolve(std::vector<double>{2.0}, std::vector<double>{3.0});
    EXPECT_NEAR(one[0], 6.0, 1e-12);
    const std::vector<double> a(48000, 0.0), b(48000, 0.0);
    EXPECT_EQ(deconvolve(a, b).size(), 131072u);
    // An empty side is no error here: the transform has N = 1.
    EXPECT_EQ(deconvolve(std::vector<double>{}, std::vector<double>{}).size(), 1u);
}

TEST(SweepDsp, DeconvolveEqualsDirectLinearConvolution) {
    const auto x = noise(700, 1);
    const auto h = noise(300, 2);
    const auto y = deconvolve(x, h);
    ASSERT_EQ(y.size(), 1024u);
    for (std::size_t n = 0; n < y.size(); ++n) {
        double direct = 0.0;
        for (std::size_t k = 0; k < h.size(); ++k)
            if (n >= k && n - k < x.size()) direct += x[n - k] * h[k];
        ASSERT_NEAR(y[n], direct, 1e-9) << n;
    }
}

TEST(SweepDsp, ASweepDeconvolvedWithItsInversePeaksAtLengthMinusOne) {
    const std::uint64_t length = 48000;
    LogSweepGen gen(length, 20, 20000, 48000);
    auto sweep = render(gen, length);
    std::vector<double> recording(300, 0.0);  // 300 samples of latency
    recording.insert(recording.end(), sweep.begin(), sweep.end());
    const auto ir = deconvolve(recording, LogSweepGen::generate_inverse_filter(length, 20, 20000, 48000));
    EXPECT_EQ(peak_index(ir), length - 1 + 300);
}

TEST(SweepDsp, ExtractWindowPadsAndCopies) {
    const std::vector<double> s{1, 2, 3, 4, 5};
    EXPECT_EQ(extract_window(s, 5, 3), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(extract_window(s, 9, 2), (std::vector<double>{0, 0}));
    EXPECT_EQ(extract_window(s, 3, 4), (std::vector<double>{4, 5, 0, 0}));
    EXPECT_EQ(extract_window(s, 1, 2), (std::vector<double>{2, 3}));
}

// Spectrum by a direct DFT of the Hann-weighted, zero-padded input.
void expect_matches_direct_dft(const std::vector<double>& ir, std::uint32_t sr, std::size_t expected_n,
                               std::initializer_list<std::size_t> bins) {
    const Spectrum s = compute_spectrum(ir, sr);
    ASSERT_EQ(s.frequencies.size(), expected_n / 2 + 1);
    const std::size_t used = std::min<std::size_t>(ir.size(), 32768);
    for (std::size_t j : bins) {
        std::complex<long double> sum = 0;
        for (std::size_t i = 0; i < used; ++i) {
            const long double w = 0.5L - 0.5L * std::cos(2.0L * std::numbers::pi_v<long double> * i / expected_n);
            const long double a =
                -2.0L * std::numbers::pi_v<long double> * static_cast<long double>((j * i) % expected_n) / expected_n;
            sum += static_cast<long double>(ir[i]) * w * std::polar(1.0L, a);
        }
        const double amp = static_cast<double>(std::abs(sum)) / static_cast<double>(expected_n);
        EXPECT_NEAR(s.magnitude[j], 20.0 * std::log10(amp), 1e-9) << j;
        EXPECT_NEAR(s.frequencies[j], static_cast<double>(j) * sr / expected_n, 1e-12);
        // Unwrapped phase agrees with the direct phase modulo 2π.
        const double d = std::remainder(s.phase[j] - std::arg(std::complex<double>(sum)), 2.0 * std::numbers::pi);
        EXPECT_NEAR(d, 0.0, 1e-9) << j;
    }
}

TEST(SweepDsp, ComputeSpectrumMatchesADirectDft) {
    expect_matches_direct_dft(noise(64, 3), 48000, 64, {0, 1, 5, 31, 32});
    // 5,000 samples use N = 8,192, the window spanning the padding too.
    expect_matches_direct_dft(noise(5000, 4), 44100, 8192, {0, 17, 1000, 4096});
}

TEST(SweepDsp, ComputeSpectrumUsesOnlyTheFirst32768Samples) {
    auto long_ir = noise(100000, 5);
    const Spectrum a = compute_spectrum(long_ir, 48000);
    long_ir.resize(32768);
    const Spectrum b = compute_spectrum(long_ir, 48000);
    ASSERT_EQ(a.magnitude.size(), 16385u);
    EXPECT_EQ(a.magnitude, b.magnitude);
    EXPECT_NEAR(a.frequencies[1], 1.46484375, 1e-12);
}

TEST(SweepDsp, ZeroInputGivesTheFloorInEveryBin) {
    const Spectrum s = compute_spectrum(std::vector<double>(32768, 0.0), 48000);
    ASSERT_EQ(s.magnitude.size(), 16385u);
    for (double m : s.magnitude) ASSERT_EQ(m, -100.0);
    const Spectrum single = compute_spectrum(std::vector<double>{1.0}, 48000);
    ASSERT_EQ(single.magnitude.size(), 1u);
    EXPECT_EQ(single.magnitude[0], -100.0);  // the one-point Hann weight is 0
}

TEST(SweepDsp, ComputeSpectrumUnwrapsThePhaseOfADelay) {
    std::vector<double> ir(4096, 0.0);
    ir[300] = 1.0;  // a delayed impulse: the phase falls by 2π·300/N per bin
    const Spectrum s = compute_spectrum(ir, 48000);
    for (std::size_t j = 1; j < s.phase.size(); ++j) ASSERT_LE(std::fabs(s.phase[j] - s.phase[j - 1]), M_PI + 1e-12);
    EXPECT_NEAR(s.phase[1000] - s.phase[0], -2.0 * M_PI * 1000.0 * 300.0 / 4096.0, 1e-6);
}

TEST(SweepDsp, WindowedSpectrumEdges) {
    const auto ir = noise(20000, 6);
    EXPECT_FALSE(windowed_spectrum(ir, 4095));
    const auto at_start = windowed_spectrum(ir, 4096);
    ASSERT_TRUE(at_start);
    ASSERT_EQ(at_start->size(), 4097u);
    // Bin 0 equals the Hann-weighted sum of samples 0..8191 over 8192.
    double dc = 0.0;
    for (std::size_t i = 0; i < 8192; ++i) dc += ir[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / 8192.0));
    EXPECT_NEAR((*at_start)[0], std::fabs(dc) / 8192.0, 1e-12);
    EXPECT_FALSE(windowed_spectrum(ir, 20000 + 4096));
    EXPECT_TRUE(windowed_spectrum(ir, 20000 + 4095));  // runs past the end, zero-padded
}

TEST(SweepDsp, StimulusReferenceIsFlatInTheReferenceBandAndCached) {
    clear_stimulus_reference_cache();
    EXPECT_FALSE(stimulus_reference_db(48000, 48000, 32768, 1000, 1000));
    EXPECT_FALSE(stimulus_reference_db(48000, 48000, 32768, 0, 1000));
    EXPECT_FALSE(stimulus_reference_db(48000, 48000, 32768, 5000, 10000));  // misses 300–3,000 Hz

    const auto misses = stimulus_reference_misses();
    const auto ref = stimulus_reference_db(96000, 48000, 32768, 20, 20000);
    ASSERT_TRUE(ref);
    ASSERT_EQ(ref->size(), 16385u);
    EXPECT_EQ(stimulus_reference_misses(), misses + 1);
    for (std::size_t j = 0; j < ref->size(); ++j) {
        const double f = j * 48000.0 / 32768.0;
        if (f >= 300 && f <= 3000) {
            ASSERT_NEAR((*ref)[j], 0.0, 0.05) << f;
        }
    }
    // Far above the sweep the reference is very low.
    EXPECT_LT(ref->back(), -20.0);
    // Normalised by the median of the reference band: its middle value is 0 dB exactly.
    auto band_of = [](const std::vector<double>& r, std::size_t window) {
        std::vector<double> band;
        for (std::size_t j = 0; j < r.size(); ++j) {
            const double f = j * 48000.0 / static_cast<double>(window);
            if (f >= 300 && f <= 3000) band.push_back(r[j]);
        }
        std::sort(band.begin(), band.end());
        return band;
    };
    const auto band = band_of(*ref, 32768);
    EXPECT_EQ(band[band.size() / 2], 0.0);

    const auto again = stimulus_reference_db(96000, 48000, 32768, 20, 20000);
    EXPECT_EQ(stimulus_reference_misses(), misses + 1);
    EXPECT_EQ(*again, *ref);
}

TEST(SweepDsp, StimulusReferenceIsNormalisedByTheMedianOfAnUnevenBand) {
    // A sweep ending at 2.5 kHz covers four fifths of the 300–3,000 Hz band:
    // the covered part is level, the rest falls far below it, so the median
    // lies on the level part while the minimum lies tens of dB under it.
    clear_stimulus_reference_cache();
    const auto ref = stimulus_reference_db(96000, 48000, 32768, 20, 2500);
    ASSERT_TRUE(ref);
    std::vector<double> band;
    for (std::size_t j = 0; j < ref->size(); ++j) {
        const double f = j * 48000.0 / 32768.0;
        if (f >= 300 && f <= 3000) band.push_back((*ref)[j]);
        if (f >= 300 && f <= 2000) {
            EXPECT_NEAR((*ref)[j], 0.0, 0.1) << f;
        }
    }
    std::sort(band.begin(), band.end());
    EXPECT_EQ(band[band.size() / 2], 0.0);
    EXPECT_LT(band.front(), -10.0);
}

TEST(SweepDsp, StimulusReferenceCacheEvictsTheOldestOnTheNinthKey) {
    clear_stimulus_reference_cache();
    for (int k = 0; k < 9; ++k) ASSERT_TRUE(stimulus_reference_db(8192 + k, 48000, 4096, 100, 8000));
    EXPECT_EQ(stimulus_reference_cache_size(), 8u);
    const auto misses = stimulus_reference_misses();
    stimulus_reference_db(8192 + 8, 48000, 4096, 100, 8000);  // newest: a hit
    EXPECT_EQ(stimulus_reference_misses(), misses);
    stimulus_reference_db(8192 + 0, 48000, 4096, 100, 8000);  // oldest: evicted, a miss
    EXPECT_EQ(stimulus_reference_misses(), misses + 1);
}

TEST(SweepDsp, ApplyStimulusReferenceFloorsTheCorrection) {
    std::vector<double> mag{0, 0, 0, 0};
    apply_stimulus_reference(mag, {1.5, -30.0, NAN, -5.0});
    EXPECT_EQ(mag, (std::vector<double>{-1.5, 20.0, 0.0, 5.0}));
}

TEST(SweepDsp, CoherenceFromSums) {
    // Identical runs: |Σ|² = n² |X|², Σ|X|² = n |X|² → γ = 1.
    const double re = 0.3, im = -0.4;
    const std::size_t n = 5;
    const double pw = n * (re * re + im * im);
    auto g = coherence_from_sums(std::vector<double>{n * re}, std::vector<double>{n * im}, std::vector<double>{pw}, n);
    EXPECT_NEAR(g[0], 1.0, 1e-12);
    // Unrelated phases: the vector sum cancels → 0 (clamped).
    g = coherence_from_sums(std::vector<double>{0.0}, std::vector<double>{0.0}, std::vector<double>{2.0}, 2);
    EXPECT_EQ(g[0], 0.0);
    // Formula in between: ((|Σ|²/pow) − 1)/(n − 1).
    g = coherence_from_sums(std::vector<double>{1.5}, std::vector<double>{0.0}, std::vector<double>{1.25}, 2);
    EXPECT_NEAR(g[0], (2.25 / 1.25 - 1.0) / 1.0, 1e-12);
    // n = 1 and non-positive power give zeros.
    g = coherence_from_sums(std::vector<double>{1, 1}, std::vector<double>{0, 0}, std::vector<double>{1, 0}, 1);
    EXPECT_EQ(g, (std::vector<double>{0, 0}));
    g = coherence_from_sums(std::vector<double>{1}, std::vector<double>{0}, std::vector<double>{0}, 3);
    EXPECT_EQ(g[0], 0.0);
}

TEST(SweepDsp, PeakIndexTakesTheFirstOfEqualMaxima) {
    EXPECT_EQ(peak_index(std::vector<double>{}), 0u);
    EXPECT_EQ(peak_index(std::vector<double>{0.1, -0.9, 0.9, 0.2}), 1u);
    EXPECT_EQ(peak_index(std::vector<double>{0.0, 0.0}), 0u);
}

}  // namespace
}  // namespace zuno::sweep_engine
