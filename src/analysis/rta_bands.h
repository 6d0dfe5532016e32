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

// The complete bands of one linear bin grid, worked out once: per band its
// centre, the bins it touches and the shares of its two edge bins inside it.
// Applying it to a spectrum is one pass over the bins the bands cover, with
// neither a check of the grid nor an allocation (the live spectrum applies
// one plan to every channel of every frame).
struct BandPlan {
    struct Band {
        double centre = 0.0;
        std::size_t first = 0;     // first bin the band touches
        std::size_t last = 0;      // last bin it touches (inclusive)
        double first_share = 1.0;  // share of the first bin's power inside the band
        double last_share = 1.0;   // and of the last bin's (when last > first)
    };
    std::vector<Band> bands;
    BandEnergyParams params;
    double bin_width_hz = 0.0;
    std::size_t bins = 0;
};

// Plans the bands of the grid `frequencies` (finite, strictly increasing,
// linear) whose spans lie inside [lowest_hz, highest_hz], the centres of the
// first and last bins with power. Returns nullptr, or the failure text.
const char* plan_bands(Samples frequencies, const BandEnergyParams& params, double lowest_hz, double highest_hz,
                       BandPlan& plan);

// The band levels of bin powers on the plan's grid (`power` holds plan.bins
// finite, non-negative values): a band without power is left out. Returns
// nullptr, or the failure text when no band has power.
const char* apply_band_plan(const BandPlan& plan, const double* power, BandEnergy& out);

// Reusable working memory of the band integration.
struct BandEnergyScratch {
    std::vector<double> power;  // per bin, linear (used bins only; others 0)
    BandPlan plan;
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
