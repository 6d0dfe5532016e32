/*
 * Turns one JSON request into a call of an analysis routine and the result back into JSON.
 * dispatch looks up the op string in a fixed table and calls the handler found there, which reads
 * its arguments by key, runs the routine and shapes the answer. Readers of required values throw
 * CommandError, while the optional number, flag and text readers treat a value of the wrong type
 * as absent. A null array element is read as not-a-number, and non-finite results go out as null.
 */
#include "analysis/dispatch.h"

#include "analysis/accumulator.h"
#include "analysis/complex.h"
#include "analysis/db.h"
#include "analysis/fft.h"
#include "analysis/grid.h"
#include "analysis/impulse.h"
#include "analysis/interpolate.h"
#include "analysis/phase.h"
#include "analysis/rta_bands.h"
#include "analysis/smoothing.h"
#include "analysis/spectrum.h"
#include "analysis/weighting.h"
#include "analysis/windows.h"
#include "base/command_error.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zuno::audio_compute {
namespace {

using json = nlohmann::json;
using Vec = std::vector<double>;

// Being noreturn, it lets the readers use a pointer right after the check that calls it.
[[noreturn]] void fail(const std::string& message) { throw CommandError(message); }

// Null means that the key is absent or that obj is no object at all. A key that is present with a
// JSON null gives a valid pointer, and some readers depend on that difference.
const json* find(const json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// ---- argument readers --------------------------------------------------------

double f64_req(const json& req, const char* key) {
    const json* v = find(req, key);
    if (!v || !v->is_number()) fail(std::string("missing number '") + key + "'");
    return v->get<double>();
}

// A string or null under the key counts as absent, so f64_opt then takes its fallback without an
// error.
std::optional<double> f64_maybe(const json& req, const char* key) {
    const json* v = find(req, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

double f64_opt(const json& req, const char* key, double fallback) { return f64_maybe(req, key).value_or(fallback); }

// Unsigned integers as they are; other numbers truncated toward zero and
// clamped to 0 … 2^64−1 (negative and not-a-number give 0).
std::uint64_t to_usize(const json& v) {
    // Integers are handled before the conversion to double, which holds whole numbers exactly only
    // up to 2^53. The unsigned test comes first because is_number_integer is true for unsigned
    // values as well, and those above INT64_MAX do not fit the signed read below.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        return i < 0 ? 0 : static_cast<std::uint64_t>(i);
    }
    // Only floating-point numbers get here: 3.9 gives 3, and -0.5 gives 0.
    return saturating_u64(v.get<double>());
}

std::uint64_t usize_req(const json& req, const char* key) {
    const json* v = find(req, key);
    if (!v || !v->is_number()) fail(std::string("missing integer '") + key + "'");
    return to_usize(*v);
}

// Keeps absent apart from 0, so a handler can pass "not given" on to the routine or choose its own
// default.
std::optional<std::uint64_t> usize_opt(const json& req, const char* key) {
    const json* v = find(req, key);
    if (!v || !v->is_number()) return std::nullopt;
    return to_usize(*v);
}

// JSON has no not-a-number, so null stands for it inside arrays. ok is only ever cleared, so the
// caller must set it to true before each element.
double element(const json& e, bool& ok) {
    if (e.is_null()) return std::numeric_limits<double>::quiet_NaN();
    if (!e.is_number()) {
        ok = false;
        return 0.0;
    }
    return e.get<double>();
}

// Stops at the first element that is neither a number nor null; no partly read array reaches a
// routine.
Vec read_elements(const json& arr, const std::string& non_number_message) {
    Vec out;
    out.reserve(arr.size());
    for (const json& e : arr) {
        bool ok = true;
        out.push_back(element(e, ok));
        if (!ok) fail(non_number_message);
    }
    return out;
}

Vec f64_vec(const json& req, const char* key) {
    const json* v = find(req, key);
    if (!v || !v->is_array()) fail(std::string("missing array '") + key + "'");
    return read_elements(*v, std::string("non-number in '") + key + "'");
}

// Unlike f64_vec, an absent key or a null gives an empty array; a value of another type still
// fails.
Vec nullable_f64_vec(const json& req, const char* key) {
    const json* v = find(req, key);
    if (!v || v->is_null()) return {};
    if (!v->is_array()) fail(std::string("'") + key + "' must be an array");
    return read_elements(*v, std::string("non-number in '") + key + "'");
}

// Takes a value already known to be present. A null turns into not-a-number, which the caller must
// deal with itself.
double wire_f64(const json& v) {
    if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
    if (!v.is_number()) fail("no value");
    return v.get<double>();
}

// Frames may differ in length here; the accumulator restarts when the length changes, so only the
// last run of equal lengths counts in the result.
std::vector<Vec> frames_db(const json& req) {
    const json* v = find(req, "framesDb");
    if (!v || !v->is_array()) fail("missing framesDb");
    std::vector<Vec> frames;
    frames.reserve(v->size());
    for (const json& entry : *v) {
        if (!entry.is_array()) fail("framesDb entry is not an array");
        frames.push_back(read_elements(entry, "non-number in framesDb"));
    }
    return frames;
}

// Only a JSON true sets the flag; 1 or "true" reads as false.
bool flag(const json& req, const char* key) {
    const json* v = find(req, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::string text(const json& req, const char* key, const char* fallback) {
    const json* v = find(req, key);
    return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

// Signed sample index: truncated toward zero, clamped, not-a-number gives 0.
std::int64_t index_req(const json& req, const char* key) {
    const json* v = find(req, key);
    if (!v || !v->is_number()) fail(std::string("missing number '") + key + "'");
    // Negative integers are kept, unlike in to_usize. Both integer branches avoid a detour through
    // double, which would round large indexes.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        // Clamped before the cast, because a value above INT64_MAX would turn negative.
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    return saturating_i64(v->get<double>());
}

std::size_t size_arg(std::uint64_t n) {
    // Sizes beyond the address space cannot be honoured; the routines refuse
    // anything above their limit with their own message.
    return n > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                       : static_cast<std::size_t>(n);
}

// ---- answer shaping --------------------------------------------------------------

json num(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Fills the underlying array directly so that its space can be reserved once for long curves.
json arr(const Vec& values) {
    json out = json::array();
    auto& a = out.get_ref<json::array_t&>();
    a.reserve(values.size());
    for (double v : values) a.push_back(num(v));
    return out;
}

json integer(std::uint64_t v) { return json(v); }

// ---- operations -------------------------------------------------------------------

using Op = json (*)(const json&);

json op_ping(const json&) { return json{{"backend", kBackendName}, {"protocol", integer(kProtocolVersion)}}; }

json op_tukey(const json& r) {
    const double alpha = f64_opt(r, "alpha", 0.2);
    return arr(tukey(size_arg(usize_req(r, "length")), alpha));
}

json op_hann_periodic(const json& r) { return arr(hann_periodic(size_arg(usize_req(r, "length")))); }
json op_hann_symmetric(const json& r) { return arr(hann_symmetric(size_arg(usize_req(r, "length")))); }
json op_db_to_pow(const json& r) { return num(db_to_pow(f64_req(r, "db"))); }
json op_pow_to_db(const json& r) { return num(pow_to_db(f64_req(r, "power"))); }
json op_next_power_of_2(const json& r) { return integer(next_power_of_2(f64_req(r, "n"))); }

json op_fft_real(const json& r) {
    // The input must stay a named variable if fft_real is given a view of it; the same holds for
    // the arrays in the other handlers.
    const Vec input = f64_vec(r, "input");
    const RealSpectrum s = fft_real(input);
    json re = json::array(), im = json::array();
    for (const auto& bin : s.bins) {
        re.push_back(num(bin.real()));
        im.push_back(num(bin.imag()));
    }
    return json{{"re", std::move(re)}, {"im", std::move(im)}, {"N", integer(s.n)}};
}

json op_ifft_real(const json& r) {
    const Vec re = f64_vec(r, "re");
    const Vec im = f64_vec(r, "im");
    const std::uint64_t n = usize_req(r, "n");
    return arr(ifft_real(re, im, size_arg(n)));
}

json op_freqs_for_fft_bins(const json& r) {
    const double fs = f64_req(r, "sampleRate");
    return arr(freqs_for_fft_bins(fs, size_arg(usize_req(r, "binCount"))));
}

json op_generate_log_grid(const json& r) {
    // The count is passed on as an optional, so the grid routine can tell a missing count from 0
    // and has perOctave at hand in either case.
    const auto count = usize_opt(r, "count");
    const double per_octave = f64_opt(r, "perOctave", 48.0);
    const double f_min = f64_req(r, "fMin");
    const double f_max = f64_req(r, "fMax");
    return arr(generate_log_grid(f_min, f_max, count, per_octave));
}

json op_spectrum_from_impulse(const json& r) {
    const Vec impulse = f64_vec(r, "impulse");
    const double fs = f64_req(r, "sampleRate");
    // Without maxSamples the routine receives no limit, not a limit of 0; a negative number does
    // become 0.
    const auto limit = usize_opt(r, "maxSamples");
    const ImpulseSpectrum s = spectrum_from_impulse(impulse, fs, limit);
    return json{{"frequencies", arr(s.frequencies)},
                {"magnitudeDb", arr(s.magnitude_db)},
                {"phaseRad", arr(s.phase_rad)},
                {"fftSize", integer(s.fft_size)}};
}

json op_fdw_smooth(const json& r) {
    const Vec values = f64_vec(r, "valuesDb");
    const Vec freqs = f64_vec(r, "frequencies");
    FdwParams p;
    p.low_freq = f64_opt(r, "lowFreq", 200.0);
    p.high_freq = f64_opt(r, "highFreq", 4000.0);
    p.low_cycles = f64_opt(r, "lowCycles", 20.0);
    p.high_cycles = f64_opt(r, "highCycles", 3.0);
    return arr(fdw_smooth(values, freqs, p));
}

json op_octave_smooth(const json& r) {
    const Vec values = f64_vec(r, "valuesDb");
    const Vec freqs = f64_vec(r, "frequencies");
    // bandsPerOctave is read last, so a request that lacks both an array and this number is told
    // about the array.
    return arr(octave_smooth(values, freqs, f64_req(r, "bandsPerOctave")));
}

json op_fractional_octave_smooth(const json& r) {
    const Vec freqs = f64_vec(r, "frequencies");
    const Vec mags = f64_vec(r, "magnitudeDb");
    // A missing or non-string fraction means "none"; any other text goes to the routine as it is.
    const std::string fraction = text(r, "fraction", "none");
    return arr(fractional_octave_smooth(freqs, mags, fraction, flag(r, "bandLevel")));
}

json op_interpolate_log(const json& r) {
    const Vec x = f64_vec(r, "sourceFrequencies");
    const Vec y = f64_vec(r, "sourceValues");
    const Vec t = f64_vec(r, "targetFrequencies");
    return arr(interpolate_log(x, y, t));
}

json op_accumulate_spectra(const json& r) {
    const AccumulatedSpectra a = accumulate_spectra(frames_db(r));
    return json{{"meanDb", arr(a.mean_db)}, {"stddevDb", arr(a.stddev_db)}, {"count", integer(a.count)}};
}

json op_band_energy(const json& r) {
    const Vec freqs = f64_vec(r, "frequencies");
    const Vec mags = f64_vec(r, "magnitudeDb");
    static const json kEmpty = json::object();
    const json* window = find(r, "measurementWindowHz");
    // A missing window is read as an empty object, so the request fails with the message about
    // minHz instead of following a null pointer. kEmpty is static because w only refers to it.
    const json& w = window ? *window : kEmpty;
    BandEnergyParams p;
    p.min_hz = f64_req(w, "minHz");
    p.max_hz = f64_req(w, "maxHz");
    // An absent key leaves the default of BandEnergyParams in place. A present null becomes
    // not-a-number and is refused below, and a string fails in wire_f64.
    if (const json* b = find(r, "bandsPerOctave")) {
        const double v = wire_f64(*b);
        // The finite test is needed besides the trunc test, since infinity equals its own trunc.
        // Only wholeness is checked here: 2.5 fails, while 0 and negative numbers go on to the
        // band routine.
        if (!std::isfinite(v) || std::trunc(v) != v) fail("RTA bands per octave must be a positive integer");
        constexpr double lo = std::numeric_limits<std::int32_t>::min();
        constexpr double hi = std::numeric_limits<std::int32_t>::max();
        // Converting a double outside the 32-bit range to an integer is undefined, so it is
        // clamped first: 1e12 becomes 2147483647. Both limits are exact as doubles.
        p.bands_per_octave = static_cast<std::int32_t>(std::clamp(v, lo, hi));
    }
    p.anchor_hz = f64_opt(r, "rureriAnchorHz", kDefaultBandAnchorHz);
    p.enbw_bins = f64_opt(r, "windowEquivalentNoiseBandwidthBins", kDefaultWindowEnbwBins);
    const BandEnergy e = fractional_octave_band_energy(freqs, mags, p);
    // The analysis block describes how the levels were made. Its numbers come from the result e
    // and not from the request, so they show what the routine reports, defaults included.
    return json{{"frequencies", arr(e.frequencies)},
                {"magnitude", arr(e.levels_db)},
                {"analysis",
                 {{"kind", "fractional-octave-band-energy"},
                  {"bandsPerOctave", json(static_cast<std::int64_t>(e.bands_per_octave))},
                  {"rureriAnchorHz", num(e.anchor_hz)},
                  {"integration", kBandIntegration},
                  {"inputDomain", "linear-fft-bin-level"},
                  {"outputDomain", "constant-percentage-band-level"},
                  {"sourceCompensation", "none"},
                  {"fftBinWidthHz", num(e.fft_bin_width_hz)},
                  {"fftWindow",
                   {{"kind", "hann-periodic"},
                    {"equivalentNoiseBandwidthBins", num(e.enbw_bins)},
                    {"equivalentNoiseBandwidthHz", num(e.enbw_hz)}}},
                  {"resolutionPolicy", "full-bandwidth-at-least-window-enbw"},
                  {"measurementWindowHz", {{"minHz", num(e.min_hz)}, {"maxHz", num(e.max_hz)}}},
                  {"rawBinCount", integer(e.raw_bin_count)},
                  {"bandCount", integer(e.frequencies.size())}}}};
}

json op_a_weighting(const json& r) { return num(a_weighting(f64_req(r, "hz"))); }
json op_c_weighting(const json& r) { return num(c_weighting(f64_req(r, "hz"))); }

json op_apply_weighting(const json& r) {
    const std::string weighting = text(r, "weighting", "flat");
    const Vec freqs = f64_vec(r, "frequencies");
    const Vec mags = f64_vec(r, "magnitudeDb");
    return arr(apply_weighting(weighting, freqs, mags));
}

json op_find_ir_peak(const json& r) {
    const IrPeak p = find_ir_peak(f64_vec(r, "impulse"));
    return json{{"peakIdx", integer(p.index)}, {"peakAbs", num(p.abs)}};
}

json op_find_first_arrival(const json& r) {
    const double frac = f64_opt(r, "floorFrac", 0.3);
    // Passed on as an optional without a default here, so the routine sees whether a lookback
    // limit was given.
    const auto lookback = f64_maybe(r, "maxLookbackSamples");
    const Vec impulse = f64_vec(r, "impulse");
    return integer(find_first_arrival(impulse, frac, lookback));
}

json op_amplitude_etc_db(const json& r) { return arr(amplitude_etc_db(f64_vec(r, "impulse"))); }

json op_energy_time_curve_db(const json& r) {
    const Vec impulse = f64_vec(r, "impulse");
    const double peak = f64_req(r, "peakAbs");
    // The start is signed and may lie before sample 0, whereas length and windowSamples are
    // unsigned, so negative numbers there become 0.
    const std::int64_t start = index_req(r, "startSample");
    const std::uint64_t length = usize_req(r, "length");
    const std::uint64_t half_window = usize_opt(r, "windowSamples").value_or(64);
    return arr(energy_time_curve_db(impulse, peak, start, length, half_window));
}

json op_decay_t60_ms(const json& r) {
    const Vec etc = f64_vec(r, "etcDb");
    // Both positions are signed sample indexes; etcStartSample tells the routine where the curve
    // begins, so that peakIdx can be related to it.
    const std::int64_t etc_start = index_req(r, "etcStartSample");
    const std::int64_t peak = index_req(r, "peakIdx");
    const double fs = f64_req(r, "sampleRate");
    return num(decay_t60_ms(etc, etc_start, peak, fs));
}

json op_pre_to_post_ratio_db(const json& r) {
    const Vec impulse = f64_vec(r, "impulse");
    const std::uint64_t peak = usize_req(r, "peakIdx");
    const double fs = f64_req(r, "sampleRate");
    const double pre = f64_opt(r, "preMs", 5.0);
    const double post = f64_opt(r, "postMs", 50.0);
    return num(pre_to_post_ratio_db(impulse, peak, fs, pre, post));
}

json op_delay_to_distance_cm(const json& r) {
    const double delay = f64_req(r, "delayMs");
    const double speed = f64_opt(r, "speedOfSoundMps", 343.0);
    // ms times m/s divided by 1000 gives metres, and times 100 centimetres: 10 ms at 343 m/s is
    // 3.43 m, or 343 cm.
    return num(delay * speed / 1000.0 * 100.0);
}

// The phase array is optional here: a request without it unwraps an empty array instead of
// failing.
json op_unwrap_phase(const json& r) { return arr(unwrap_phase(nullable_f64_vec(r, "phase"))); }

json op_group_delay_ms(const json& r) {
    const Vec phase = f64_vec(r, "phaseRad");
    const Vec freqs = f64_vec(r, "frequencies");
    return arr(group_delay_ms(phase, freqs));
}

// Owns the five arrays that a ResponsePair only views. The object must outlive each view taken
// from it, so the handlers hold it in a local variable across the call.
struct PairArrays {
    Vec f, ma, pa, mb, pb;
    ResponsePair view() const { return {f, ma, pa, mb, pb}; }
};

// The lengths are not compared: ResponsePair::size takes the shortest, so surplus entries at the
// end of the longer arrays are ignored.
PairArrays read_pair(const json& r) {
    PairArrays p;
    p.f = f64_vec(r, "frequencies");
    p.ma = f64_vec(r, "magnitudeADb");
    p.pa = f64_vec(r, "phaseADeg");
    p.mb = f64_vec(r, "magnitudeBDb");
    p.pb = f64_vec(r, "phaseBDeg");
    return p;
}

json op_complex_sum(const json& r) {
    const PairArrays p = read_pair(r);
    const double delay_a = f64_opt(r, "delayAMs", 0.0);
    const double delay_b = f64_opt(r, "delayBMs", 0.0);
    const SummedResponse s = complex_sum(p.view(), delay_a, delay_b, flag(r, "invertA"), flag(r, "invertB"));
    return json{{"magnitudeDb", arr(s.magnitude_db)}, {"phaseDeg", arr(s.phase_deg)}};
}

json op_find_optimal_delay(const json& r) {
    const std::string mode = text(r, "mode", "add");
    const PairArrays p = read_pair(r);
    DelaySearch s;
    s.delay_a_ms = f64_opt(r, "delayAMs", 0.0);
    s.invert_a = flag(r, "invertA");
    s.invert_b = flag(r, "invertB");
    // Only the exact text "sub" subtracts; any other mode adds. Subtracting flips B's inversion,
    // so "sub" together with invertB true searches with B not inverted.
    s.subtract = mode == "sub";
    s.freq_from = f64_opt(r, "freqFrom", 20.0);
    s.freq_to = f64_opt(r, "freqTo", 20000.0);
    // A band that holds none of the frequencies gives 0, which the caller cannot tell from a best
    // delay of 0 ms.
    return num(find_optimal_delay(p.view(), s));
}

// Built once, on the first call. The keys are views, so they must refer to text that lives as long
// as the table, as string literals do. Names match exactly, including case; a new operation needs
// an entry here to be reachable.
const std::unordered_map<std::string_view, Op>& operations() {
    static const std::unordered_map<std::string_view, Op> table = {
        {"ping", op_ping},
        {"tukey", op_tukey},
        {"hannPeriodic", op_hann_periodic},
        {"hannSymmetric", op_hann_symmetric},
        {"dbToPow", op_db_to_pow},
        {"powToDb", op_pow_to_db},
        {"nextPowerOf2", op_next_power_of_2},
        {"fftReal", op_fft_real},
        {"ifftReal", op_ifft_real},
        {"freqsForFftBins", op_freqs_for_fft_bins},
        {"generateLogGrid", op_generate_log_grid},
        {"spectrumFromImpulse", op_spectrum_from_impulse},
        {"fdwSmooth", op_fdw_smooth},
        {"octaveSmooth", op_octave_smooth},
        {"fractionalOctaveSmooth", op_fractional_octave_smooth},
        {"interpolateLog", op_interpolate_log},
        {"accumulateSpectra", op_accumulate_spectra},
        {"fractionalOctaveBandEnergy", op_band_energy},
        {"aWeighting", op_a_weighting},
        {"cWeighting", op_c_weighting},
        {"applyWeighting", op_apply_weighting},
        {"findIrPeak", op_find_ir_peak},
        {"findFirstArrival", op_find_first_arrival},
        {"amplitudeEtcDb", op_amplitude_etc_db},
        {"energyTimeCurveDb", op_energy_time_curve_db},
        {"decayT60Ms", op_decay_t60_ms},
        {"preToPostRatioDb", op_pre_to_post_ratio_db},
        {"delayToDistanceCm", op_delay_to_distance_cm},
        {"unwrapPhase", op_unwrap_phase},
        {"groupDelayMs", op_group_delay_ms},
        {"complexSum", op_complex_sum},
        {"findOptimalDelay", op_find_optimal_delay},
    };
    return table;
}

}  // namespace

json dispatch(const json& request) {
    const json* op = find(request, "op");
    if (!op || !op->is_string()) fail("missing op");
    // A reference into the request, valid as long as the request is; the lookup and the message
    // below need no copy of their own.
    const std::string& name = op->get_ref<const std::string&>();
    const auto& table = operations();
    const auto it = table.find(name);
    // Checked before the call because the end iterator must not be dereferenced.
    if (it == table.end()) fail("Unknown audio compute op: " + name);
    try {
        // The handler's argument reading, the routine and the shaping of the answer all run inside
        // the try, so running out of memory in any of them gives the message below.
        return it->second(request);
    } catch (const AnalysisError& e) {
        // Rethrown as a CommandError with the same text, the type the argument readers throw too.
        fail(e.what());
    } catch (const std::bad_alloc&) {
        fail("audio compute ran out of memory");
    }
}

// Takes the whole argument object, while dispatch takes the request inside it. A request that is
// null or not an object passes the check here and then fails in dispatch with "missing op".
json run(const json& args) {
    const json* request = find(args, "request");
    if (!request) fail("command audio_compute is missing the required key request");
    return dispatch(*request);
}

}  // namespace zuno::audio_compute
