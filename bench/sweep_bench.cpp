// Sweep engine: deconvolution of a 10 s and a 22 s sweep at 48 kHz, a whole
// single-sweep run on scripted devices (instant clock, so the figure is the
// analysis plus the scripted capture), and the head-unit analysis of 28 cycles.

#include "../tests/measurement/sweep_fakes.h"
#include "measurement/analysis/sweep_engine_marker.h"
#include "measurement/sweep/sweep_engine.h"
#include "recordings.h"
#include "shell/runtime.h"
#include "signal/sample_generators.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace zuno;
using namespace zuno::sweep_engine;

// An application handle that drops every event.
class QuietApp : public AppHandle {
public:
    void emit_all(const std::string&, const Json&) override {}
    bool emit_to(const std::string&, const std::string&, const Json&) override { return false; }
    bool send_channel(const std::string&, std::uint64_t, const Json&) override { return false; }
    std::vector<std::string> window_labels() const override { return {}; }
    bool window_exists(const std::string&) const override { return false; }
    std::optional<WindowRef> window_ref(const std::string&) const override { return std::nullopt; }
    std::shared_ptr<WindowOps> window(const std::string&) override { return nullptr; }
    StateRegistry& states() override { return states_; }
    Runtime& runtime() override { return runtime_; }
    std::filesystem::path app_data_dir() const override { return "/tmp"; }

private:
    StateRegistry states_;
    Runtime runtime_{1, 1};
};

// The recording and the inverse filter are made before the loop, so only the deconvolution call is
// timed. The arguments are sample counts: 480000 / 48000 is the 10 s sweep and 1056000 / 48000 the
// 22 s one.
void BM_Deconvolve(benchmark::State& state) {
    const auto length = static_cast<std::uint64_t>(state.range(0));
    const auto captured = bench::sweep_recording(length);
    const auto inverse = LogSweepGen::generate_inverse_filter(length, 20, 20000, 48000);
    for (auto _ : state) benchmark::DoNotOptimize(deconvolve(captured, inverse));
    state.SetLabel(std::to_string(length / 48000.0) + " s sweep");
}
BENCHMARK(BM_Deconvolve)->Arg(480000)->Arg(1056000)->Unit(benchmark::kMillisecond);

// The handle, the cancel flag and the request are shared by all passes, while the scripted world
// and its ports are built anew in each one and count towards its time.
void BM_RunSweep(benchmark::State& state) {
    QuietApp app;
    std::atomic<bool> cancel{false};
    SweepRequest p;
    p.length_samples = static_cast<std::uint64_t>(state.range(0));
    p.mics = MicSelection{{0}, 1};
    for (auto _ : state) {
        testing::FakeWorld world;
        // Input 0 hears the output 100 samples late at half amplitude and stands for the
        // microphone; input 1 has no delay and is the loopback.
        world.systems = {{0, testing::delay_system(100, 0.5)}, {1, testing::delay_system(0)}};
        testing::FakePorts ports(world);
        benchmark::DoNotOptimize(run_sweep(app, ports, cancel, "bench", p));
    }
    state.SetLabel(std::to_string(p.length_samples / 48000.0) + " s sweep, mic + loopback");
}
BENCHMARK(BM_RunSweep)->Arg(480000)->Unit(benchmark::kMillisecond);

// Each of the 28 recordings is cut from the same rendered cycle, which must hold at least 672000
// samples. The cut runs from 36000 to 672000, so a recording has 636000 samples: 12000 before the
// sweep, 576000 of sweep and 48000 after it.
void BM_HeadUnitAnalysis28Cycles(benchmark::State& state) {
    const auto cycle = render_oem_program_cycle(48000);
    // What the sequence keeps of each cycle: from a quarter second before the
    // sweep to one second after it.
    const std::size_t from = 48000 - 12000, to = 48000 + 576000 + 48000;
    OemAnalysis a;
    a.sweep_length = 576000;
    a.cycle_length = 1104000;
    a.program_cycle_length = 1104000;
    a.reference_segments.assign(28, false);
    a.subwoofer_segments.assign(28, false);
    for (auto _ : state) {
        // Copying the recordings is kept out of the timing, and each pass starts from a fresh set.
        state.PauseTiming();
        std::vector<OemCycleRecording> cycles(28);
        for (std::size_t k = 0; k < 28; ++k) {
            cycles[k].samples.assign(cycle.begin() + static_cast<std::ptrdiff_t>(from),
                                     cycle.begin() + static_cast<std::ptrdiff_t>(to));
            // The position in the whole sequence: cycle 1 starts at 1104000 + 36000 = 1140000.
            cycles[k].start = k * 1104000 + from;
            cycles[k].slot = k;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(analyse_oem_cycles(a, cycles));
    }
}
// A fixed count of two passes, instead of letting the library choose one.
BENCHMARK(BM_HeadUnitAnalysis28Cycles)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
