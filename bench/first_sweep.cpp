// The first sweep analysis of a process against a warm one, in a fresh
// process each time (what a user meets on the first measurement after start),
// and the host's side of the comparison with bench/numpy_sweep.py.
//
//   zuno_first_sweep <cold|prepared> <sweep samples>
//   zuno_first_sweep peer <sweep seconds> <repeats>
//
// cold: the analysis runs as soon as the recording is there; prepared: the
// analysis is prepared as a run prepares it when the sweep starts playing,
// and runs after a pause shorter than any sweep. Both then run the same
// analysis once more (warm). Prints one line with wall and CPU milliseconds
// (CPU of every thread of the process).

#include "recordings.h"

#include "dsp/fft.h"
#include "measurement/analysis/sweep_engine_analysis.h"
#include "signal/sample_generators.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace {

using namespace zuno;
using namespace zuno::sweep_engine;

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Figure {
    double wall = 0, cpu = 0, faults = 0;
};

double faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_minflt);
}

Figure analyse(const SweepRequest& request, const std::vector<double>& captured, bool prepared) {
    SweepAnalysis analysis(request, 1);
    if (prepared) {
        analysis.prepare(48000, 48000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    SweepCapture run;
    run.mic = captured;
    const double w = wall_ms(), c = cpu_ms(), m = faults();
    analysis.add(std::move(run));
    SweepResult result = analysis.finish();
    Figure f{wall_ms() - w, cpu_ms() - c, faults() - m};
    if (result.frequencies.empty()) std::exit(2);
    return f;
}

// The numpy script's work, repeat after repeat in this process (the first
// repeat warms it as numpy's first does): the inverse filter's spectrum, the
// deconvolution, and the 32,768-point spectrum around the peak. Prints the
// same line as the script.
int peer(double seconds, int repeats) {
    const auto length = static_cast<std::uint64_t>(seconds * 48000);
    const auto captured = bench::sweep_recording(length);
    const auto inverse = LogSweepGen::generate_inverse_filter(length, 20, 20000, 48000);
    std::string walls, cpus;
    std::vector<double> wall;
    std::size_t n = 0;
    for (int r = 0; r < repeats; ++r) {
        const double w = wall_ms(), c = cpu_ms();
        const dsp::Kernel kernel(inverse);
        const auto ir = deconvolve(captured, kernel);
        n = ir.size();
        const std::size_t peak = peak_index(ir);
        const auto window = extract_window(ir, peak >= kIrWindowLead ? peak - kIrWindowLead : 0, kIrWindow);
        if (compute_spectrum(window, 48000).magnitude.empty()) return 2;
        wall.push_back((wall_ms() - w) / 1e3);
        walls += (r ? "," : "") + std::to_string(wall.back());
        cpus += (r ? "," : "") + std::to_string((cpu_ms() - c) / 1e3);
    }
    std::sort(wall.begin(), wall.end());
    std::printf("host_sweep seconds=%g fft_size=%zu repeats=%d min_s=%.6f median_s=%.6f wall_s=%s cpu_s=%s\n", seconds,
                n, repeats, wall.front(), wall[wall.size() / 2], walls.c_str(), cpus.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "peer") {
        spdlog::set_level(spdlog::level::warn);
        dsp::ensure_thread_safe_planner();
        return peer(std::strtod(argv[2], nullptr), std::atoi(argv[3]));
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <cold|prepared> <sweep samples>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    // As in the application, FFTW's planner comes into being with the first plan.
    SweepRequest request;
    request.length_samples = std::strtoull(argv[2], nullptr, 10);
    // 0.8 s of tail, as a run records it
    const auto captured = bench::sweep_recording(request.length_samples, 38400);
    const Figure first = analyse(request, captured, mode == "prepared");
    const Figure warm = analyse(request, captured, false);
    std::printf(
        "first_sweep mode=%s samples=%llu first_wall_ms=%.2f first_cpu_ms=%.2f first_faults=%.0f "
        "warm_wall_ms=%.2f warm_cpu_ms=%.2f warm_faults=%.0f\n",
        mode.c_str(), static_cast<unsigned long long>(request.length_samples), first.wall, first.cpu, first.faults,
        warm.wall, warm.cpu, warm.faults);
    return 0;
}
