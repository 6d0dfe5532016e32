/*
 * Checks the Fourier transforms against independent answers: a direct sum in long double, a
 * radix-2 transform used as the reference, and signals whose spectrum is known by hand. Complex
 * transforms work in place on separate real and imaginary arrays, so each test copies its input
 * before the call. Real transforms return only the bins from 0 to n / 2, and the tests rebuild the
 * other half by conjugate symmetry when they need it. The last tests cover the windowed impulse
 * spectrum and the filling of a caller's frequency buffer.
 */
#include "analysis/fft.h"
#include "analysis/grid.h"
#include "analysis/spectrum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <span>

namespace zuno::audio_compute {
namespace {

// The seed is fixed by the caller, so a failure repeats; real and imaginary parts take different
// seeds to keep them unrelated.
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
    // Zero points are refused as well, since zero is not a power of two.
    std::vector<double> none;
    EXPECT_THROW(fft_in_place(none, none, false), AnalysisError);
    // Both lengths are powers of two, so only their mismatch can raise the error.
    std::vector<double> two(2), four(4);
    try {
        fft_in_place(two, four, false);
        FAIL() << "mismatched lengths accepted";
    } catch (const AnalysisError& e) {
        EXPECT_STREQ(e.what(), "FFT real/imag lengths must match");
    }
}

// A one-point transform is its own result, and the inverse scaling by 1 / n changes nothing
// either.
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
    // Covers the constant bin, low bins, both sides of the midpoint at 512, and bin 1000, which
    // lies in the negative-frequency half.
    for (std::size_t k : {0u, 1u, 7u, 511u, 512u, 1000u}) {
        std::complex<long double> sum = 0;
        for (std::size_t t = 0; t < n; ++t) {
            // Reducing k·t modulo n in integers keeps the angle within one turn without changing
            // the result, so the reference does not lose digits to large angles. The minus sign
            // sets the forward direction.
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
    // The input was real, so any imaginary part left after the round trip is error too. Matching
    // the original also requires the inverse to divide by n.
    for (std::size_t i = 0; i < n; ++i) worst = std::max({worst, std::fabs(re[i] - original[i]), std::fabs(im[i])});
    EXPECT_LT(worst, 1e-9);
}

TEST(AudioComputeFft, RealRoundTripAndSineBin) {
    const std::size_t n = 256;
    std::vector<double> x(n);
    // Exactly 8 cycles fit in 256 samples, so all the energy falls in bin 8 with a real value of n
    // / 2 = 128, and nothing leaks into bin 9.
    for (std::size_t i = 0; i < n; ++i) x[i] = std::cos(2 * std::numbers::pi * 8 * i / n);
    const RealSpectrum s = fft_real(x);
    ASSERT_EQ(s.n, n);
    ASSERT_EQ(s.bins.size(), n / 2 + 1);
    EXPECT_NEAR(s.bins[8].real(), n / 2.0, 1e-9);
    EXPECT_NEAR(s.bins[9].real(), 0.0, 1e-9);
    std::vector<double> re, im;
    for (const auto& b : s.bins) re.push_back(b.real()), im.push_back(b.imag());
    const std::vector<double> back = ifft_real(re, im, n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i], 1e-12);
}

// Largest difference relative to the largest magnitude of the reference.
double relative_gap(const std::vector<double>& a_re, const std::vector<double>& a_im, const std::vector<double>& b_re,
                    const std::vector<double>& b_im) {
    double gap = 0, scale = 0;
    for (std::size_t i = 0; i < a_re.size(); ++i) {
        gap = std::max(gap, std::hypot(a_re[i] - b_re[i], a_im[i] - b_im[i]));
        scale = std::max(scale, std::hypot(b_re[i], b_im[i]));
    }
    // An all-zero reference would mean dividing by zero, so the absolute gap is returned instead.
    return scale > 0 ? gap / scale : gap;
}

TEST(AudioComputeFft, AgreesWithTheRadix2ReferenceAtEverySize) {
    // Walks every power of two from 1 to 65536, so sizes that an implementation may treat
    // specially, such as 1, 2 and 4, are included.
    for (std::size_t n = 1; n <= (1u << 16); n <<= 1) {
        for (const bool inverse : {false, true}) {
            std::vector<double> re = noise(n, 11), im = noise(n, 12);
            std::vector<double> ref_re = re, ref_im = im;
            fft_in_place(re, im, inverse);
            radix2_in_place(ref_re, ref_im, inverse);
            EXPECT_LT(relative_gap(re, im, ref_re, ref_im), 1e-9) << n << (inverse ? " inverse" : "");
        }
        // The real transform and its inverse, padded from an odd length as the operations pad.
        const std::vector<double> x = noise(n > 2 ? n - 1 : n, 13);
        // For n above 2 the n − 1 samples are padded back up to n; for 1 and 2 the full length is
        // used, since one sample fewer would not round up to n.
        const RealSpectrum s = fft_real(x);
        ASSERT_EQ(s.n, n);
        std::vector<double> ref_re(n, 0.0), ref_im(n, 0.0), re, im;
        std::copy(x.begin(), x.end(), ref_re.begin());
        radix2_in_place(ref_re, ref_im, false);
        // The reference holds all n bins, but the real transform gives only the first n / 2 + 1,
        // so the rest is cut before comparing.
        ref_re.resize(n / 2 + 1), ref_im.resize(n / 2 + 1);
        for (const auto& b : s.bins) re.push_back(b.real()), im.push_back(b.imag());
        EXPECT_LT(relative_gap(re, im, ref_re, ref_im), 1e-9) << "fftReal " << n;
        // ifftReal with every bin, and with a cut spectrum whose last bin is not mirrored.
        for (const std::size_t m : {n / 2 + 1, std::max<std::size_t>(n / 4, 1)}) {
            std::vector<double> full_re(n, 0.0), full_im(n, 0.0);
            for (std::size_t k = 0; k < m; ++k) full_re[k] = re[k], full_im[k] = im[k];
            // Rebuilds the upper half as conjugates, leaving out bin 0 and the last bin given. For
            // n = 16 and m = 9, bins 1 to 7 go to 15 down to 9 and bin 8 is its own mirror; for m
            // = 4, bins 1 and 2 go to 15 and 14 and bin 3 stays one-sided.
            for (std::size_t k = 1; k + 1 < m; ++k) full_re[n - k] = re[k], full_im[n - k] = -im[k];
            radix2_in_place(full_re, full_im, true);
            const std::vector<double> got =
                ifft_real(std::span<const double>(re).first(m), std::span<const double>(im).first(m), n);
            // Only real parts are compared: a one-sided last bin leaves an imaginary part in the
            // reference that a real result cannot show, so both sides get zeros there.
            const std::vector<double> zeros(n, 0.0);
            EXPECT_LT(relative_gap(got, zeros, full_re, zeros), 1e-9) << "ifftReal " << n << " from " << m;
        }
    }
}

TEST(AudioComputeFft, SamplesThatAreNotFiniteSpreadAsInTheRadix2Transform) {
    const double nan = std::nan(""), inf = INFINITY;
    const std::vector<std::vector<double>> inputs = {
        {1, nan}, {nan, 1}, {inf, 0}, {0, inf}, {inf, 0, 0, 0}, {1, 2, 3, -inf, 5, 6, 7, 8}, {1, 2, nan, 4, 5}};
    // NaN does not equal itself, so it is matched by hand; everything else must be exactly equal,
    // including the sign of an infinity.
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    for (const auto& x : inputs) {
        // The reference needs the padded length: the five-sample input becomes 8 points with zeros
        // at the end.
        const std::size_t n = std::bit_ceil(x.size());
        std::vector<double> ref_re(n, 0.0), ref_im(n, 0.0);
        std::copy(x.begin(), x.end(), ref_re.begin());
        radix2_in_place(ref_re, ref_im, false);
        const RealSpectrum s = fft_real(x);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            EXPECT_TRUE(same(s.bins[k].real(), ref_re[k]) && same(s.bins[k].imag(), ref_im[k])) << x.size() << " " << k;
        }
    }
}

TEST(AudioComputeSpectrum, ImpulseAtZeroIsFlat) {
    const ImpulseSpectrum s = spectrum_from_impulse(std::vector<double>{1.0, 0.0, 0.0, 0.0, 0.0}, 48000);
    ASSERT_EQ(s.fft_size, 8u);
    // The first Hann value is 0, so a unit impulse at sample 0 is silenced.
    for (double db : s.magnitude_db) EXPECT_EQ(db, -100.0);
    const ImpulseSpectrum t = spectrum_from_impulse(std::vector<double>{0, 0, 0, 0, 1.0}, 8000);
    // Hann value at 4 of 8 is 1: |X| = 1 at every bin, 1/8 → −18.06 dB.
    for (double db : t.magnitude_db) EXPECT_NEAR(db, 20 * std::log10(1.0 / 8), 1e-12);
    // Bin 4 of an 8-point transform at 8000 Hz is 4 × 8000 / 8 = 4000 Hz, half the sample rate.
    EXPECT_DOUBLE_EQ(t.frequencies[4], 4000.0);
}

TEST(AudioComputeGrid, FillsACallersBufferWithoutReallocating) {
    std::vector<double> out;
    // The first call sizes the buffer; the second has the same bin count and must only overwrite
    // the values, so the address holds while the top bin moves to 44100 / 2.
    freqs_for_fft_bins(48000, 4097, out);
    const double* data = out.data();
    freqs_for_fft_bins(44100, 4097, out);
    EXPECT_EQ(out.data(), data);
    EXPECT_DOUBLE_EQ(out.back(), 22050.0);
}

}  // namespace
}  // namespace zuno::audio_compute
