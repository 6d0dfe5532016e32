/*
 * Averages dB spectra bin by bin from running sums, without keeping the frames. push adds each
 * level both as a power and as a dB value; mean_db reads the power sums and stddev_db the dB sums,
 * both divided by the shared frame count.
 */
#include "analysis/accumulator.h"

#include "analysis/db.h"

#include <cmath>

namespace zuno::audio_compute {

void SpectrumAccumulator::reset(std::size_t bins) {
    sum_pow_.assign(bins, 0.0);
    sum_db_.assign(bins, 0.0);
    sum_sq_db_.assign(bins, 0.0);
    count_ = 0;
}

void SpectrumAccumulator::push(Samples levels_db) {
    // The sums start empty, so the first frame sizes them here too; after a change of length the
    // earlier frames no longer count.
    if (levels_db.size() != sum_pow_.size()) reset(levels_db.size());
    for (std::size_t i = 0; i < levels_db.size(); ++i) {
        const double v = levels_db[i];
        sum_pow_[i] += db_to_pow(v);
        sum_db_[i] += v;
        sum_sq_db_[i] += v * v;
    }
    ++count_;
}

std::vector<double> SpectrumAccumulator::mean_db() const {
    std::vector<double> out(sum_pow_.size(), kPowerFloorDb);
    if (count_ == 0) return out;
    const double n = static_cast<double>(count_);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pow_to_db(sum_pow_[i] / n);
    return out;
}

std::vector<double> SpectrumAccumulator::stddev_db() const {
    std::vector<double> out(sum_pow_.size(), 0.0);
    if (count_ < 2) return out;
    const double n = static_cast<double>(count_);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double mean = sum_db_[i] / n;
        const double variance = sum_sq_db_[i] / n - mean * mean;
        // Rounding can leave a tiny negative variance for equal levels, and its square root would
        // be not-a-number.
        out[i] = variance > 0.0 ? std::sqrt(variance) : 0.0;
    }
    return out;
}

AccumulatedSpectra accumulate_spectra(const std::vector<std::vector<double>>& frames_db) {
    SpectrumAccumulator acc;
    for (const auto& frame : frames_db) acc.push(frame);
    return {acc.mean_db(), acc.stddev_db(), acc.count()};
}

}  // namespace zuno::audio_compute
