#pragma once

#include "analysis/common.h"

#include <string_view>
#include <vector>

namespace zuno::audio_compute {

struct FdwParams {
    double low_freq = 200.0;
    double high_freq = 4000.0;
    double low_cycles = 20.0;
    double high_cycles = 3.0;
};

// Frequency-dependent-window smoothing: at each point the power mean over a
// window 1/c octave wide, c moving log-linearly from low_cycles at low_freq to
// high_cycles at high_freq. Returns the levels unchanged when the lists are
// empty or differ in length; a point whose window holds no finite level (or
// whose window is inverted, as negative cycles give) keeps its level.
std::vector<double> fdw_smooth(Samples levels_db, Samples frequencies, const FdwParams& params = {});

// Power mean over ±1/(2B) octave at each point; unchanged for B ≤ 0.5.
std::vector<double> octave_smooth(Samples levels_db, Samples frequencies, double bands_per_octave);

// Smoothing by a fraction text such as "1/6": "none", malformed texts and
// non-positive fractions return the levels unchanged. With `band_level` the
// result is the band level of a sliding constant-percentage band (power sum
// scaled to the band width) instead of a mean.
std::vector<double> fractional_octave_smooth(Samples frequencies, Samples levels_db, std::string_view fraction,
                                             bool band_level);

// Reads a plain decimal number ("1", "-2.5", "1e3", "inf"); no spaces, no
// empty text.
bool parse_plain_number(std::string_view text, double& out);

}  // namespace zuno::audio_compute
