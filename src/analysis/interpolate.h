#pragma once

#include "analysis/common.h"

#include <vector>

namespace zuno::audio_compute {

// One value per target frequency, linear in log10(frequency) between the
// bracketing source points and held at both ends. Empty when any list is empty.
std::vector<double> interpolate_log(Samples source_frequencies, Samples source_values, Samples target_frequencies);

}  // namespace zuno::audio_compute
