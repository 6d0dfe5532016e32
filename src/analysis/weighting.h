#pragma once

#include "analysis/common.h"

#include <string_view>
#include <vector>

namespace zuno::audio_compute {

// A- and C-weighting in dB (0 dB at 1 kHz); −100 for f not above 0.
double a_weighting(double hz);
double c_weighting(double hz);

// "flat" returns the levels unchanged, "A" adds A-weighting and every other
// name adds C-weighting, to the first min(#frequencies, #levels) levels.
std::vector<double> apply_weighting(std::string_view weighting, Samples frequencies, Samples levels_db);

}  // namespace zuno::audio_compute
