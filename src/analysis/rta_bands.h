#pragma once

#include "analysis/common.h"

#include <vector>

namespace zuno::audio_compute {

inline constexpr std::int32_t kDefaultBandsPerOctave = 24;
inline constexpr double kDefaultBandAnchorHz = 1000.0;
inline constexpr double kDefaultWindowEnbwBins = 1.5;  // periodic Hann

struct BandEnergyParams {
    double min_hz = 20.0;
    double max_hz = 20000.0;
    std::int32_t bands_per_octave = kDefaultBandsPerOctave;
    double anchor_hz = kDefaultBandAnchorHz;
    double enbw_bins = kDefaultWindowEnbwBins;
};

// Fractional-octave band levels of a linear FFT spectrum, with what they were
// computed from.
struct BandEnergy {
    std::vector<double> frequencies;  // band centres, Hz
    std::vector<double> levels_db;    // band levels, dB
    double anchor_hz = kDefaultBandAnchorHz;
    double fft_bin_width_hz = 0.0;
    double enbw_bins = kDefaultWindowEnbwBins;
    double enbw_hz = 0.0;
    double min_hz = 0.0;
    double max_hz = 0.0;
    std::size_t raw_bin_count = 0;
    std::int32_t bands_per_octave = kDefaultBandsPerOctave;
};

// Reusable working memory of the band integration.
struct BandEnergyScratch {
    std::vector<double> power;  // per bin, linear (used bins only; others 0)
    std::vector<double> edge;   // bin spans: n + 1 edges
};

// The integration the band levels use, as the analysis record names it, and
// the name records made before it carried (power-law interpolation of the
// density), which readers still accept.
inline constexpr const char* kBandIntegration = "linear-power-partial-bin-sum";
inline constexpr const char* kLegacyBandIntegration = "log-psd-power-law-partial-bin";

// The energy of the spectrum (bin levels_db at the linear grid `frequencies`)
// in every complete band of B bands per octave inside the window: each bin's
// power spread evenly over its span (halfway to its neighbours) and summed
// by its share of the band, so a tone or noise reads the power it has. Bands
// narrower than the window's noise bandwidth are left out.
//
// Allocation-free once `out` and `scratch` have grown; does not throw (short
// of running out of memory while they grow):
// returns nullptr on success, else the failure text. For the live spectrum.
const char* compute_band_energy(Samples frequencies, Samples levels_db, const BandEnergyParams& params, BandEnergy& out,
                                BandEnergyScratch& scratch);

// The same from linear bin powers (finite, not negative) instead of levels
// in dB: nothing is converted per bin. For the live spectrum, whose FFT gives
// powers.
const char* compute_band_energy_from_power(Samples frequencies, Samples power, const BandEnergyParams& params,
                                           BandEnergy& out, BandEnergyScratch& scratch);

// The same, throwing AnalysisError with the failure text.
BandEnergy fractional_octave_band_energy(Samples frequencies, Samples levels_db, const BandEnergyParams& params);

}  // namespace zuno::audio_compute
