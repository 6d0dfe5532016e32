#pragma once

// The signal processing behind the time-of-flight measurement: a linear
// deconvolution, the peak-to-noise ratio of an impulse response, the first
// arrival of the direct sound, and the detection of a known log sweep inside
// a free-running capture. Pure functions on sample vectors.

#include "dsp/fft.h"
#include "shell/json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zuno::time_alignment {

using Samples = std::span<const double>;

inline constexpr double kCmPerMs = 34.3;
inline constexpr double kArrivalFraction = 0.3;

// A failure whose text goes to the caller unchanged.
class TimeAlignError : public std::runtime_error {
public:
    explicit TimeAlignError(const std::string& message) : std::runtime_error(message) {}
};

struct ToFResult {
    double tof_ms = 0.0;
    double distance_cm = 0.0;
    std::string polarity;  // "NORM" or "INV"
    double correlation_peak = 0.0;
    double ir_peak = 0.0;
    std::string debug;
};

// The record with its keys in declared order.
OrderedJson to_ordered_json(const ToFResult& result);

// Linear convolution of the recording with the inverse filter; fails on an
// empty input. Throws TimeAlignError.
std::vector<double> deconvolve(Samples recorded, Samples inverse);
// The same with an inverse filter whose spectrum is reused across recordings.
std::vector<double> deconvolve(Samples recorded, const dsp::Kernel& inverse);

// |response[peak]| over the RMS of the samples outside peak ± guard: 0 when
// the peak lies outside or nothing is left, +∞ when that RMS is below 1e-15.
double ir_peak_snr(Samples response, std::size_t peak, std::size_t guard);

// The first arrival in [start, start + window): walking back from the
// window's peak while samples stay at or above fraction × peak. Returns
// (offset from start, signed value), or nothing.
std::optional<std::pair<std::size_t, double>> find_first_arrival(Samples response, std::size_t start,
                                                                 std::size_t window, double fraction);

struct ExpectedSweep {
    double start_freq = 0.0;
    double end_freq = 0.0;
    std::size_t length = 0;  // samples at the capture rate
};

// Looks for the sweep in the capture. Nothing when it is not (yet) there;
// throws TimeAlignError for a failed transform or an unusable response.
std::optional<ToFResult> analyze_capture_for_sweep(Samples captured, std::uint32_t sample_rate,
                                                   const ExpectedSweep& sweep, double correlation_threshold);

// A number in scientific notation with two fractional digits as the debug
// texts show it: "1.23e-4".
std::string scientific(double value);

}  // namespace zuno::time_alignment
