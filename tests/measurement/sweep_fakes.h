#pragma once

// Scripted measurement devices for the sweep-engine tests. Time is a fake
// clock that sleeps advance instantly; the capture buffer grows with that
// clock at the capture rate, and holds what "arrived" at the input: signals
// placed by the generator (played through a chosen per-channel system, with
// a per-run latency) and any continuous source a test installs (a head-unit
// program, noise).

#include "base/command_error.h"
#include "measurement/devices/sweep_engine_ports.h"
#include "signal/sample_generators.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace zuno::sweep_engine::testing {

using Channels = std::vector<std::vector<double>>;

// Deterministic standard-normal noise per (seed, channel, index).
inline std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}
inline double gaussian(std::uint64_t seed, std::size_t channel, std::uint64_t index) {
    const std::uint64_t a = splitmix(seed * 0x100000001B3ULL ^ (index * 4 + channel));
    const std::uint64_t b = splitmix(a);
    const double u1 = (static_cast<double>(a >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = static_cast<double>(b >> 11) * 0x1.0p-53;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

class FakeClock : public MeasurementClock {
public:
    time_point now() override {
        std::lock_guard lock(mutex_);
        return t_;
    }
    void sleep_for(std::chrono::milliseconds d) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            t_ += d;
            slept_ += d;
            hook = on_sleep;
        }
        if (hook) hook();
    }
    std::chrono::milliseconds slept() const {
        std::lock_guard lock(mutex_);
        return slept_;
    }
    double seconds() { return std::chrono::duration<double>(now().time_since_epoch()).count(); }
    std::function<void()> on_sleep;  // runs after every sleep (tests poke flags here)

private:
    mutable std::mutex mutex_;
    time_point t_{std::chrono::seconds(1000)};
    std::chrono::milliseconds slept_{0};
};

// A FIR system per input channel (applied to the played signal).
struct FirSystem {
    std::vector<double> taps{1.0};
    std::vector<double> apply(const std::vector<double>& x) const {
        std::vector<double> y(x.size() + taps.size() - 1, 0.0);
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i] == 0.0) continue;
            for (std::size_t k = 0; k < taps.size(); ++k) y[i + k] += x[i] * taps[k];
        }
        return y;
    }
};

// A pure delay of d samples with gain g.
inline FirSystem delay_system(std::size_t d, double g = 1.0) {
    FirSystem s;
    s.taps.assign(d + 1, 0.0);
    s.taps[d] = g;
    return s;
}

struct FakeWorld {
    std::uint32_t capture_rate = 48000;
    std::uint32_t output_rate = 48000;
    std::size_t channels = 2;
    // System of each input channel for the played signal; channels without
    // one receive nothing from the generator.
    std::map<std::size_t, FirSystem> systems;
    // Samples between the instant the generator starts and the played
    // signal's first sample in the capture, per run (the last value repeats).
    std::vector<std::int64_t> latency{2400};
    // Continuous source: the value of a channel at an absolute capture index.
    std::function<double(std::size_t channel, std::uint64_t index)> source;
    double noise_rms = 0.0;
    std::uint64_t noise_seed = 7;
    // Capture stops growing after this many samples (a stalled device).
    std::optional<std::uint64_t> stall_after;

    std::optional<std::string> capture_start_error;
    std::optional<std::string> generator_start_error;
    std::size_t generator_fail_on_run = 0;  // with an error: fail from this start on
    bool poison_capture = false;
    bool poison_generator = false;

    std::vector<std::string> calls;
    std::size_t generator_starts = 0;
    std::vector<SignalType> played;
    std::shared_ptr<SweepSequenceState> sequence;
    std::vector<std::uint64_t> sequence_lengths;
    std::vector<double> sequence_f1, sequence_f2;
    bool capture_running = false;
    bool generator_running = false;
};

// The sweep the generator plays for `output_length` output samples, as the
// same continuous sweep sampled at the capture rate.
inline std::vector<double> capture_rate_sweep(const FakeWorld& w, std::uint64_t output_length, double f1, double f2) {
    const auto length = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(output_length) * w.capture_rate / static_cast<double>(w.output_rate)));
    LogSweepGen gen(length, f1, f2, w.capture_rate);
    return render(gen, length);
}

class FakeCapture : public CaptureOps {
public:
    FakeCapture(FakeWorld& w, FakeClock& c) : w_(w), clock_(c) {}

    HostStatus start(const std::optional<std::string>& device) override {
        w_.calls.push_back("capture.start");
        if (w_.capture_start_error) return HostStatus::fail(*w_.capture_start_error);
        w_.capture_running = true;
        return host_ok();
    }
    void set_fft_enabled(bool on) override { w_.calls.push_back(on ? "capture.fft(on)" : "capture.fft(off)"); }
    void set_capture_mode(bool on) override {
        w_.calls.push_back(on ? "capture.mode(on)" : "capture.mode(off)");
        if (on) {
            mode_on_ = clock_.now();
            frozen_.reset();
            discarded_ = 0;
            emissions_.clear();
            cache_.clear();
            cached_end_ = 0;
        } else if (mode_on_) {
            frozen_ = end_now();
        }
        mode_ = on;
    }
    std::uint32_t sample_rate() const override { return w_.capture_rate; }

    std::vector<double> captured_samples() const override {
        auto [s, e] = captured_range();
        return mono_range(s, e);
    }
    std::vector<double> captured_channel(std::size_t c) const override {
        auto [s, e] = captured_range();
        return channel_range(c, s, e);
    }
    std::pair<std::uint64_t, std::uint64_t> captured_range() const override {
        if (!mode_on_) return {0, 0};
        return {discarded_, std::max(discarded_, end_now())};
    }
    void discard_before(std::uint64_t index) override {
        auto [s, e] = captured_range();
        if (index > s) discarded_ = std::min(index, e);
    }
    std::vector<double> mono_range(std::uint64_t from, std::uint64_t to) const override {
        if (w_.channels == 1) return channel_range(0, from, to);
        auto a = channel_range(0, from, to);
        auto b = channel_range(1, from, to);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = (a[i] + b[i]) / 2.0;
        return a;
    }
    std::vector<double> channel_range(std::size_t c, std::uint64_t from, std::uint64_t to) const override {
        auto [s, e] = captured_range();
        from = std::max(from, s);
        to = std::min(to, e);
        if (c >= w_.channels || from >= to) return {};
        std::vector<double> out(to - from, 0.0);
        for (std::uint64_t i = from; i < to; ++i) out[i - from] = value(c, i);
        return out;
    }
    void stop() override {
        w_.calls.push_back("capture.stop");
        w_.capture_running = false;
        if (mode_on_ && !frozen_) frozen_ = end_now();
    }

    // The generator places a played signal (per channel, already through the
    // systems) at the capture position that corresponds to "now" + latency.
    void place(const Channels& data, std::int64_t latency) {
        if (!mode_on_) return;
        const auto at = static_cast<std::int64_t>(elapsed_samples()) + latency;
        emissions_.push_back({at, data});
        cache_.clear();
        cached_end_ = 0;
    }
    std::uint64_t position_now() const { return elapsed_samples(); }

private:
    struct Emission {
        std::int64_t start;
        Channels data;
    };

    std::uint64_t elapsed_samples() const {
        if (!mode_on_) return 0;
        const double s = std::chrono::duration<double>(clock_.now() - *mode_on_).count();
        return static_cast<std::uint64_t>(std::floor(s * w_.capture_rate));
    }
    std::uint64_t end_now() const {
        if (frozen_) return *frozen_;
        std::uint64_t e = elapsed_samples();
        if (w_.stall_after) e = std::min(e, *w_.stall_after);
        return e;
    }
    double value(std::size_t c, std::uint64_t i) const {
        double v = 0.0;
        if (w_.source) v += w_.source(c, i);
        for (const auto& em : emissions_) {
            const auto k = static_cast<std::int64_t>(i) - em.start;
            if (k >= 0 && c < em.data.size() && k < static_cast<std::int64_t>(em.data[c].size()))
                v += em.data[c][static_cast<std::size_t>(k)];
        }
        if (w_.noise_rms > 0.0) v += w_.noise_rms * gaussian(w_.noise_seed, c, i);
        return v;
    }

    FakeWorld& w_;
    FakeClock& clock_;
    std::optional<MeasurementClock::time_point> mode_on_;
    std::optional<std::uint64_t> frozen_;
    std::uint64_t discarded_ = 0;
    bool mode_ = false;
    std::vector<Emission> emissions_;
    mutable std::vector<double> cache_;
    mutable std::uint64_t cached_end_ = 0;
};

class FakeGenerator : public GeneratorOps {
public:
    FakeGenerator(FakeWorld& w, FakeCapture& c) : w_(w), capture_(c) {}

    HostResult<std::uint32_t> start(const std::optional<std::string>& device, const SignalType& signal,
                                    double level_dbfs) override {
        w_.calls.push_back("gen.start");
        const std::size_t run = w_.generator_starts++;
        if (w_.generator_start_error && run >= w_.generator_fail_on_run)
            return HostResult<std::uint32_t>::fail(*w_.generator_start_error);
        w_.played.push_back(signal);
        w_.generator_running = true;
        if (signal.kind == SignalType::Kind::LogSweep) {
            auto x = capture_rate_sweep(w_, sweep_length_at(signal.length_samples, w_.output_rate), signal.start_freq,
                                        signal.end_freq);
            const double amp = std::pow(10.0, level_dbfs / 20.0);
            for (double& v : x) v *= amp;
            Channels data(w_.channels);
            for (auto& [ch, sys] : w_.systems)
                if (ch < w_.channels) data[ch] = sys.apply(x);
            const auto lat = w_.latency.empty() ? 0 : w_.latency[std::min(run, w_.latency.size() - 1)];
            capture_.place(data, lat);
        }
        return w_.output_rate;
    }
    HostResult<std::uint32_t> start_sequence(const std::optional<std::string>& device, std::vector<double> starts,
                                             std::vector<double> ends, std::vector<std::uint64_t> lengths,
                                             std::shared_ptr<SweepSequenceState> state, double level) override {
        w_.calls.push_back("gen.start_sequence");
        if (w_.generator_start_error) return HostResult<std::uint32_t>::fail(*w_.generator_start_error);
        w_.sequence = std::move(state);
        w_.sequence_f1 = std::move(starts);
        w_.sequence_f2 = std::move(ends);
        w_.sequence_lengths = std::move(lengths);
        w_.generator_running = true;
        return w_.output_rate;
    }
    void stop() override {
        w_.calls.push_back("gen.stop");
        w_.generator_running = false;
    }

private:
    FakeWorld& w_;
    FakeCapture& capture_;
};

class FakePorts : public MeasurementPorts {
public:
    explicit FakePorts(FakeWorld& w) : world(w), capture_ops(w, clock_), generator_ops(w, capture_ops) {}

    void with_capture(const std::function<void(CaptureOps&)>& fn) override {
        std::lock_guard lock(capture_mutex_);
        if (world.poison_capture) throw CommandError("poisoned lock: another task failed inside");
        fn(capture_ops);
    }
    void with_generator(const std::function<void(GeneratorOps&)>& fn) override {
        std::lock_guard lock(generator_mutex_);
        if (world.poison_generator) throw CommandError("poisoned lock: another task failed inside");
        fn(generator_ops);
    }
    void try_with_capture(const std::function<void(CaptureOps&)>& fn) override {
        if (world.poison_capture) return;
        with_capture(fn);
    }
    void try_with_generator(const std::function<void(GeneratorOps&)>& fn) override {
        if (world.poison_generator) return;
        with_generator(fn);
    }
    MeasurementClock& clock() override { return clock_; }
    FakeClock& fake_clock() { return clock_; }

    FakeWorld& world;
    FakeClock clock_;
    FakeCapture capture_ops;
    FakeGenerator generator_ops;

private:
    std::mutex capture_mutex_;
    std::mutex generator_mutex_;
};

}  // namespace zuno::sweep_engine::testing

namespace zuno::sweep_engine::testing {

// Plays a sweep sequence the way the generator does: it takes the go flag,
// records the segment's output position, places the sweep (through that
// segment's delay and gain) into the capture, and counts the segment done
// after its sweep and half a second of silence. Driven by the fake clock.
class SequencePlayer {
public:
    struct Segment {
        std::size_t delay = 0;
        double gain = 1.0;
    };

    SequencePlayer(FakePorts& ports, std::vector<Segment> segments) : ports_(ports), segments_(std::move(segments)) {
        ports_.fake_clock().on_sleep = [this] { tick(); };
    }
    // Hook for the test after each tick (continue flags, cancellation).
    std::function<void()> after_tick;
    bool stall = false;         // never finish a segment
    bool double_start = false;  // record one start too many

private:
    void tick() {
        auto& w = ports_.world;
        if (w.sequence && w.generator_running) {
            if (!started_) {
                started_ = ports_.clock().now();
            }
            const double t = std::chrono::duration<double>(ports_.clock().now() - *started_).count();
            const auto pos = static_cast<std::uint64_t>(std::floor(t * w.output_rate));
            if (!in_segment_) {
                if (w.sequence->go.exchange(false)) {
                    in_segment_ = true;
                    seg_start_ = pos;
                    {
                        std::lock_guard lock(w.sequence->starts_mutex);
                        w.sequence->segment_starts.push_back(pos);
                        if (double_start) w.sequence->segment_starts.push_back(pos);
                    }
                    w.sequence->playing.store(true);
                    place_segment(index_);
                }
            } else if (!stall) {
                const std::uint64_t len = w.sequence_lengths[std::min(index_, w.sequence_lengths.size() - 1)];
                if (pos >= seg_start_ + len + w.output_rate / 2) {
                    in_segment_ = false;
                    ++index_;
                    w.sequence->playing.store(false);
                    w.sequence->segments_done.store(index_);
                }
            }
        }
        if (after_tick) after_tick();
    }

    void place_segment(std::size_t i) {
        auto& w = ports_.world;
        const auto x = capture_rate_sweep(w, w.sequence_lengths[i], w.sequence_f1[i], w.sequence_f2[i]);
        const Segment seg = i < segments_.size() ? segments_[i] : Segment{};
        Channels data(w.channels);
        data[0] = delay_system(seg.delay, seg.gain).apply(x);
        if (w.channels > 1) data[1] = x;  // the loopback: the dry signal
        ports_.capture_ops.place(data, w.latency.empty() ? 0 : w.latency[0]);
    }

    FakePorts& ports_;
    std::vector<Segment> segments_;
    std::optional<MeasurementClock::time_point> started_;
    bool in_segment_ = false;
    std::uint64_t seg_start_ = 0;
    std::size_t index_ = 0;
};

}  // namespace zuno::sweep_engine::testing

#include "measurement/analysis/sweep_engine_marker.h"

namespace zuno::sweep_engine::testing {

// A head unit playing the 23 s sweep program into the capture: program
// sample j = (i − start) · (1 + ppm·10⁻⁶) at capture index i, each cycle
// through its own speaker (delay, gain), markers masked or drowned on
// request. Install with `world.source = unit.source()`.
class FakeHeadUnit {
public:
    struct Cycle {
        std::size_t delay = 0;
        double gain = 1.0;
        bool mask_marker = false;
        double marker_interference = 0.0;  // a 3 kHz burst inside the marker's bursts
        bool silent = false;
        double sweep_gain = 1.0;  // the sweep alone (a speaker that barely plays the band)
    };

    explicit FakeHeadUnit(std::uint32_t sample_rate = 48000)
        : sr_(sample_rate),
          cycle_(render_oem_program_cycle(sample_rate)),
          marker_len_(render_oem_marker(sample_rate, oem_marker_tones(), 0.05).size()) {}

    std::int64_t start = 0;  // capture index of program sample 0
    double ppm = 0.0;
    std::vector<Cycle> cycles;  // the last repeats
    std::vector<std::size_t> channels{0, 1};

    std::function<double(std::size_t, std::uint64_t)> source() {
        return [this](std::size_t ch, std::uint64_t i) { return value(ch, i); };
    }
    std::size_t cycle_length() const { return cycle_.size(); }

    double value(std::size_t ch, std::uint64_t i) const {
        if (std::find(channels.begin(), channels.end(), ch) == channels.end()) return 0.0;
        const double j = (static_cast<double>(i) - static_cast<double>(start)) * (1.0 + ppm * 1e-6);
        if (j < 0.0) return 0.0;
        const double len = static_cast<double>(cycle_.size());
        const auto k = static_cast<std::size_t>(std::floor(j / len));
        if (k >= OemSweepProgram::kProgramCycles) return 0.0;
        const Cycle c = cycles.empty() ? Cycle{} : cycles[std::min(k, cycles.size() - 1)];
        if (c.silent) return 0.0;
        const double within = j - static_cast<double>(k) * len - static_cast<double>(c.delay);
        if (within < 0.0) return 0.0;
        const auto a = static_cast<std::size_t>(std::floor(within));
        if (a + 1 >= cycle_.size()) return 0.0;
        const double frac = within - static_cast<double>(a);
        const bool in_marker = a < marker_len_;
        double v = (1.0 - frac) * cycle_[a] + frac * cycle_[a + 1];
        if (in_marker && c.mask_marker) v = 0.0;
        if (!in_marker) v *= c.sweep_gain;
        if (in_marker && c.marker_interference > 0.0 && cycle_[a] != 0.0f)
            v += c.marker_interference * std::sin(2.0 * M_PI * 3000.0 * within / sr_);
        return c.gain * v;
    }

private:
    std::uint32_t sr_;
    std::vector<float> cycle_;
    std::size_t marker_len_;
};

}  // namespace zuno::sweep_engine::testing
