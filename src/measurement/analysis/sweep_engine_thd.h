#pragma once

// Harmonic distortion of an exponential-sweep measurement: the k-th harmonic
// response lies ln(k)·L/ln(f2/f1) samples before the linear peak of the
// deconvolved signal, so windows around those positions give the harmonic
// amplitudes relative to the fundamental over frequency.

#include "measurement/analysis/sweep_engine_dsp.h"

#include <optional>
#include <vector>

namespace zuno::sweep_engine {

struct ThdData {
    std::vector<double> frequencies;  // Hz, 0.1 Hz resolution
    std::vector<double> thd_percent;  // 0.01 resolution
    std::vector<double> h2_percent;
    std::vector<double> h3_percent;
    std::vector<double> h4_percent;
    std::vector<double> h5_percent;
    std::vector<double> fundamental_db;     // relative to the strongest grid point, 0.1 resolution
    std::vector<double> noise_thd_percent;  // 0.0001 resolution; empty without a noise estimate
};

// Offset in samples of harmonic k before the linear peak.
std::uint64_t harmonic_offset(unsigned k, std::uint64_t sweep_length, double f1, double f2);

// Nothing when the frequencies are unusable, the fundamental window does not
// fit, no harmonic window fits or the band is empty.
std::optional<ThdData> compute_thd(Samples ir, std::size_t peak, std::uint64_t sweep_length, std::uint32_t sample_rate,
                                   double f1, double f2);

}  // namespace zuno::sweep_engine
