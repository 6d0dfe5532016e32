/*
 * Turns text descriptions of speakers and host processing into filter chains and runs blocks of
 * samples through them. Key=value text is parsed into SpeakerProfile and Processing values, and
 * the ChannelChain constructor reduces these to one gain, a list of biquads, a delay line and an
 * optional convolver. CarSystem then feeds the same input to its chains and sums their outputs.
 * Delay, filter and overlap state lives on between calls, so blocks must arrive in stream order,
 * and the filters must be designed for the rate the samples have. Unusable filter entries are
 * skipped, while an unreadable profile or impulse file makes the load fail with a message.
 */
#include "car_system.h"

#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>

namespace zuno::virtual_car {

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Blank input has to leave here: substr would throw on npos. For "  a b " b is 2 and the last
    // match 4, so 3 characters are kept.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Inner empty fields are kept so that later ones hold their position: "a,,b" gives three. An empty
// field at the very end is not produced, "a," gives one, so callers check the count before
// indexing.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(trim(part));
    return out;
}

// Accepts a numeric prefix, so "12dB" reads as 12. Text without a leading number, or one out of
// range, makes stod throw and gives the fallback.
double number(const std::string& s, double fallback = 0.0) {
    try {
        std::size_t used = 0;
        const double v = std::stod(s, &used);
        return used ? v : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

// Any other text, "yes" included, counts as false.
bool flag(const std::string& s) { return s == "1" || lower(s) == "true"; }

// key=value lines without comments.
std::vector<std::pair<std::string, std::string>> pairs(const std::string& text) {
    // A vector keeps file order and repeated keys: a repeated scalar key ends with its last value,
    // while repeated filter lines add up.
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // Only the first '=' separates, so a value may contain more. A '#' is a comment only at
        // the start of a line; after a value it stays part of it.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        out.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return out;
}

// Sections of a high- or low-pass of `slope` dB/octave: Linkwitz-Riley
// slopes as squared Butterworth, others as Butterworth (12 dB per section).
std::vector<Biquad> crossover_sections(const Crossover& x, bool high, double rate) {
    std::vector<Biquad> out;
    // Each filter order gives 6 dB/octave: slope 24 becomes order 4. The lower bound keeps zero or
    // negative slopes at order 1.
    const int order = std::max(1, static_cast<int>(std::lround(x.slope / 6.0)));
    const bool lr = lower(x.type).find("linkwitz") != std::string::npos || lower(x.type) == "lr";
    const char* kind = high ? "highpass" : "lowpass";
    if (lr && order % 2 == 0) {
        // LR of order 2n: two Butterworth filters of order n.
        for (int rep = 0; rep < 2; ++rep) {
            const int n = order / 2;
            for (int k = 0; k < n / 2; ++k) {
                // Butterworth Q of pole pair k. Order 4 gives n = 2 and one pair with q = 1 / (2
                // sin(pi/4)) = 0.707, and the outer loop adds it twice.
                const double q = 1.0 / (2.0 * std::sin(std::numbers::pi * (2 * k + 1) / (2.0 * n)));
                if (auto b = design_biquad(kind, x.freq, q, 0, rate)) out.push_back(*b);
            }
            if (n % 2 == 1) {
                // A first-order section as a degenerate biquad.
                const double w = std::tan(std::numbers::pi * x.freq / rate);
                // Bilinear first-order filter; b2 and a2 keep their zero defaults. At a quarter of
                // the rate w is 1, so the low-pass has b0 = b1 = 0.5 and a1 = 0, which passes DC
                // at gain 1.
                Biquad b;
                const double a0 = 1 + w;
                if (high) {
                    b.b0 = 1 / a0, b.b1 = -1 / a0;
                } else {
                    b.b0 = w / a0, b.b1 = w / a0;
                }
                b.a1 = (w - 1) / a0;
                out.push_back(b);
            }
        }
        return out;
    }
    for (int k = 0; k < order / 2; ++k) {
        // Only a single 12 dB section uses the configured q; higher orders need the staggered
        // Butterworth values and ignore it.
        const double q = order == 2 ? x.q : 1.0 / (2.0 * std::sin(std::numbers::pi * (2 * k + 1) / (2.0 * order)));
        if (auto b = design_biquad(kind, x.freq, q, 0, rate)) out.push_back(*b);
    }
    return out;
}

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
    // Binary mode matters because read_wav takes its bytes from here too.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<Biquad> design_biquad(const std::string& type, double freq, double q, double gain_db, double rate) {
    // The negated comparisons also reject NaN, which number() can return for the text "nan". The
    // frequency must lie strictly between zero and half the rate.
    if (!(freq > 0) || !(freq < rate / 2) || !(q > 0)) return std::nullopt;
    const std::string t = lower(type);
    // Square root of the linear gain, since the peaking filter multiplies by it above and divides
    // by it below. For 6 dB a is 1.413, and the centre gain a * a is 1.995. Only the peaking and
    // shelf types use it.
    const double a = std::pow(10.0, gain_db / 40.0);
    const double w0 = 2.0 * std::numbers::pi * freq / rate;
    const double c = std::cos(w0), s = std::sin(w0);
    const double alpha = s / (2.0 * q);
    double b0, b1, b2, a0, a1, a2;
    if (t == "peaking" || t == "parametric" || t == "peak") {
        b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a, a0 = 1 + alpha / a, a1 = -2 * c, a2 = 1 - alpha / a;
    } else if (t == "lowpass") {
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    } else if (t == "highpass") {
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    } else if (t == "notch") {
        b0 = 1, b1 = -2 * c, b2 = 1, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    } else if (t == "bandpass") {
        // This form peaks at gain 1 whatever q is.
        b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    } else if (t == "allpass") {
        b0 = 1 - alpha, b1 = -2 * c, b2 = 1 + alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    } else if (t == "lowshelf") {
        const double r = 2 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1) - (a - 1) * c + r), b1 = 2 * a * ((a - 1) - (a + 1) * c),
        b2 = a * ((a + 1) - (a - 1) * c - r);
        a0 = (a + 1) + (a - 1) * c + r, a1 = -2 * ((a - 1) + (a + 1) * c), a2 = (a + 1) + (a - 1) * c - r;
    } else if (t == "highshelf") {
        const double r = 2 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1) + (a - 1) * c + r), b1 = -2 * a * ((a - 1) + (a + 1) * c),
        b2 = a * ((a + 1) + (a - 1) * c - r);
        a0 = (a + 1) - (a - 1) * c + r, a1 = 2 * ((a - 1) - (a + 1) * c), a2 = (a + 1) - (a - 1) * c - r;
    } else {
        return std::nullopt;
    }
    Biquad out;
    // Dividing by a0 lets Biquad::process do without it.
    out.b0 = b0 / a0, out.b1 = b1 / a0, out.b2 = b2 / a0, out.a1 = a1 / a0, out.a2 = a2 / a0;
    return out;
}

// Walks the RIFF chunks up to the first data chunk, which must come after the format chunk.
// Integer samples are scaled to −1..1, float samples are taken as stored. The file's sample rate
// is not read, so an impulse must already be at the chain's rate.
std::optional<std::vector<double>> read_wav(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::vector<double>> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto data = read_file(path);
    if (!data) return fail("cannot read " + path);
    const std::string& d = *data;
    // Little-endian read. The casts stop bytes above 127 from sign-extending into the result, and
    // the caller must have checked that the bytes exist.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) |
                                          (static_cast<unsigned char>(d[at + 1]) << 8));
    };
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    };
    if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0)
        return fail(path + " is not a WAV file");
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::size_t at = 12;
    while (at + 8 <= d.size()) {
        const std::string id = d.substr(at, 4);
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        // With this check, reads within the chunk's own size need no further test against the end
        // of the file.
        if (body + size > d.size()) return fail(path + " is truncated");
        if (id == "fmt " && size >= 16) {
            format = u16(body), channels = u16(body + 2), bits = u16(body + 14);
            // The extensible format carries its real sample format at the start of the subformat
            // field, 24 bytes in, hence the larger size required.
            if (format == 0xFFFE && size >= 26) format = u16(body + 24);
        } else if (id == "data") {
            if (!channels || !bits) return fail(path + " has no format chunk before its data");
            const std::size_t width = bits / 8, frame = width * channels;
            std::vector<double> out(size / frame);
            for (std::size_t i = 0; i < out.size(); ++i) {
                // Points at the first sample of frame i, which skips the other channels: in 16-bit
                // stereo, frame 3 starts at byte 12.
                const char* p = d.data() + body + i * frame;
                double v = 0;
                if (format == 3 && bits == 32) {
                    float f;
                    // memcpy because the sample may be unaligned for its type. The bytes are used
                    // in host order, so this relies on a little-endian host.
                    std::memcpy(&f, p, 4);
                    v = f;
                } else if (format == 3 && bits == 64) {
                    std::memcpy(&v, p, 8);
                } else if (format == 1 && bits == 16) {
                    std::int16_t x;
                    std::memcpy(&x, p, 2);
                    v = x / 32768.0;
                } else if (format == 1 && bits == 24) {
                    // The three bytes go to the top of the word so that their sign bit becomes its
                    // sign bit; the shift back by 8 then extends it. Bytes 00 00 80 give −8388608,
                    // so −1.0.
                    std::int32_t x = (static_cast<unsigned char>(p[0]) << 8) |
                                     (static_cast<unsigned char>(p[1]) << 16) |
                                     (static_cast<unsigned char>(p[2]) << 24);
                    v = (x >> 8) / 8388608.0;
                } else if (format == 1 && bits == 32) {
                    std::int32_t x;
                    std::memcpy(&x, p, 4);
                    v = x / 2147483648.0;
                } else {
                    return fail(path + ": unsupported sample format");
                }
                out[i] = v;
            }
            return out;
        }
        // Chunks are padded to even length: a 5-byte body at 20 puts the next header at 26.
        at = body + size + (size & 1);
    }
    return fail(path + " has no data chunk");
}

std::optional<SpeakerProfile> load_profile(const std::string& path, double rate, std::string* error) {
    const auto text = read_file(path);
    if (!text) {
        if (error) *error = "cannot read profile " + path;
        return std::nullopt;
    }
    SpeakerProfile p;
    p.path = path;
    p.text = *text;
    // Base for a relative ir_wav, so a profile can be moved together with its impulse file.
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    for (const auto& [key, value] : pairs(*text)) {
        if (key == "semantic_id") {
            p.semantic_id = value;
        } else if (key == "delay_samples") {
            // Clamped before the cast, as converting a negative double to an unsigned type is
            // undefined.
            p.delay_samples = static_cast<std::size_t>(std::max(0.0, std::round(number(value))));
        } else if (key == "gain_db") {
            p.gain_db = number(value);
        } else if (key == "polarity_inverted") {
            p.polarity_inverted = flag(value);
        } else if (key == "biquad") {
            // Fields are type, frequency, q and optional gain. The coefficients are fixed for
            // `rate` here, so a profile must be loaded again for another rate.
            const auto f = split(value, ',');
            if (f.size() >= 3) {
                if (auto b =
                        design_biquad(f[0], number(f[1]), number(f[2], 0.707), f.size() > 3 ? number(f[3]) : 0, rate))
                    p.biquads.push_back(*b);
            }
        } else if (key == "ir_wav") {
            const std::string wav = value.empty() || value[0] == '/' ? value : folder + "/" + value;
            std::string why;
            auto ir = read_wav(wav, &why);
            if (!ir) {
                // Unlike a bad biquad, an unreadable impulse fails the whole profile.
                if (error) *error = why;
                return std::nullopt;
            }
            p.impulse = std::move(*ir);
        }
    }
    return p;
}

// Never fails: unknown keys are ignored and absent ones keep their defaults. The three bypass
// flags default to true, so delay_frames alone has no effect until the text also carries
// delay_bypass=0.
Processing parse_processing(const std::string& text) {
    Processing p;
    p.text = text;
    for (const auto& [key, value] : pairs(text)) {
        if (key == "generation") {
            p.generation = value;
        } else if (key == "channel") {
            p.channel = static_cast<int>(number(value));
        } else if (key == "group_channels") {
            // An empty field would otherwise read as channel 0.
            for (const auto& c : split(value, ','))
                if (!c.empty()) p.group_channels.push_back(static_cast<int>(number(c)));
        } else if (key == "profile_file") {
            p.profile_file = value;
        } else if (key == "output_level_db") {
            p.output_level_db = number(value);
        } else if (key == "mute") {
            p.mute = flag(value);
        } else if (key == "polarity_inverted") {
            p.polarity_inverted = flag(value);
        } else if (key == "delay_frames") {
            p.delay_frames = number(value);
        } else if (key == "delay_bypass") {
            p.delay_bypass = flag(value);
        } else if (key == "xover_bypass") {
            p.xover_bypass = flag(value);
        } else if (key == "eq_bypass") {
            p.eq_bypass = flag(value);
        } else if (key == "hpf" || key == "lpf") {
            // Fields are frequency, slope, q, type and bypass, as in "80,24,0.707,LR,0". A shorter
            // line is ignored.
            const auto f = split(value, ',');
            if (f.size() >= 5) {
                Crossover x{number(f[0]), number(f[1]), number(f[2], 0.707), f[3], flag(f[4])};
                (key == "hpf" ? p.hpf : p.lpf) = x;
            }
        } else if (key == "eq") {
            // Gain comes before q here, the reverse of a profile's biquad line.
            const auto f = split(value, ',');
            if (f.size() >= 3)
                p.eq.push_back({number(f[0]), number(f[1]), number(f[2], 1.0), f.size() > 3 ? f[3] : "Parametric"});
        }
    }
    // The self-test's short form names no EQ bypass: it has no bands either.
    return p;
}

ImpulseConvolver::ImpulseConvolver(std::vector<double> impulse) : impulse_(std::move(impulse)) {}

// Overlap-add: each block is convolved in full, its first block_ samples go out and the tail waits
// in overlap_ for the next call.
void ImpulseConvolver::process(std::vector<double>& block) {
    if (impulse_.empty()) return;
    // A new block length rebuilds the spectrum and clears the pending tail, so the length should
    // stay constant within a stream.
    if (block.size() != block_) {
        block_ = block.size();
        // Length of the full linear convolution, e.g. 512 + 1000 − 1 = 1511. In a shorter
        // transform the tail would wrap round onto the start.
        size_ = dsp::next_pow2(block_ + impulse_.size() - 1);
        spectrum_ = dsp::forward(impulse_, size_);
        overlap_.assign(size_, 0.0);
    }
    auto x = dsp::forward(block, size_);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] *= spectrum_[i];
    const auto y = dsp::inverse(x, size_);
    const double scale = 1.0 / static_cast<double>(size_);
    for (std::size_t i = 0; i < size_; ++i) overlap_[i] += y[i] * scale;
    std::copy_n(overlap_.begin(), block_, block.begin());
    // Moves the tail to the front, where the next block begins, and refills with zeros to the size
    // the addition loop expects.
    overlap_.erase(overlap_.begin(), overlap_.begin() + static_cast<std::ptrdiff_t>(block_));
    overlap_.resize(size_, 0.0);
}

// Either pointer may be null, and neither is kept: everything needed is copied, so later changes
// to the profile or processing require a new chain.
ChannelChain::ChannelChain(const SpeakerProfile* profile, const Processing* processing, double rate) {
    std::size_t delay = 0;
    double gain_db = 0.0;
    bool inverted = false;
    if (profile) {
        delay += profile->delay_samples;
        gain_db += profile->gain_db;
        inverted = profile->polarity_inverted;
        sections_ = profile->biquads;
        if (!profile->impulse.empty()) convolver_ = std::make_unique<ImpulseConvolver>(profile->impulse);
    }
    if (processing) {
        gain_db += processing->output_level_db;
        // Two inversions cancel out.
        if (processing->polarity_inverted) inverted = !inverted;
        if (!processing->delay_bypass && processing->delay_frames > 0)
            delay += static_cast<std::size_t>(std::lround(processing->delay_frames));
        if (!processing->xover_bypass) {
            if (processing->hpf && !processing->hpf->bypass)
                for (auto& b : crossover_sections(*processing->hpf, true, rate)) sections_.push_back(b);
            if (processing->lpf && !processing->lpf->bypass)
                for (auto& b : crossover_sections(*processing->lpf, false, rate)) sections_.push_back(b);
        }
        if (!processing->eq_bypass) {
            for (const auto& band : processing->eq) {
                const std::string mode = lower(band.mode);
                const std::string type = mode == "parametric" ? "peaking" : mode;
                if (auto b = design_biquad(type, band.freq, band.q, band.gain, rate)) sections_.push_back(*b);
            }
        }
    }
    // Decibels add up before conversion: −6 and −14 make −20 dB, a factor of 0.1, or −0.1 when
    // inverted.
    gain_ = std::pow(10.0, gain_db / 20.0) * (inverted ? -1.0 : 1.0);
    if (processing && processing->mute) gain_ = 0.0;
    // The length of this queue is the delay; its zeros are the silence heard first.
    delay_.assign(delay, 0.0);
}

// Runs delay, filters and gain sample by sample, then the convolver on the whole block, as it
// needs one to transform.
void ChannelChain::process(std::vector<double>& block) {
    for (double& v : block) {
        double x = v;
        if (!delay_.empty()) {
            // Pushing before popping keeps the length constant: with a delay of 3, the fourth
            // output is the first input.
            delay_.push_back(x);
            x = delay_.front();
            delay_.pop_front();
        }
        // By reference, because each section keeps its state from sample to sample.
        for (auto& s : sections_) x = s.process(x);
        v = gain_ * x;
    }
    if (convolver_) convolver_->process(block);
}

// Without chains the block passes through unchanged.
void CarSystem::process(std::vector<double>& block) {
    if (chains_.empty()) return;
    if (chains_.size() == 1) {
        chains_[0]->process(block);
        return;
    }
    std::vector<double> sum(block.size(), 0.0);
    for (auto& chain : chains_) {
        // Chains overwrite their argument, so each one gets its own copy of the input.
        std::vector<double> part = block;
        chain->process(part);
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += part[i];
    }
    block = std::move(sum);
}

}  // namespace zuno::virtual_car
