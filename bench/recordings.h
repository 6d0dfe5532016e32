#pragma once

// The recordings the sweep benchmarks analyse: a 20 Hz – 20 kHz log sweep at
// 48 kHz after 0.2 s of silence, with a tail of silence (1 s unless told).

#include "signal/sample_generators.h"

#include <cstdint>
#include <vector>

namespace zuno::bench {

inline std::vector<double> sweep_recording(std::uint64_t length, std::size_t tail = 48000) {
    LogSweepGen gen(length, 20, 20000, 48000);
    std::vector<double> x(9600, 0.0);
    const auto sweep = render(gen, length);
    x.insert(x.end(), sweep.begin(), sweep.end());
    x.resize(x.size() + tail, 0.0);
    return x;
}

}  // namespace zuno::bench
