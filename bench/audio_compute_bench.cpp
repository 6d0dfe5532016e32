// Analysis maths: FFT sizes, smoothing of a long spectrum and the live band
// energy path.
#include "analysis/fft.h"
#include "analysis/rta_bands.h"
#include "analysis/smoothing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace zuno::audio_compute;

// Fixed seed, so each call with the same n returns the same values and runs stay comparable. Mean
// -40 and deviation 6 suit the smoothing benchmarks, which take them as levels; the FFT benchmark
// uses them as plain input.
std::vector<double> noise(std::size_t n) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> d(-40.0, 6.0);
    std::vector<double> v(n);
    for (double& x : v) x = d(rng);
    return v;
}

// Evenly spaced frequencies from 0 to fs/2 inclusive, hence the division by n - 1; n must be at
// least 2. With 65537 points at 48 kHz the spacing is 24000 / 65536, about 0.37 Hz.
std::vector<double> linear_bins(std::size_t n, double fs) {
    std::vector<double> f(n);
    for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<double>(i) * (fs / 2) / static_cast<double>(n - 1);
    return f;
}

void BM_FftInPlace(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> input = noise(n);
    std::vector<double> re(n), im(n);
    for (auto _ : state) {
        // The transform overwrites both arrays, so each pass restores the input and clears the
        // imaginary part. That copy and fill are inside the timed region.
        re = input;
        std::fill(im.begin(), im.end(), 0.0);
        fft_in_place(re, im, false);
        benchmark::DoNotOptimize(re.data());
    }
    state.SetComplexityN(state.range(0));
    // The rate counter multiplies n by the iteration count and divides by the elapsed time.
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
// Steps of four from 4096 to 4194304 points, six sizes in all.
BENCHMARK(BM_FftInPlace)->RangeMultiplier(4)->Range(1 << 12, 1 << 22)->Unit(benchmark::kMicrosecond);

void BM_FractionalOctaveSmooth65536(benchmark::State& state) {
    const std::size_t n = 65536;
    const std::vector<double> f = linear_bins(n, 48000), levels = noise(n);
    const bool band_level = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(fractional_octave_smooth(f, levels, "1/6", band_level));
}
BENCHMARK(BM_FractionalOctaveSmooth65536)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FdwSmooth65536(benchmark::State& state) {
    const std::size_t n = 65536;
    const std::vector<double> f = linear_bins(n, 48000), levels = noise(n);
    // The argument order is levels first, then frequencies, the reverse of
    // fractional_octave_smooth above.
    for (auto _ : state) benchmark::DoNotOptimize(fdw_smooth(levels, f));
}
BENCHMARK(BM_FdwSmooth65536)->Unit(benchmark::kMicrosecond);

// The live spectrum path: 24 bands per octave over 20 Hz … 20 kHz, buffers reused.
void BM_BandEnergy24PerOctave(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> f = linear_bins(n, 48000), levels = noise(n);
    BandEnergyParams params;
    BandEnergy out;
    // Result and scratch outlive the loop, so storage grown in the first pass can serve the later
    // ones.
    BandEnergyScratch scratch;
    for (auto _ : state) {
        const char* error = compute_band_energy(f, levels, params, out, scratch);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(out.levels_db.data());
    }
    // Read after the loop, from the result of the last pass.
    state.counters["bands"] = static_cast<double>(out.frequencies.size());
}
BENCHMARK(BM_BandEnergy24PerOctave)->Arg(4097)->Arg(8193)->Arg(65537)->Unit(benchmark::kMicrosecond);

}  // namespace
