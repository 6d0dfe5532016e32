// The host's FFT paths against a bare FFTW plan of the same size, the sweep
// analysis (deconvolution + spectrum; bench/run_bench.py compares it with the
// numpy script, interleaved in processes of their own), and the optimal-delay
// search.
//
// Counters: `x_fftw` = host time / bare FFTW r2c time (FFTW_ESTIMATE, one
// thread, made once, run on its own arrays, measured right before and after
// in the same process; fastest single run on both sides; the host runs
// sizes from 2^18 on FFTW's threads).
#include "recordings.h"

#include "analysis/complex.h"
#include "analysis/fft.h"
#include "dsp/fft.h"
#include "measurement/analysis/sweep_engine_dsp.h"
#include "signal/sample_generators.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zuno;
using Clock = std::chrono::steady_clock;

std::vector<double> noise(std::size_t n, std::uint64_t seed = 7) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = d(rng);
    return v;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Seconds per transform of a bare FFTW real-to-complex plan of n points:
// the fastest single run over about a quarter second, like the host side.
double bare_fftw_seconds(std::size_t n) {
    dsp::ensure_thread_safe_planner();
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    const auto x = noise(n);
    std::copy(x.begin(), x.end(), in);
    fftw_execute(plan);  // warm
    double best = 1e9;
    const auto started = Clock::now();
    for (int runs = 0; runs < 3 || seconds_since(started) < 0.25; ++runs) {
        const auto t = Clock::now();
        fftw_execute(plan);
        best = std::min(best, seconds_since(t));
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return best;
}

// Times `body` per call in the benchmark loop and sets x_fftw.
template <class Body>
void against_fftw(benchmark::State& state, std::size_t n, Body&& body) {
    const double bare_before = bare_fftw_seconds(n);
    double best = 1e9;
    for (auto _ : state) {
        const auto t = Clock::now();
        body();
        best = std::min(best, seconds_since(t));
    }
    const double bare = std::min(bare_before, bare_fftw_seconds(n));
    state.counters["bare_us"] = bare * 1e6;
    state.counters["host_us"] = best * 1e6;
    state.counters["x_fftw"] = best / bare;
    state.SetComplexityN(static_cast<benchmark::IterationCount>(n));
}

// The sweep engine's transform: dsp::forward of a full-length signal.
void BM_FftSweepEngine(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto x = noise(n);
    dsp::Bins bins;
    against_fftw(state, n, [&] {
        dsp::forward(x, n, bins);
        benchmark::DoNotOptimize(bins.data());
    });
}
BENCHMARK(BM_FftSweepEngine)->RangeMultiplier(2)->Range(1 << 12, 1 << 22)->Unit(benchmark::kMicrosecond);

// The live spectrum's transform: a RealForward of fixed size run frame after frame.
void BM_FftLiveSpectrum(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    dsp::RealForward fft(n);
    const auto x = noise(n);
    std::copy(x.begin(), x.end(), fft.input().begin());
    against_fftw(state, n, [&] {
        fft.run();
        benchmark::DoNotOptimize(fft.output().data());
    });
}
BENCHMARK(BM_FftLiveSpectrum)->RangeMultiplier(2)->Range(1 << 12, 1 << 22)->Unit(benchmark::kMicrosecond);

// The analysis maths' real transform (`audio_compute` "fftReal") into a reused result.
void BM_FftAudioCompute(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto x = noise(n);
    audio_compute::RealSpectrum spectrum;
    against_fftw(state, n, [&] {
        audio_compute::fft_real(x, spectrum);
        benchmark::DoNotOptimize(spectrum.bins.data());
    });
}
BENCHMARK(BM_FftAudioCompute)->RangeMultiplier(2)->Range(1 << 12, 1 << 22)->Unit(benchmark::kMicrosecond);

// One channel's sweep analysis: the inverse filter's spectrum (once per
// sweep), the deconvolution, and the 32,768-point spectrum around the peak.
void BM_SweepAnalysis(benchmark::State& state) {
    const auto seconds = static_cast<double>(state.range(0));
    const auto length = static_cast<std::uint64_t>(seconds * 48000);
    const auto captured = bench::sweep_recording(length);
    const auto inverse = LogSweepGen::generate_inverse_filter(length, 20, 20000, 48000);
    spdlog::set_level(spdlog::level::warn);  // one log line per deconvolution would drown the table
    double best = 1e9;
    for (auto _ : state) {
        const auto t = Clock::now();
        const dsp::Kernel kernel(inverse);
        const auto ir = sweep_engine::deconvolve(captured, kernel);
        const std::size_t peak = sweep_engine::peak_index(ir);
        const auto window = sweep_engine::extract_window(ir, peak >= 16384 ? peak - 16384 : 0, 32768);
        benchmark::DoNotOptimize(sweep_engine::compute_spectrum(window, 48000));
        best = std::min(best, seconds_since(t));
    }
    state.counters["host_ms"] = best * 1e3;
    state.SetLabel(std::to_string(static_cast<int>(seconds)) + " s sweep");
}
BENCHMARK(BM_SweepAnalysis)->Arg(10)->Arg(22)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The delay search over n response points on an FFT-bin grid (B is A
// delayed by 1.234 ms and turned by 30°).
void BM_FindOptimalDelay(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> f(n), ma(n), pa(n, 0.0), mb(n, -3.0), pb(n);
    for (std::size_t i = 0; i < n; ++i) {
        f[i] = static_cast<double>(i) * 24000.0 / static_cast<double>(n - 1);
        ma[i] = -6.0 + std::sin(static_cast<double>(i) * 0.001);
        pb[i] = -360.0 * f[i] * 1.234 / 1000.0 + 30.0;
    }
    const audio_compute::ResponsePair pair{f, ma, pa, mb, pb};
    for (auto _ : state) benchmark::DoNotOptimize(audio_compute::find_optimal_delay(pair));
    state.SetComplexityN(static_cast<benchmark::IterationCount>(n));
}
BENCHMARK(BM_FindOptimalDelay)->Arg(1 << 12)->Arg(1 << 15)->Arg(1 << 18)->Arg(1 << 22)->Unit(benchmark::kMillisecond);

}  // namespace
