#include "analysis/fft.h"
#include "analysis/grid.h"
#include "analysis/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace zuno::audio_compute {
namespace {

std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d;
    std::vector<double> v(n);
    for (double& x : v) x = d(rng);
    return v;
}

TEST(AudioComputeFft, RefusesSizesThatAreNotPowersOfTwo) {
    std::vector<double> re(6, 1.0), im(6, 0.0);
    try {
        fft_in_place(re, im, false);
        FAIL() << "6 points accepted";
    } catch (const AnalysisError& e) {
        EXPECT_STREQ(e.what(), "FFT size must be a power of 2, got 6");
    }
    std::vector<double> none;
    EXPECT_THROW(fft_in_place(none, none, false), AnalysisError);
    std::vector<double> two(2), four(4);
    try {
        fft_in_place(two, four, false);
        FAIL() << "mismatched lengths accepted";
    } catch (const AnalysisError& e) {
        EXPECT_STREQ(e.what(), "FFT real/imag lengths must match");
    }
}

TEST(AudioComputeFft, OnePointIsLeftAlone) {
    std::vector<double> re{2.5}, im{-1.0};
    fft_in_place(re, im, false);
    EXPECT_EQ(re[0], 2.5);
    EXPECT_EQ(im[0], -1.0);
    fft_in_place(re, im, true);
    EXPECT_EQ(re[0], 2.5);
}

TEST(AudioComputeFft, MatchesADirectDft) {
    const std::size_t n = 1024;
    std::vector<double> re = noise(n, 1), im = noise(n, 2);
    const std::vector<double> x_re = re, x_im = im;
    fft_in_place(re, im, false);
    for (std::size_t k : {0u, 1u, 7u, 511u, 512u, 1000u}) {
        std::complex<long double> sum = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const long double a = -2.0L * std::numbers::pi_v<long double> * static_cast<long double>(k * t % n) / n;
            sum += std::complex<long double>(x_re[t], x_im[t]) * std::polar(1.0L, a);
        }
        EXPECT_NEAR(re[k], static_cast<double>(sum.real()), 1e-10) << k;
        EXPECT_NEAR(im[k], static_cast<double>(sum.imag()), 1e-10) << k;
    }
}

TEST(AudioComputeFft, InverseUndoesForwardAt65536Points) {
    const std::size_t n = 1 << 16;
    std::vector<double> re = noise(n, 3), im(n, 0.0);
    const std::vector<double> original = re;
    fft_in_place(re, im, false);
    fft_in_place(re, im, true);
    double worst = 0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max({worst, std::fabs(re[i] - original[i]), std::fabs(im[i])});
    EXPECT_LT(worst, 1e-9);
}

TEST(AudioComputeFft, RealRoundTripAndSineBin) {
    const std::size_t n = 256;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::cos(2 * std::numbers::pi * 8 * i / n);
    const RealSpectrum s = fft_real(x);
    ASSERT_EQ(s.n, n);
    ASSERT_EQ(s.re.size(), n / 2 + 1);
    EXPECT_NEAR(s.re[8], n / 2.0, 1e-9);
    EXPECT_NEAR(s.re[9], 0.0, 1e-9);
    const std::vector<double> back = ifft_real(s.re, s.im, n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i], 1e-12);
}

TEST(AudioComputeSpectrum, ImpulseAtZeroIsFlat) {
    const ImpulseSpectrum s = spectrum_from_impulse(std::vector<double>{1.0, 0.0, 0.0, 0.0, 0.0}, 48000);
    ASSERT_EQ(s.fft_size, 8u);
    // The first Hann value is 0, so a unit impulse at sample 0 is silenced.
    for (double db : s.magnitude_db) EXPECT_EQ(db, -100.0);
    const ImpulseSpectrum t = spectrum_from_impulse(std::vector<double>{0, 0, 0, 0, 1.0}, 8000);
    // Hann value at 4 of 8 is 1: |X| = 1 at every bin, 1/8 → −18.06 dB.
    for (double db : t.magnitude_db) EXPECT_NEAR(db, 20 * std::log10(1.0 / 8), 1e-12);
    EXPECT_DOUBLE_EQ(t.frequencies[4], 4000.0);
}

TEST(AudioComputeGrid, FillsACallersBufferWithoutReallocating) {
    std::vector<double> out;
    freqs_for_fft_bins(48000, 4097, out);
    const double* data = out.data();
    freqs_for_fft_bins(44100, 4097, out);
    EXPECT_EQ(out.data(), data);
    EXPECT_DOUBLE_EQ(out.back(), 22050.0);
}

}  // namespace
}  // namespace zuno::audio_compute
