#pragma once

// The signals the host plays, one sample at a time in 64-bit floating point:
// sine, white noise, band-limited pink noise, an exponential sweep with soft
// edges, and a sequence of sweep segments released one by one. `next_sample`
// runs on the real-time output thread: it neither allocates nor blocks (short
// of one short lock when a sequence segment starts).

#include "audio/host.h"
#include "shell/json.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zuno {

// Longest sweep (or sweep segment) the host plays: about 175 s at 48 kHz.
inline constexpr std::uint64_t kMaxSweepSamples = std::uint64_t{1} << 23;
// Most segments a sweep sequence may list.
inline constexpr std::size_t kMaxSweepSegments = 256;

class SampleGenerator {
public:
    virtual ~SampleGenerator() = default;
    virtual double next_sample() = 0;
};

// The generator's next `count` samples.
std::vector<double> render(SampleGenerator& generator, std::size_t count);

// xoshiro256** seeded from the operating system's entropy (32 bytes) or, for
// calibration and tests, from a fixed 64-bit seed.
class NoiseSource {
public:
    NoiseSource();  // from the operating system; the process stops when that fails
    explicit NoiseSource(std::uint64_t seed);
    void reseed(std::uint64_t seed);
    void reseed_from_os();
    std::uint64_t next_u64();
    // The top 52 bits of the next number as a fraction in [0, 1).
    double next_unit() { return static_cast<double>(next_u64() >> 12) * 0x1.0p-52; }

private:
    std::array<std::uint64_t, 4> s_{};
};

class SineGen : public SampleGenerator {
public:
    SineGen(double frequency, std::uint32_t sample_rate);
    double next_sample() override;

private:
    double phase_ = 0.0;
    double increment_;
};

class WhiteNoiseGen : public SampleGenerator {
public:
    WhiteNoiseGen() = default;
    explicit WhiteNoiseGen(std::uint64_t seed) : noise_(seed) {}
    double next_sample() override { return 2.0 * noise_.next_unit() - 1.0; }

private:
    NoiseSource noise_;
};

// One biquad section in transposed direct form II.
struct BiquadSection {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;
    double process(double x);
    void reset() { s1 = s2 = 0.0; }
};

class PinkNoiseGen : public SampleGenerator {
public:
    // Validates the limits and calibrates; the error texts are the user's.
    // `seed` fixes the playback noise (tests); without it the operating
    // system's entropy seeds it.
    static HostResult<std::unique_ptr<PinkNoiseGen>> create(std::uint32_t sample_rate, std::optional<double> high_pass,
                                                            std::optional<double> low_pass,
                                                            std::optional<std::uint64_t> seed = std::nullopt);

    double next_sample() override;
    // Pink-filtered, band-limited noise with makeup gain, before the limiter.
    double unbounded_next();
    double makeup() const { return makeup_; }
    double drive() const { return drive_; }

private:
    PinkNoiseGen(std::uint32_t sample_rate, std::optional<std::uint64_t> seed);
    void reset_filters();
    double calibration_rms(double gain);
    void calibrate();
    double compute_makeup() const;

    std::uint32_t sr_;
    NoiseSource noise_;
    std::array<double, 7> b_{};
    std::vector<BiquadSection> sections_;  // high-pass sections first
    double makeup_ = 1.0;
    double drive_ = 1.0;
};

class LogSweepGen : public SampleGenerator {
public:
    LogSweepGen(std::uint64_t length, double start_freq, double end_freq, std::uint32_t sample_rate);
    double next_sample() override;

    std::uint64_t length() const { return n_total_; }
    std::uint64_t fade_length() const { return fade_; }
    double rate() const { return k_; }

    // The time-reversed sweep with a decay of 6 dB per octave, scaled so its
    // mean square is 1. Callers pass 0 < f1 < f2 and length > 0.
    static std::vector<double> generate_inverse_filter(std::uint64_t length, double start_freq, double end_freq,
                                                       std::uint32_t sample_rate);

private:
    std::uint64_t n_ = 0;
    std::uint64_t n_total_;
    double sr_;
    double f1_;
    double k_;
    std::uint64_t fade_ = 0;
};

// Shared between a playing sweep sequence and the sweep engine.
struct SweepSequenceState {
    SweepSequenceState() { segment_starts.reserve(kMaxSweepSegments); }

    std::mutex starts_mutex;
    std::vector<std::uint64_t> segment_starts;  // output sample index at which each segment began
    std::atomic<std::uint64_t> segments_done{0};
    std::atomic<bool> go{false};
    std::atomic<bool> playing{false};

    std::vector<std::uint64_t> starts() {
        std::lock_guard lock(starts_mutex);
        return segment_starts;
    }
};

class SweepSequenceGen : public SampleGenerator {
public:
    SweepSequenceGen(std::vector<double> start_freqs, std::vector<double> end_freqs, std::vector<std::uint64_t> lengths,
                     std::shared_ptr<SweepSequenceState> state, std::uint32_t sample_rate);
    double next_sample() override;

private:
    std::vector<double> starts_;
    std::vector<double> ends_;
    std::vector<std::uint64_t> lengths_;
    std::shared_ptr<SweepSequenceState> state_;
    std::uint32_t sr_;
    std::uint64_t gap_;
    bool in_segment_ = false;
    std::uint64_t position_ = 0;
    std::size_t next_index_ = 0;
    std::uint64_t segment_length_ = 0;
    std::uint64_t count_ = 0;
    std::optional<LogSweepGen> sweep_;
};

// A standalone signal as the front end describes it (tagged by "type").
struct SignalType {
    enum class Kind { LogSweep, PinkNoise, WhiteNoise, Sine };
    Kind kind = Kind::Sine;
    double start_freq = 0.0;
    double end_freq = 0.0;
    std::uint64_t length_samples = 0;  // at 48000 Hz
    std::optional<double> high_pass_freq;
    std::optional<double> low_pass_freq;
    double frequency = 0.0;
};

// Decodes a SignalType; throws std::invalid_argument naming what is wrong.
SignalType signal_type_from_json(const Json& value);
// Debug form for log lines: `Sine { frequency: 1000.0 }`.
std::string describe(const SignalType& signal);
// A number in the debug form of the log lines (integral values keep ".0").
std::string debug_number(double value);

// Refuses signals that would play garbage: non-finite frequencies, sweeps
// from or to 0 Hz or between equal frequencies, over-long sweeps.
std::optional<std::string> validate_signal(const SignalType& signal);
// Sweep lengths are given at 48000 Hz; other rates scale them (at least 2).
std::uint64_t sweep_length_at(std::uint64_t length_at_48k, std::uint32_t sample_rate);
// The generator of a signal at an output rate; fails only for pink-noise limits.
HostResult<std::unique_ptr<SampleGenerator>> build_generator(const SignalType& signal, std::uint32_t sample_rate);

}  // namespace zuno
