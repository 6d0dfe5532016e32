#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace zuno::dsp;

std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = d(rng);
    return v;
}

// Direct DFT of bin k (long double), the reference for every size.
Complex dft_bin(const std::vector<double>& x, std::size_t n, std::size_t k) {
    long double re = 0, im = 0;
    for (std::size_t i = 0; i < std::min(n, x.size()); ++i) {
        const long double a = -2.0L * std::numbers::pi_v<long double> * static_cast<long double>((i * k) % n) / n;
        re += x[i] * std::cos(a);
        im += x[i] * std::sin(a);
    }
    return {static_cast<double>(re), static_cast<double>(im)};
}

// Sizes below and above the threaded limit, odd and even, with padding and cutting.
TEST(DspFft, ForwardMatchesDirectTransformAtEverySize) {
    struct Case {
        std::size_t n, input;
    };
    for (const Case c : {Case{1, 1}, Case{6, 4}, Case{1000, 1200}, Case{4096, 4096}, Case{kThreadedFftSize, 1000},
                         Case{kThreadedFftSize * 4, kThreadedFftSize * 3}}) {
        const auto x = noise(c.input, static_cast<unsigned>(c.n));
        for (int pass = 0; pass < 2; ++pass) {  // the second run reuses the cached plan
            const Bins bins = forward(x, c.n);
            ASSERT_EQ(bins.size(), c.n / 2 + 1);
            double scale = 0;
            for (double v : x) scale += std::fabs(v);
            for (std::size_t k : {std::size_t{0}, c.n / 3, c.n / 2}) {
                const Complex want = dft_bin(x, c.n, k);
                EXPECT_NEAR(bins[k].real(), want.real(), 1e-12 * scale) << c.n << " bin " << k;
                EXPECT_NEAR(bins[k].imag(), want.imag(), 1e-12 * scale) << c.n << " bin " << k;
            }
        }
    }
}

TEST(DspFft, InverseAndComplexTransformsRoundTrip) {
    for (std::size_t n : {std::size_t{8}, std::size_t{1} << 19}) {
        const auto x = noise(n, 3);
        const auto back = inverse(forward(x, n), n);
        ASSERT_EQ(back.size(), n);
        for (std::size_t i = 0; i < n; i += n / 8) EXPECT_NEAR(back[i] / static_cast<double>(n), x[i], 1e-12);

        std::vector<Complex> c(n);
        for (std::size_t i = 0; i < n; ++i) c[i] = {x[i], x[n - 1 - i]};
        const auto original = c;
        complex_in_place(c, false);
        EXPECT_NEAR(
            c[0].real(),
            [&] {
                double s = 0;
                for (double v : x) s += v;
                return s;
            }(),
            1e-9);
        complex_in_place(c, true);
        for (std::size_t i = 0; i < n; i += n / 8) {
            EXPECT_NEAR(c[i].real() / static_cast<double>(n), original[i].real(), 1e-12);
            EXPECT_NEAR(c[i].imag() / static_cast<double>(n), original[i].imag(), 1e-12);
        }
    }
}

TEST(DspFft, KernelConvolutionEqualsPlainConvolution) {
    const auto a = noise(3000, 1), b = noise(700, 2), c = noise(5000, 4);
    const Kernel kernel(b);
    // Two sizes from one kernel, each spectrum made once and reused.
    for (const auto* x : {&a, &c, &a}) {
        const auto want = convolve(*x, b);
        const auto got = convolve(*x, kernel);
        ASSERT_EQ(got, want);
        // Spot-check against the direct sum.
        const std::size_t j = 1234;
        double direct = 0;
        for (std::size_t i = 0; i <= j && i < x->size(); ++i)
            if (j - i < b.size()) direct += (*x)[i] * b[j - i];
        EXPECT_NEAR(got[j], direct, 1e-10);
    }
    EXPECT_EQ(kernel.spectrum(4096).get(), kernel.spectrum(4096).get());
}

// Eight threads transform new sizes from `base` up at once; the largest error of a round trip.
double concurrent_round_trip_error(std::size_t base) {
    std::vector<std::vector<double>> results(8);
    std::vector<std::thread> threads;
    const auto x = noise(50000, 9);
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            const std::size_t n = base + 2 * (t % 4);  // several threads plan the same and different sizes
            const auto y = inverse(forward(x, n), n);
            results[t].resize(100);
            for (std::size_t i = 0; i < 100; ++i) results[t][i] = y[i] / static_cast<double>(n);
        });
    }
    for (auto& th : threads) th.join();
    double worst = 0;
    for (const auto& r : results)
        for (std::size_t i = 0; i < r.size(); ++i) worst = std::max(worst, std::abs(r[i] - x[i]));
    return worst;
}

TEST(DspFft, ConcurrentTransformsOfNewSizesAgree) { EXPECT_LT(concurrent_round_trip_error(65536), 1e-9); }

// The planner comes into being with the first plan (the start-up no longer
// makes it): in a fresh process, the first transforms, threaded ones among
// them, start on many threads at once.
TEST(DspFft, FirstTransformsOfAProcessMayStartOnManyThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(concurrent_round_trip_error(kThreadedFftSize) < 1e-9 ? 0 : 1), testing::ExitedWithCode(0),
                "");
}

TEST(DspFft, RealForwardReusesItsArrays) {
    RealForward fft(1024);
    const auto x = noise(1024, 5);
    std::copy(x.begin(), x.end(), fft.input().begin());
    fft.run();
    const Bins want = forward(x, 1024);
    ASSERT_EQ(fft.output().size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(fft.output()[k], want[k]);
    EXPECT_THROW(RealForward(0), FftError);
    EXPECT_THROW(forward(x, kMaxFftSize * 2), FftError);
}

}  // namespace
