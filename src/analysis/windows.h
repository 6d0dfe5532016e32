#pragma once

#include "analysis/common.h"

#include <vector>

namespace zuno::audio_compute {

// Analysis windows. Length 0 gives an empty window, length 1 the single value
// 1. Lengths above kMaxPoints throw AnalysisError.
std::vector<double> hann_periodic(std::size_t length);
std::vector<double> hann_symmetric(std::size_t length);
// Tukey window with taper length floor(alpha·L/2) on each side; alpha is
// clamped to 0 … 1 (not-a-number counts as 0, giving all ones).
std::vector<double> tukey(std::size_t length, double alpha);

}  // namespace zuno::audio_compute
