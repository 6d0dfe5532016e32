#pragma once

#include "analysis/common.h"

#include <vector>

namespace zuno::audio_compute {

// Unwraps phases in radians: each step is folded by multiples of 2π into
// [−π, π] against the previous unwrapped value. Not-a-number propagates.
std::vector<double> unwrap_phase(Samples phase_rad);
void unwrap_phase_in_place(std::span<double> phase_rad);

// Group delay in ms, −dφ/dω by central differences (one-sided at both ends);
// a zero frequency step gives 0. Fewer than 2 points give an empty list.
std::vector<double> group_delay_ms(Samples phase_rad, Samples frequencies);

}  // namespace zuno::audio_compute
