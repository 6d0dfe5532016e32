#pragma once

// The head-unit sync marker: its waveform, the four band templates, and the
// detector that finds a marker in captured audio and checks the envelope
// around it before trusting the hit. Also the head-unit sweep program's
// layout, rendered for tests and for the virtual car.

#include "measurement/analysis/sweep_engine_dsp.h"

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace zuno::sweep_engine {

// The head-unit sweep program (the front end's frozen OemSweepProgram).
struct OemSweepProgram {
    static constexpr double kF1 = 20.0;
    static constexpr double kF2 = 20000.0;
    static constexpr double kDurationS = 12.0;
    static constexpr double kTargetRmsDbfs = -12.0;
    static constexpr double kPeakAmplitude = 0.3552343858581805;  // √2 · 10^(−12/20)
    static constexpr double kSyncMarkerS = 0.6;
    static constexpr double kPreSweepSilenceS = 0.4;
    static constexpr double kSyncLeadS = 1.0;
    static constexpr double kCycleS = 23.0;
    static constexpr unsigned kProgramCycles = 28;
    static constexpr double kProgramS = 644.0;
    static constexpr std::uint32_t kSampleRate = 48000;
};

inline constexpr double kProgramMarkerAmplitude = 0.05;
inline constexpr double kTemplateMarkerAmplitude = 0.015;
inline constexpr double kMarkerConfidenceGate = 0.04;

// round() of the program layout: halves away from zero, negatives to 0.
std::uint64_t program_round(double x);

// The marker of the given tones at tone amplitude `amplitude`.
std::vector<double> render_oem_marker(std::uint32_t sample_rate, const std::vector<double>& tones, double amplitude);
// One detection template (amplitude 0.015).
std::vector<double> oem_sync_marker(std::uint32_t sample_rate, const std::vector<double>& tones);
// The four templates: all nine tones, then the low, mid and high triples.
std::vector<std::vector<double>> oem_sync_markers(std::uint32_t sample_rate);
const std::vector<double>& oem_marker_tones();

struct OemMarkerDetection {
    bool found = false;
    std::size_t position = 0;
    double confidence = 0.0;
    std::size_t band = 0;
    bool gated_found = false;
    std::size_t gated_position = 0;
    double gated_confidence = 0.0;
    std::size_t gated_band = 0;
    double raw_confidence = 0.0;
};

// The templates with their spectra kept per transform size, so a run that
// calls the detector every pass transforms each template only once per size.
class MarkerTemplates {
public:
    explicit MarkerTemplates(std::vector<std::vector<double>> templates);
    const std::vector<std::vector<double>>& templates() const { return templates_; }
    // Conjugated spectrum of template `band` at `size` points (cached).
    const dsp::Bins& spectrum(std::size_t band, std::size_t size);

private:
    std::vector<std::vector<double>> templates_;
    std::vector<std::pair<std::size_t, std::vector<dsp::Bins>>> spectra_;
};

// Finds the best trusted marker in `samples` (positions are offsets into
// it). Throws SweepError for an empty template or a failed transform.
OemMarkerDetection detect_oem_sync_marker_probed(Samples samples, const std::vector<std::vector<double>>& templates);
OemMarkerDetection detect_oem_sync_marker_probed(Samples samples, MarkerTemplates& templates);

// The program's sweep at `sample_rate`: 12 s at the program's peak level
// with 50 ms raised-cosine fades.
std::vector<double> render_oem_program_sweep(std::uint32_t sample_rate);
// One 23 s cycle: marker (amplitude 0.05), silence, sweep from 1 s, tail.
std::vector<float> render_oem_program_cycle(std::uint32_t sample_rate);

}  // namespace zuno::sweep_engine
