/*
 * Turns a description of a test signal into mono samples, pulled one at a time through
 * next_sample. A request is parsed from JSON, its rate-independent limits are checked by
 * validate_signal, and build_generator then makes the source for the output's sample rate. Sources
 * keep their phase, filter or position state between calls without locking, so one thread at a
 * time may pull from a source. Sweep sequences bypass build_generator and take their start signal,
 * and report progress, through a SweepSequenceState shared with another party.
 */
#include "signal/sample_generators.h"

#include "shell/logging.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

namespace zuno {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// k must be 1 to 63, because a shift by 64 is undefined; the callers use 7 and 45.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Advances the caller's x, so repeated calls give different words. The mixing is one-to-one, so
// four calls in a row give four different values and at most one can be zero.
std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Kellet's pink filter: pole and gain of each first-order stage.
constexpr std::array<std::pair<double, double>, 6> kPinkStages = {{{0.99886, 0.0555179},
                                                                   {0.99332, 0.0750759},
                                                                   {0.969, 0.153852},
                                                                   {0.8665, 0.3104856},
                                                                   {0.55, 0.5329522},
                                                                   {-0.7616, -0.016898}}};
// Scales the summed stages. In compute_makeup it cancels out of the power ratio, but
// unbounded_next needs it for the real level.
constexpr double kPinkGain = 0.11 * 3.7;
// The RMS of a sine with peak 1, so calibrated pink noise comes out about as strong as a
// full-scale sine.
constexpr double kTargetRms = 0.7071067811865475;
constexpr double kMaxMakeup = 3.9810717055349722;  // +12 dB

// Second-order Butterworth section, with Q = 1/sqrt(2) folded into alpha. Dividing by a0 here is
// what lets process and response take the leading denominator term as 1. f must lie strictly
// between 0 and half of sr, which keeps alpha positive and the filter stable.
BiquadSection cookbook(double f, double sr, bool high_pass) {
    const double w0 = kTwoPi * f / sr;
    const double alpha = std::sin(w0) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    const double c = std::cos(w0);
    BiquadSection s;
    s.a1 = -2.0 * c / a0;
    s.a2 = (1.0 - alpha) / a0;
    if (high_pass) {
        s.b0 = s.b2 = (1.0 + c) / (2.0 * a0);
        s.b1 = -(1.0 + c) / a0;
    } else {
        s.b0 = s.b2 = (1.0 - c) / (2.0 * a0);
        s.b1 = (1.0 - c) / a0;
    }
    return s;
}

// Evaluates the section's transfer function at w radians per sample. It uses the coefficients
// only, so the running state s1 and s2 is neither read nor changed.
std::complex<double> response(const BiquadSection& s, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}

// A list that is too short repeats its first entry, not its last: with lengths {48000}, index 3
// still gives 48000. The fallback serves an empty list only.
template <class T>
T pick(const std::vector<T>& list, std::size_t i, T fallback) {
    if (i < list.size()) return list[i];
    return list.empty() ? fallback : list[0];
}

// An explicit null counts as missing. The result refers into obj, so obj must outlive it.
const Json& field(const Json& obj, const char* key, const char* variant) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        throw std::invalid_argument(std::string("missing field `") + key +
                                    "` of struct variant SignalType::" + variant);
    }
    return *it;
}

double number_field(const Json& obj, const char* key, const char* variant) {
    const Json& v = field(obj, key, variant);
    if (!v.is_number()) {
        throw std::invalid_argument(std::string("field `") + key + "` of struct variant SignalType::" + variant +
                                    " must be a number");
    }
    return v.get<double>();
}

// Absent and null both mean that the filter is off; a value of another type is an error rather
// than being ignored.
std::optional<double> optional_number(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) {
        throw std::invalid_argument(std::string("field `") + key +
                                    "` of struct variant SignalType::PinkNoise must be a number or null");
    }
    return it->get<double>();
}

std::string debug_optional(const std::optional<double>& v) { return v ? "Some(" + debug_number(*v) + ")" : "None"; }

}  // namespace

std::vector<double> render(SampleGenerator& generator, std::size_t count) {
    std::vector<double> out(count);
    for (auto& s : out) s = generator.next_sample();
    return out;
}

// ---- NoiseSource ------------------------------------------------------------------

NoiseSource::NoiseSource() { reseed_from_os(); }

NoiseSource::NoiseSource(std::uint64_t seed) { reseed(seed); }

// The seed is a local copy that splitmix64 moves on for each word. Equal seeds therefore give
// equal sequences, which the pink-noise calibration depends on.
void NoiseSource::reseed(std::uint64_t seed) {
    for (auto& word : s_) word = splitmix64(seed);
}

void NoiseSource::reseed_from_os() {
    // Four 64-bit state words; the size must match s_, since the bytes are copied over it whole.
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof(bytes)) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what it already has. Any other error ends the process, as the state would
        // be left unfilled.
        const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            logging::get("app_lib::signal_generator")->critical("from_os_rng failed: {}", std::strerror(errno));
            std::abort();
        }
        got += static_cast<std::size_t>(n);
    }
    std::memcpy(s_.data(), bytes, sizeof(bytes));
    if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;  // the one state xoshiro cannot leave
}

// One step of xoshiro256**. The result and t must be taken before s_[1] changes, and the XOR lines
// feed each other, so their order is part of the algorithm.
std::uint64_t NoiseSource::next_u64() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

// ---- SineGen ------------------------------------------------------------------------

SineGen::SineGen(double frequency, std::uint32_t sample_rate)
    : increment_(sample_rate > 0 ? kTwoPi * frequency / sample_rate : 0.0) {}

double SineGen::next_sample() {
    const double s = std::sin(phase_);
    phase_ += increment_;
    // Keeps the phase small so that it loses no precision in long playback. One subtraction is
    // enough while the frequency does not exceed the sample rate. At 1000 Hz and 48000 samples per
    // second a turn takes 48 samples.
    if (phase_ > kTwoPi) phase_ -= kTwoPi;
    return s;
}

// ---- Biquad and pink noise ------------------------------------------------------------

double BiquadSection::process(double x) {
    // Transposed direct form II: the output uses the old s1, and the new states go into locals
    // first so that they can be checked before they are stored.
    const double y = b0 * x + s1;
    const double n1 = b1 * x - a1 * y + s2;
    const double n2 = b2 * x - a2 * y;
    // A NaN or infinity in the state would feed back into every later sample. Clearing the state
    // costs one silent sample and lets the filter recover.
    if (!std::isfinite(y) || !std::isfinite(n1) || !std::isfinite(n2)) {
        s1 = s2 = 0.0;
        return 0.0;
    }
    s1 = n1;
    s2 = n2;
    return y;
}

PinkNoiseGen::PinkNoiseGen(std::uint32_t sample_rate, std::optional<std::uint64_t> seed)
    : sr_(sample_rate), noise_(seed.value_or(0)) {}

HostResult<std::unique_ptr<PinkNoiseGen>> PinkNoiseGen::create(std::uint32_t sample_rate,
                                                               std::optional<double> high_pass,
                                                               std::optional<double> low_pass,
                                                               std::optional<std::uint64_t> seed) {
    using R = HostResult<std::unique_ptr<PinkNoiseGen>>;
    if (sample_rate == 0) return R::fail("Pink-noise sample rate must be finite and positive");
    const double nyquist = sample_rate / 2.0;
    auto check = [&](const std::optional<double>& f, const char* which) -> std::optional<std::string> {
        if (!f) return std::nullopt;
        // Both limits are exclusive: at 48000 samples per second, 24000 Hz itself is refused. The
        // isnormal test also refuses tiny subnormal frequencies.
        if (!std::isfinite(*f) || !(*f > 0.0) || !std::isnormal(*f) || !(*f < nyquist)) {
            return fmt::format("Pink-noise {} frequency must be above 0 Hz and below Nyquist ({} Hz)", which, nyquist);
        }
        return std::nullopt;
    };
    if (auto e = check(high_pass, "high-pass")) return R::fail(*e);
    if (auto e = check(low_pass, "low-pass")) return R::fail(*e);
    if (high_pass && low_pass && !(*high_pass < *low_pass)) {
        return R::fail("Pink-noise high-pass frequency must be below its low-pass frequency");
    }
    std::unique_ptr<PinkNoiseGen> gen(new PinkNoiseGen(sample_rate, seed));
    if (high_pass) {
        // Two equal sections in series give a fourth-order slope of 24 dB per octave. Each is 3 dB
        // down at the corner frequency, so the pair is 6 dB down there.
        gen->sections_.push_back(cookbook(*high_pass, sample_rate, true));
        gen->sections_.push_back(cookbook(*high_pass, sample_rate, true));
    }
    if (low_pass) {
        gen->sections_.push_back(cookbook(*low_pass, sample_rate, false));
        gen->sections_.push_back(cookbook(*low_pass, sample_rate, false));
    }
    // Must come before calibrate, which measures samples that already include makeup_.
    gen->makeup_ = gen->sections_.empty() ? 1.0 : gen->compute_makeup();
    gen->calibrate();
    // Calibration leaves the noise source at a point in its own fixed sequence. Without a new seed
    // here, every generator with the same settings would play identical noise.
    if (seed) {
        gen->noise_.reseed(*seed);
    } else {
        gen->noise_.reseed_from_os();
    }
    // Clears what calibration left in the filters, so the first sample depends on the new seed
    // alone.
    gen->reset_filters();
    return R(std::move(gen));
}

// Clears signal history only; the noise position, makeup_ and drive_ stay as they are.
void PinkNoiseGen::reset_filters() {
    b_.fill(0.0);
    for (auto& s : sections_) s.reset();
}

double PinkNoiseGen::unbounded_next() {
    // Maps the unit value to the range -1 to 1: 0.25 becomes -0.5.
    const double w = 2.0 * noise_.next_unit() - 1.0;
    // These poles and gains repeat kPinkStages, which compute_makeup uses to model this filter.
    // Change both together, or the makeup gain no longer fits the sound.
    b_[0] = 0.99886 * b_[0] + 0.0555179 * w;
    b_[1] = 0.99332 * b_[1] + 0.0750759 * w;
    b_[2] = 0.969 * b_[2] + 0.153852 * w;
    b_[3] = 0.8665 * b_[3] + 0.3104856 * w;
    b_[4] = 0.55 * b_[4] + 0.5329522 * w;
    b_[5] = -0.7616 * b_[5] - 0.016898 * w;
    double p = (b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + 0.5362 * w) * kPinkGain;
    // Stored after the sum, so it takes effect one sample later; compute_makeup models it as the
    // 0.115926 * z1 term.
    b_[6] = 0.115926 * w;
    for (auto& s : sections_) p = s.process(p);
    return p * makeup_;
}

// Soft limiter: however large x gets, the result stays within -1 to 1. For example x = 1 gives
// 0.707 and x = 3 gives 0.949. drive_ sets how far the noise is pushed into the curve, and so its
// loudness.
double PinkNoiseGen::next_sample() {
    const double x = unbounded_next() * drive_;
    return x / std::sqrt(1.0 + x * x);
}

// Compares the power of the pink spectrum before (pu) and after (pf) the band filters, summed over
// frequencies from 0 to Nyquist. The square root turns the power ratio into a gain: filters that
// leave a quarter of the power give 2. The result never attenuates and stops at kMaxMakeup, so a
// very narrow band stays quieter before the drive is set.
double PinkNoiseGen::compute_makeup() const {
    constexpr std::size_t kPoints = 65536;
    double pu = 0.0;
    double pf = 0.0;
    for (std::size_t i = 0; i < kPoints; ++i) {
        // Midpoints of equal steps, so neither 0 nor Nyquist is hit exactly.
        const double w = (static_cast<double>(i) + 0.5) * std::numbers::pi / static_cast<double>(kPoints);
        const std::complex<double> z1 = std::polar(1.0, -w);
        std::complex<double> p = 0.5362 + 0.115926 * z1;
        for (const auto& [a, c] : kPinkStages) p += c / (1.0 - a * z1);
        p *= kPinkGain;
        std::complex<double> b = 1.0;
        // Sections in series multiply their responses.
        for (const auto& s : sections_) b *= response(s, w);
        const double pp = std::norm(p);
        pu += pp;
        pf += pp * std::norm(b);
    }
    // Below the smallest normal double the ratio would be meaningless or infinite, so no makeup is
    // applied.
    if (!std::isfinite(pf) || pf < 2.2250738585072014e-308) return 1.0;
    return std::clamp(std::sqrt(pu / pf), 1.0, kMaxMakeup);
}

// Measures the limited output's RMS for a trial drive. Each call replays the same noise from
// cleared filters, so results differ by gain alone and rise with it, which the search in calibrate
// needs. The limiter formula must match next_sample. It overwrites the noise and filter state.
double PinkNoiseGen::calibration_rms(double gain) {
    noise_.reseed(0x50494E4B);
    reset_filters();
    // Lets the filters settle before measuring: the slowest pole, 0.99886, decays to about a tenth
    // over 2048 samples.
    for (int i = 0; i < 2048; ++i) (void)unbounded_next();
    double sum = 0.0;
    for (int i = 0; i < 8192; ++i) {
        const double x = gain * unbounded_next();
        const double y = x / std::sqrt(1.0 + x * x);
        sum += y * y;
    }
    return std::sqrt(sum / 8192.0);
}

void PinkNoiseGen::calibrate() {
    // Doubles the upper bound until it is loud enough or reaches 64, which is then accepted
    // without being measured. The search so ends near 64 if the target is out of reach.
    double g = 2.0;
    while (g < 64.0 && calibration_rms(g) < kTargetRms) g *= 2.0;
    double lo = 1.0;
    double hi = g;
    // Twelve halvings narrow a range of 1 to 8 to about 0.0017. Together with the doubling, this
    // makes at most 17 measurements of 10240 samples each, all during construction.
    for (int i = 0; i < 12; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (calibration_rms(mid) < kTargetRms) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    drive_ = (lo + hi) / 2.0;
}

// ---- LogSweepGen --------------------------------------------------------------------------

LogSweepGen::LogSweepGen(std::uint64_t length, double start_freq, double end_freq, std::uint32_t sample_rate)
    : n_total_(length), sr_(sample_rate), f1_(start_freq) {
    // Growth rate per second: the frequency at time t is f1 * exp(k_ * t), which reaches end_freq
    // after length samples. From 20 to 20000 Hz in one second k_ is ln(1000), about 6.91. The two
    // frequencies must differ, because next_sample divides by k_.
    k_ = std::log(end_freq / start_freq) / (static_cast<double>(length) / sr_);
    // Only a rising sweep gets its fade length computed here.
    if (start_freq > 0.0 && end_freq > start_freq && length > 0) {
        const double octaves = std::log2(end_freq / start_freq);
        if (octaves > 0.0) {
            const std::uint64_t h = length / 8;
            if (h > 0) {
                // The fade lasts as long as the sweep takes for a sixth of an octave, but at least
                // 32 samples and at most an eighth of the length. With 48000 samples from 20 to
                // 20000 Hz (9.97 octaves), m is 803 and h is 6000, so the fade is 803. Sweeps
                // under 8 samples get none.
                const auto m = static_cast<std::uint64_t>(std::llround(static_cast<double>(length) / (6.0 * octaves)));
                fade_ = std::min(h, std::max(m, std::min<std::uint64_t>(h, 32)));
            }
        }
    }
}

double LogSweepGen::next_sample() {
    // A finished sweep keeps giving silence, so it can be pulled for longer than it lasts.
    if (n_ >= n_total_) return 0.0;
    const double t = static_cast<double>(n_) / sr_;
    // The phase is the integral of the rising frequency; putting the momentary frequency straight
    // into the sine would sweep at the wrong rate.
    double x = std::sin(kTwoPi * f1_ * (std::exp(k_ * t) - 1.0) / k_);
    if (fade_ > 0) {
        // Distance to the nearer end, so one raised-cosine formula fades both in and out. The
        // subtraction cannot wrap, since n_ is below n_total_ here.
        const std::uint64_t m = std::min(n_, n_total_ - 1 - n_);
        if (m < fade_) {
            x *= 0.5 * (1.0 - std::cos(std::numbers::pi * (static_cast<double>(m) + 0.5) / static_cast<double>(fade_)));
        }
    }
    ++n_;
    return x;
}

std::vector<double> LogSweepGen::generate_inverse_filter(std::uint64_t length, double start_freq, double end_freq,
                                                         std::uint32_t sample_rate) {
    LogSweepGen sweep(length, start_freq, end_freq, sample_rate);
    const std::vector<double> s = render(sweep, static_cast<std::size_t>(length));
    std::vector<double> inv(s.size());
    double energy = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Time-reversed sweep with a decaying envelope. A rising sweep dwells longer on low
        // frequencies; reversed, those come last and are attenuated most, which evens out the
        // spectrum when the two are convolved.
        inv[i] = std::exp(-sweep.k_ * static_cast<double>(i) / sample_rate) * s[s.size() - 1 - i];
        energy += inv[i] * inv[i];
    }
    // Scales the sum of squares to length, an RMS of 1. An empty or all-zero filter is left alone,
    // avoiding a division by zero.
    if (energy > 0.0 && std::isfinite(energy)) {
        const double scale = std::sqrt(static_cast<double>(length) / energy);
        for (auto& v : inv) v *= scale;
    }
    return inv;
}

// ---- SweepSequenceGen ------------------------------------------------------------------------

SweepSequenceGen::SweepSequenceGen(std::vector<double> start_freqs, std::vector<double> end_freqs,
                                   std::vector<std::uint64_t> lengths, std::shared_ptr<SweepSequenceState> state,
                                   std::uint32_t sample_rate)
    : starts_(std::move(start_freqs)),
      ends_(std::move(end_freqs)),
      lengths_(std::move(lengths)),
      state_(std::move(state)),
      sr_(sample_rate),
      gap_(static_cast<std::uint64_t>(std::floor(sample_rate * 0.5))) {}

double SweepSequenceGen::next_sample() {
    // Counts every sample, silent ones included, so the recorded segment starts are positions in
    // the whole output stream.
    const std::uint64_t index = count_++;
    if (!in_segment_) {
        // Taking and clearing the flag in one step makes one request start one segment. A request
        // set during a segment waits until its gap is over, and several set in that time count as
        // one.
        if (!state_->go.exchange(false)) return 0.0;
        state_->playing.store(true);
        {
            // Another thread may read the list, so each append holds the lock.
            std::lock_guard lock(state_->starts_mutex);
            state_->segment_starts.push_back(index);
        }
        const double f1 = pick<double>(starts_, next_index_, 20.0);
        const double f2 = pick<double>(ends_, next_index_, 20000.0);
        segment_length_ = pick<std::uint64_t>(lengths_, next_index_, 1);
        sweep_.emplace(segment_length_, f1, f2, sr_);
        ++next_index_;
        position_ = 0;
        in_segment_ = true;
    }
    const double sample = position_ < segment_length_ ? sweep_->next_sample() : 0.0;
    // The segment includes the silent gap, during which playing stays true. At 48000 samples per
    // second the gap is 24000, so a sweep of 48000 samples occupies 72000 calls.
    if (position_ + 1 < segment_length_ + gap_) {
        ++position_;
    } else {
        in_segment_ = false;
        // Cleared before segments_done is raised, so whoever sees the new count does not find
        // playing still set from this segment.
        state_->playing.store(false);
        state_->segments_done.store(next_index_);
    }
    return sample;
}

// ---- SignalType -------------------------------------------------------------------------------

SignalType signal_type_from_json(const Json& value) {
    // Only the shape and the types are checked here, by throwing; ranges are left to
    // validate_signal and build_generator.
    if (!value.is_object()) throw std::invalid_argument("expected an object tagged by `type`");
    auto tag = value.find("type");
    if (tag == value.end() || !tag->is_string()) throw std::invalid_argument("missing field `type`");
    const std::string type = tag->get<std::string>();
    SignalType s;
    if (type == "log_sweep") {
        s.kind = SignalType::Kind::LogSweep;
        s.start_freq = number_field(value, "start_freq", "LogSweep");
        s.end_freq = number_field(value, "end_freq", "LogSweep");
        const Json& len = field(value, "length_samples", "LogSweep");
        // A whole number may be stored as signed or unsigned depending on how the JSON value was
        // made, so both are accepted. Negative numbers and floating-point values such as 1000.0
        // are refused.
        if (!len.is_number_unsigned() && !(len.is_number_integer() && len.get<std::int64_t>() >= 0)) {
            throw std::invalid_argument(
                "field `length_samples` of struct variant SignalType::LogSweep must be an unsigned integer");
        }
        s.length_samples = len.get<std::uint64_t>();
    } else if (type == "pink_noise") {
        s.kind = SignalType::Kind::PinkNoise;
        s.high_pass_freq = optional_number(value, "high_pass_freq");
        s.low_pass_freq = optional_number(value, "low_pass_freq");
    } else if (type == "white_noise") {
        s.kind = SignalType::Kind::WhiteNoise;
    } else if (type == "sine") {
        s.kind = SignalType::Kind::Sine;
        s.frequency = number_field(value, "frequency", "Sine");
    } else {
        throw std::invalid_argument("unknown variant `" + type +
                                    "`, expected one of `log_sweep`, `pink_noise`, `white_noise`, `sine`");
    }
    return s;
}

std::string debug_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", value);
    // Keeps whole numbers recognisable as floating point: 20 prints as 20.0, while 0.5 and 1e+30
    // stay unchanged.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string describe(const SignalType& s) {
    switch (s.kind) {
        case SignalType::Kind::LogSweep:
            return "LogSweep { start_freq: " + debug_number(s.start_freq) + ", end_freq: " + debug_number(s.end_freq) +
                   ", length_samples: " + std::to_string(s.length_samples) + " }";
        case SignalType::Kind::PinkNoise:
            return "PinkNoise { high_pass_freq: " + debug_optional(s.high_pass_freq) +
                   ", low_pass_freq: " + debug_optional(s.low_pass_freq) + " }";
        case SignalType::Kind::WhiteNoise:
            return "WhiteNoise";
        case SignalType::Kind::Sine:
            return "Sine { frequency: " + debug_number(s.frequency) + " }";
    }
    return "";
}

// Returns the failure text, or nullopt when the signal passes. It needs no sample rate, so it can
// run before an output is opened.
std::optional<std::string> validate_signal(const SignalType& s) {
    switch (s.kind) {
        case SignalType::Kind::Sine:
            if (!std::isfinite(s.frequency)) return "Sine frequency must be a finite number of Hz";
            break;
        case SignalType::Kind::LogSweep:
            if (!std::isfinite(s.start_freq) || !std::isfinite(s.end_freq) || !(s.start_freq > 0.0) ||
                !(s.end_freq > 0.0)) {
                return "Sweep frequencies must be finite and above 0 Hz";
            }
            // Equal frequencies would make the sweep's k_ zero, and LogSweepGen divides by it.
            if (s.start_freq == s.end_freq) return "Sweep start and end frequencies must differ";
            // Applies to the length as given, before build_generator rescales it; at 96000 samples
            // per second the rendered sweep may be twice as long.
            if (s.length_samples > kMaxSweepSamples) {
                return fmt::format("Sweep length must be at most {} samples", kMaxSweepSamples);
            }
            break;
        case SignalType::Kind::PinkNoise:  // its limits are checked against the output's Nyquist frequency
        case SignalType::Kind::WhiteNoise:
            break;
    }
    return std::nullopt;
}

// Keeps the duration in seconds the same at any rate: 48000 becomes 44100 at 44100 samples per
// second and 96000 at 96000. The result is at least 2, even for length 0.
std::uint64_t sweep_length_at(std::uint64_t length_at_48k, std::uint32_t sample_rate) {
    if (sample_rate == 0 || sample_rate == 48000) return std::max<std::uint64_t>(2, length_at_48k);
    const double scaled = std::round(static_cast<double>(length_at_48k) * sample_rate / 48000.0);
    return std::max<std::uint64_t>(2, static_cast<std::uint64_t>(scaled));
}

// Run validate_signal first: of the four known kinds, only pink noise can be refused here, because
// its limits depend on the sample rate.
HostResult<std::unique_ptr<SampleGenerator>> build_generator(const SignalType& s, std::uint32_t sample_rate) {
    using R = HostResult<std::unique_ptr<SampleGenerator>>;
    switch (s.kind) {
        case SignalType::Kind::Sine:
            return R(std::make_unique<SineGen>(s.frequency, sample_rate));
        case SignalType::Kind::WhiteNoise:
            return R(std::make_unique<WhiteNoiseGen>());
        case SignalType::Kind::PinkNoise: {
            // No seed is passed, so each pink-noise generator plays different noise.
            auto pink = PinkNoiseGen::create(sample_rate, s.high_pass_freq, s.low_pass_freq);
            if (!pink) return R::fail(pink.error());
            return R(std::unique_ptr<SampleGenerator>(std::move(*pink)));
        }
        case SignalType::Kind::LogSweep:
            return R(std::make_unique<LogSweepGen>(sweep_length_at(s.length_samples, sample_rate), s.start_freq,
                                                   s.end_freq, sample_rate));
    }
    return R::fail("unknown signal");
}

}  // namespace zuno
