#pragma once

// What the virtual car does to the signal of one simulated output channel:
// the speaker's own profile (distance as a delay, level, polarity, filters
// or a measured impulse response) and the processing the host published for
// that channel (level, mute, polarity, delay, crossovers, EQ).

#include "dsp/fft.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuno::virtual_car {

// One biquad section in transposed direct form II.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;
    double process(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// Cookbook sections at `rate`: "peaking", "lowshelf", "highshelf",
// "lowpass", "highpass", "notch", "bandpass", "allpass".
std::optional<Biquad> design_biquad(const std::string& type, double freq, double q, double gain_db, double rate);

// A speaker profile file (key=value lines, '#' comments).
struct SpeakerProfile {
    std::string path;
    std::string text;  // the file as read, republished as the simulator profile
    std::string semantic_id;
    std::size_t delay_samples = 0;
    double gain_db = 0.0;
    bool polarity_inverted = false;
    std::vector<Biquad> biquads;
    std::vector<double> impulse;  // from ir_wav, when present
};
std::optional<SpeakerProfile> load_profile(const std::string& path, double rate, std::string* error = nullptr);

struct Crossover {
    double freq = 0, slope = 0, q = 0.707;
    std::string type;
    bool bypass = false;
};
struct EqBand {
    double freq = 0, gain = 0, q = 1;
    std::string mode;
};

// A processing file as the host publishes it (full or short form).
struct Processing {
    std::string text;
    std::string generation;
    int channel = 0;  // −1 for a group
    std::vector<int> group_channels;
    std::optional<std::string> profile_file;
    double output_level_db = 0;
    bool mute = false;
    bool polarity_inverted = false;
    double delay_frames = 0;
    bool delay_bypass = true;
    bool xover_bypass = true;
    bool eq_bypass = true;
    std::optional<Crossover> hpf, lpf;
    std::vector<EqBand> eq;
};
Processing parse_processing(const std::string& text);

// Streaming FIR of a measured response (overlap-add by FFT).
class ImpulseConvolver {
public:
    explicit ImpulseConvolver(std::vector<double> impulse);
    void process(std::vector<double>& block);

private:
    std::vector<double> impulse_;
    std::size_t size_ = 0;
    std::size_t block_ = 0;
    dsp::Bins spectrum_;
    std::vector<double> overlap_;
};

// The whole chain of one channel, processed block by block.
class ChannelChain {
public:
    ChannelChain(const SpeakerProfile* profile, const Processing* processing, double rate);
    void process(std::vector<double>& block);

private:
    double gain_ = 1.0;
    std::vector<Biquad> sections_;
    std::deque<double> delay_;
    std::unique_ptr<ImpulseConvolver> convolver_;
};

// The system the car renders now: one chain, or the sum of a group's chains.
class CarSystem {
public:
    void add(std::unique_ptr<ChannelChain> chain) { chains_.push_back(std::move(chain)); }
    // Replaces `block` by the system's output.
    void process(std::vector<double>& block);
    bool empty() const { return chains_.empty(); }

private:
    std::vector<std::unique_ptr<ChannelChain>> chains_;
};

// A whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Reads a WAV file's first channel (PCM 16/24/32 or float 32/64).
std::optional<std::vector<double>> read_wav(const std::string& path, std::string* error);

}  // namespace zuno::virtual_car
