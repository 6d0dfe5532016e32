// The live audio paths, per second of 48 kHz audio: the capture path (the
// input callback's conversion and append, with the measurement capture on)
// and the level and spectrum loop (30 periods of levels plus the 131072-point
// spectrum with its band integration every 65536 samples).
#include "audio/buffer.h"
#include "audio/convert.h"
#include "audio/rms.h"
#include "base/guarded.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <vector>

namespace {

using namespace zuno;

constexpr std::uint32_t kRate = 48000;

std::vector<float> noise(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One second of audio through the input callback: 50 blocks of 20 ms in
// signed 16-bit, converted and appended under the buffer lock, with the
// level loop's share of keeping spare capture blocks ready.
void BM_CapturePath(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t kBlockFrames = kRate / 50;
    std::vector<std::int16_t> block(kBlockFrames * channels);
    {
        auto n = noise(block.size(), 3);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(n[i] * 32767.0f);
    }
    Guarded<AudioBuffer> buffer;
    buffer.with([&](AudioBuffer& b) {
        b.reset(static_cast<std::uint16_t>(channels), kRate);
        b.set_capture_mode(true);
    });
    std::vector<float> scratch(block.size());
    std::vector<std::vector<float>> pending;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            convert_input_samples(SampleFormat::I16, block.data(), block.size(), scratch.data());
            buffer.with([&](AudioBuffer& b) { b.push_interleaved(scratch.data(), kBlockFrames, channels); });
            if (i % 2 == 1) {
                buffer.with([&](AudioBuffer& b) { b.swap_pending(pending); });
                const std::size_t wanted = buffer.with([](AudioBuffer& b) { return b.captured().blocks_wanted(); });
                std::vector<std::unique_ptr<float[]>> spare;
                for (std::size_t k = 0; k < wanted; ++k) spare.emplace_back(new float[CaptureStore::kBlockFrames]);
                buffer.with([&](AudioBuffer& b) { b.captured().add_spare_blocks(std::move(spare)); });
            }
        }
        // A long measurement would read and drop what it analysed; keep memory flat.
        buffer.with([](AudioBuffer& b) { b.discard_captured_before(b.captured_range().second); });
    }
    state.counters["channels"] = static_cast<double>(channels);
    state.counters["rt_allocations"] =
        static_cast<double>(buffer.with([](AudioBuffer& b) { return b.captured().emergency_allocations(); }));
    state.SetLabel("time per iteration = CPU per second of audio");
}
BENCHMARK(BM_CapturePath)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

// One second of audio through the level and spectrum loop: 30 periods of
// 1600 frames; each takes the pending samples, computes the levels and
// their event payload, and feeds the spectrum (FFT and bands when a frame
// is complete).
void BM_SpectrumLoop(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t kPeriodFrames = kRate / 30;
    const auto period = noise(kPeriodFrames * channels, 5);
    Guarded<AudioBuffer> buffer;
    buffer.with([&](AudioBuffer& b) { b.reset(static_cast<std::uint16_t>(channels), kRate); });
    LiveSpectrum spectrum(kRate);
    std::vector<std::vector<float>> pending;
    std::vector<double> levels;
    std::size_t spectra = 0;
    const double cpu_before = thread_cpu_seconds();
    for (auto _ : state) {
        for (int p = 0; p < 30; ++p) {
            buffer.with([&](AudioBuffer& b) { b.push_interleaved(period.data(), kPeriodFrames, channels); });
            buffer.with([&](AudioBuffer& b) { b.swap_pending(pending); });
            levels.clear();
            for (const auto& ch : pending) levels.push_back(channel_level_db(ch));
            benchmark::DoNotOptimize(rms_payload(levels));
            std::string warning;
            if (auto fft = spectrum.push(pending, &warning)) {
                ++spectra;
                benchmark::DoNotOptimize(fft->size());
            }
        }
    }
    // Each iteration is one second of audio: its CPU time is the share of one core.
    state.counters["core_percent"] =
        (thread_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations()) * 100.0;
    state.counters["channels"] = static_cast<double>(channels);
    state.counters["spectra_per_audio_second"] =
        benchmark::Counter(static_cast<double>(spectra) / static_cast<double>(state.iterations()));
    state.SetLabel("time per iteration = CPU per second of audio");
}
BENCHMARK(BM_SpectrumLoop)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
