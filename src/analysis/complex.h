#pragma once

#include "analysis/common.h"

#include <vector>

namespace zuno::audio_compute {

// Two responses on one frequency grid: levels in dB, phases in degrees.
struct ResponsePair {
    Samples frequencies;
    Samples magnitude_a_db;
    Samples phase_a_deg;
    Samples magnitude_b_db;
    Samples phase_b_deg;

    std::size_t size() const;  // min of the five lengths
};

struct SummedResponse {
    std::vector<double> magnitude_db;  // floored at −120 (where the two cancel)
    std::vector<double> phase_deg;
};

// What the two responses give together, with each delayed (ms) and optionally
// inverted.
SummedResponse complex_sum(const ResponsePair& pair, double delay_a_ms = 0.0, double delay_b_ms = 0.0,
                           bool invert_a = false, bool invert_b = false);

struct DelaySearch {
    double delay_a_ms = 0.0;
    bool invert_a = false;
    bool invert_b = false;
    bool subtract = false;  // flips B's inversion once more
    double freq_from = 20.0;
    double freq_to = 20000.0;
};

// Delay of B in ms (−10 … 10, 0.01 ms resolution) that maximises the summed
// power over the band; 0 when no point lies in the band. The whole range is
// walked at the answer's resolution (finer for content above 20 kHz) before
// the fine walk around the best, so a main lobe narrower than 0.1 ms is found.
double find_optimal_delay(const ResponsePair& pair, const DelaySearch& search = {});

// The search's final rounding to 0.01 ms (halves away from zero).
double round_delay_hundredths(double ms);

}  // namespace zuno::audio_compute
