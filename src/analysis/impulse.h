#pragma once

#include "analysis/common.h"

#include <optional>
#include <vector>

namespace zuno::audio_compute {

struct IrPeak {
    std::size_t index = 0;
    double abs = 0.0;
};

// First index of the largest |x| (not-a-number samples ignored); 0, 0 for an
// empty or silent impulse.
IrPeak find_ir_peak(Samples impulse);

// First sample from the start (or from peak − lookback) up to the peak whose
// |x| reaches floor_frac·peak; the peak index when none does.
std::size_t find_first_arrival(Samples impulse, double floor_frac = 0.3,
                               std::optional<double> max_lookback_samples = std::nullopt);

// 20·log10|x| per sample, −100 for 0.
std::vector<double> amplitude_etc_db(Samples impulse);

// Energy-time curve of `length` points starting at sample `start` (may be
// negative): the mean of x² over ±half_window samples relative to peak², in
// dB, floored at −80. Uses prefix sums, so the cost does not grow with the
// half-window. Throws AnalysisError when length exceeds kMaxPoints.
std::vector<double> energy_time_curve_db(Samples impulse, double peak_abs, std::int64_t start, std::uint64_t length,
                                         std::uint64_t half_window = 64);

// T60 in ms from the 5 → 25 dB drop of an energy-time curve after the peak,
// ×3; not-a-number when the curve has no such drop.
double decay_t60_ms(Samples etc_db, std::int64_t etc_start_sample, std::int64_t peak_index, double sample_rate);

// Energy of the post-peak window over the pre-peak window in dB; +infinity
// when either is empty or silent.
double pre_to_post_ratio_db(Samples impulse, std::uint64_t peak_index, double sample_rate, double pre_ms = 5.0,
                            double post_ms = 50.0);

}  // namespace zuno::audio_compute
