#pragma once

#include "analysis/common.h"

#include <vector>

namespace zuno::audio_compute {

// Running power average of dB spectra with a per-bin spread in dB. A frame of
// another length restarts the average at that length.
class SpectrumAccumulator {
public:
    void push(Samples levels_db);
    void reset(std::size_t bins = 0);
    std::size_t count() const { return count_; }
    std::size_t bins() const { return sum_pow_.size(); }
    // Power mean per bin in dB (−120 where not positive, all −120 before the first frame).
    std::vector<double> mean_db() const;
    // Population standard deviation of the dB values per bin (0 with fewer than 2 frames).
    std::vector<double> stddev_db() const;

private:
    std::vector<double> sum_pow_;
    std::vector<double> sum_db_;
    std::vector<double> sum_sq_db_;
    std::size_t count_ = 0;
};

struct AccumulatedSpectra {
    std::vector<double> mean_db;
    std::vector<double> stddev_db;
    std::size_t count = 0;
};

AccumulatedSpectra accumulate_spectra(const std::vector<std::vector<double>>& frames_db);

}  // namespace zuno::audio_compute
