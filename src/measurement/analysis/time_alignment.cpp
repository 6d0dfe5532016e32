/*
 * Finds a known log sweep in a recording and derives the delay, distance and polarity of the first
 * sound from it. analyze_capture_for_sweep locates the sweep by cross-correlation, cuts out that
 * stretch with a tail, deconvolves it and searches the response for the first arrival. An absent
 * result means the sweep was not recognised and a longer capture may succeed, whereas
 * TimeAlignError reports a failed computation. The deconvolution, arrival search and peak-to-noise
 * ratio can also be called on their own.
 */
#include "measurement/analysis/time_alignment.h"

#include "dsp/fft.h"
#include "shell/logging.h"
#include "signal/sample_generators.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zuno::time_alignment {

namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::time_alignment"); }

// The sweep the head unit plays: amplitude 1, no fades.
std::vector<double> reference_sweep(const ExpectedSweep& s, double sr) {
    std::vector<double> x(s.length);
    const double t_total = static_cast<double>(s.length) / sr;
    const double k = std::log(s.end_freq / s.start_freq);
    for (std::size_t i = 0; i < s.length; ++i) {
        const double t = static_cast<double>(i) / sr;
        x[i] = std::sin(2.0 * std::numbers::pi * s.start_freq * t_total / k * (std::exp(t * k / t_total) - 1.0));
    }
    return x;
}

}  // namespace

OrderedJson to_ordered_json(const ToFResult& r) {
    OrderedJson j = OrderedJson::object();
    j["tof_ms"] = r.tof_ms;
    j["distance_cm"] = r.distance_cm;
    j["polarity"] = r.polarity;
    j["correlation_peak"] = r.correlation_peak;
    j["ir_peak"] = r.ir_peak;
    j["debug"] = r.debug;
    return j;
}

namespace {

// One body serves a plain inverse filter and a prepared kernel. The stage of a failed transform
// chooses the message; exceptions other than StageError pass through unchanged.
template <class Inverse>
std::vector<double> deconvolve_with(Samples recorded, const Inverse& inverse) {
    if (recorded.empty() || inverse.size() == 0) throw TimeAlignError("deconvolve: empty input");
    try {
        return dsp::convolve(recorded, inverse);
    } catch (const dsp::StageError& e) {
        if (e.stage() == dsp::Stage::First)
            throw TimeAlignError(std::string("FFT (deconv captured) failed: ") + e.what());
        throw TimeAlignError(std::string("FFT (deconv inverse) failed: ") + e.what());
    }
}

}  // namespace

std::vector<double> deconvolve(Samples recorded, Samples inverse) { return deconvolve_with(recorded, inverse); }

std::vector<double> deconvolve(Samples recorded, const dsp::Kernel& inverse) {
    return deconvolve_with(recorded, inverse);
}

double ir_peak_snr(Samples response, std::size_t peak, std::size_t guard) {
    if (peak >= response.size()) return 0.0;
    const std::size_t below = peak >= guard ? peak - guard : 0;
    // The guard is cut off at both ends of the response. With peak 100 and guard 10, samples 90 to
    // 110 are left out of the noise.
    const std::size_t above = std::min(response.size(), peak + guard + 1);
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < below; ++i) sum += response[i] * response[i];
    for (std::size_t i = above; i < response.size(); ++i) sum += response[i] * response[i];
    count = below + (response.size() - above);
    if (count == 0) return 0.0;
    const double noise = std::sqrt(sum / static_cast<double>(count));
    if (noise < 1e-15) return INFINITY;
    return std::fabs(response[peak]) / noise;
}

namespace {

// Steps 2 and 3 of the first-arrival search over [start, end).
std::optional<std::size_t> arrival_index(Samples r, std::size_t start, std::size_t end, double fraction) {
    std::size_t peak = start;
    double peak_abs = -1.0;
    for (std::size_t i = start; i < end; ++i) {
        if (std::fabs(r[i]) > peak_abs) {
            peak_abs = std::fabs(r[i]);
            peak = i;
        }
    }
    // Covers silence, and also an empty range or one of only NaN, where peak_abs is still -1.
    if (!(peak_abs >= 1e-9)) return std::nullopt;
    const double threshold = fraction * peak_abs;
    std::size_t i = peak;
    while (i > start && std::fabs(r[i - 1]) >= threshold) --i;
    return i;
}

}  // namespace

std::optional<std::pair<std::size_t, double>> find_first_arrival(Samples response, std::size_t start,
                                                                 std::size_t window, double fraction) {
    if (start >= response.size() || window == 0) return std::nullopt;
    const std::size_t end = std::min(response.size(), start + window);
    const auto i = arrival_index(response, start, end, fraction);
    if (!i) return std::nullopt;
    // The offset is relative to start, while the value is read at the absolute index and keeps its
    // sign for polarity.
    return std::make_pair(*i - start, response[*i]);
}

std::optional<ToFResult> analyze_capture_for_sweep(Samples captured, std::uint32_t sample_rate,
                                                   const ExpectedSweep& sweep, double threshold) {
    const std::size_t n = sweep.length;
    const std::size_t sr = sample_rate;
    // Waits for the whole sweep and at least 100 ms more. Being first, this test makes a capture
    // that is still short a plain "not yet" instead of an error.
    if (captured.size() < n + sr / 10) return std::nullopt;
    if (n == 0 || captured.empty()) throw TimeAlignError("cross_correlate: empty input");

    const double rate = static_cast<double>(sample_rate);
    const std::vector<double> reference = reference_sweep(sweep, rate);
    // Room for both lengths keeps the circular correlation from wrapping: negative lags end up at
    // the top of the buffer, outside the lags searched below.
    const std::size_t m = dsp::next_pow2(captured.size() + n);
    std::vector<double> corr;
    try {
        corr = dsp::cross_correlate(captured, reference, m);
    } catch (const dsp::StageError& e) {
        switch (e.stage()) {
            case dsp::Stage::First:
                throw TimeAlignError(std::string("FFT (captured) failed: ") + e.what());
            case dsp::Stage::Second:
                throw TimeAlignError(std::string("FFT (reference) failed: ") + e.what());
            case dsp::Stage::Inverse:
                break;
        }
        throw TimeAlignError(std::string("FFT (corr inverse) failed: ") + e.what());
    }
    // Only lags at which the whole sweep fits into the capture are considered.
    const std::size_t lags = std::max<std::size_t>(captured.size() > n ? captured.size() - n : 0, 1);
    std::size_t r = 0;
    double best = -1.0;
    for (std::size_t k = 0; k < lags; ++k) {
        // The magnitude is compared so that a sweep recorded with inverted polarity is found too.
        if (std::fabs(corr[k]) > best) {
            best = std::fabs(corr[k]);
            r = k;
        }
    }
    // The score compares the sweep with the stretch of capture it matched,
    // so background noise elsewhere in a growing capture does not dilute it.
    double ref_energy = 0.0;
    for (double v : reference) ref_energy += v * v;
    double window_energy = 0.0;
    for (std::size_t i = r; i < std::min(captured.size(), r + n); ++i) window_energy += captured[i] * captured[i];
    // Dividing by m undoes the unscaled inverse transform. Dividing by both energies makes the
    // score independent of recording level: an exact scaled copy of the sweep scores 1. The floor
    // of 1e-12 avoids 0/0 on a silent stretch.
    const double peak =
        best / static_cast<double>(m) / std::max(std::sqrt(ref_energy) * std::sqrt(window_energy), 1e-12);
    log()->debug("[TimeAlign] Cross-corr: peak_idx={} peak_val={:.4f} threshold={:.4f}", r, peak, threshold);
    if (threshold > peak) return std::nullopt;

    // At 48000 Hz the tail is 9600 samples, or 200 ms, which leaves room for late sound after the
    // sweep.
    const std::size_t tail = std::max<std::size_t>(sr / 5, 2048);
    const std::size_t e = std::min(captured.size(), r + n + tail);
    if (e <= r + n) return std::nullopt;

    const std::vector<double> inverse =
        LogSweepGen::generate_inverse_filter(n, sweep.start_freq, sweep.end_freq, sample_rate);
    const std::vector<double> response = deconvolve(captured.subspan(r, e - r), inverse);
    // Convolving with an inverse filter of the sweep's length puts zero delay at index n - 1, not
    // at 0. As the cut stretch begins at r, delays count from there.
    const std::size_t origin = n - 1;
    if (origin >= response.size() || sr < 1000) throw TimeAlignError("first-arrival peak not found");
    // The search covers 30 ms after the origin. The rate is divided in whole samples per
    // millisecond, so 44100 Hz gives 30 · 44 = 1320 samples; below 1000 Hz the window would be
    // empty, hence the test above.
    const std::size_t window_end = std::min(response.size(), origin + 30 * (sr / 1000));
    const auto arrival = arrival_index(response, origin, window_end, kArrivalFraction);
    if (!arrival) throw TimeAlignError("first-arrival peak not found");

    const double value = response[*arrival];
    ToFResult out;
    // Example: 48 samples after the origin at 48000 Hz are 1 ms, or 34.3 cm.
    out.tof_ms = static_cast<double>(*arrival - origin) * 1000.0 / rate;
    out.distance_cm = out.tof_ms * kCmPerMs;
    out.polarity = value >= 0.0 ? "NORM" : "INV";
    out.ir_peak = std::fabs(value);
    out.correlation_peak = peak;
    // The peak of the whole response serves only the debug text, where it can be compared with the
    // arrival found in the window.
    std::size_t global = 0;
    double global_abs = -1.0;
    for (std::size_t i = 0; i < response.size(); ++i) {
        if (std::fabs(response[i]) >= global_abs) {  // the later index wins ties
            global_abs = std::fabs(response[i]);
            global = i;
        }
    }
    log()->info("[TimeAlign] Detected sweep: corr_peak={:.4f} ToF={:.2f}ms dist={:.1f}cm pol={} ir_peak={:.4f}", peak,
                out.tof_ms, out.distance_cm, out.polarity, out.ir_peak);
    out.debug = fmt::format("headUnit: corr_pk={:.3f} ir_origin={} found_off={} global_pk={} ir_len={} sr={}", peak,
                            origin, *arrival - origin, global, response.size(), sample_rate);
    return out;
}

std::string scientific(double value) {
    // Infinity and NaN have no exponent to shorten.
    if (!std::isfinite(value)) return fmt::format("{}", value);
    std::string s = fmt::format("{:.2e}", value);
    const auto e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        negative = exponent[0] == '-';
        exponent.erase(0, 1);
    }
    // Strips leading zeros but keeps the last digit: "04" becomes "4", and "00" becomes "0", so
    // 1.0 reads "1.00e0".
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return mantissa + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace zuno::time_alignment
