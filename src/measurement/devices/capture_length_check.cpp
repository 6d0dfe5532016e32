/*
 * Wraps the capture and generator of an inner host so that a sweep recording that came out too
 * short fails with a clear message instead of being analysed. The generator wrapper notes each log
 * sweep it starts in played_, and the capture wrapper compares the samples it reads with that note
 * through capture_shortfall. Both wrappers share played_ under mutex_, so the sweep must be
 * started through this class before the capture is read. Other calls are passed on unchanged.
 */
#include "measurement/devices/capture_length_check.h"

#include "measurement/analysis/sweep_engine_dsp.h"

#include <fmt/format.h>

#include <cmath>

namespace zuno::sweep_engine {

namespace {

using Played = CaptureLengthCheck::Played;

// Only the two calls that return a whole capture are checked. The range reads pass straight
// through, since a range is expected to hold just part of a recording.
class CheckedCapture : public CaptureOps {
public:
    CheckedCapture(CaptureOps& inner, std::mutex& mutex, std::optional<Played>& played)
        : inner_(inner), mutex_(mutex), played_(played) {}

    HostStatus start(const std::optional<std::string>& device) override { return inner_.start(device); }
    void set_fft_enabled(bool on) override { inner_.set_fft_enabled(on); }
    void set_capture_mode(bool on) override { inner_.set_capture_mode(on); }
    std::uint32_t sample_rate() const override { return inner_.sample_rate(); }
    std::vector<double> captured_samples() const override { return checked(inner_.captured_samples()); }
    std::vector<double> captured_channel(std::size_t channel) const override {
        return checked(inner_.captured_channel(channel));
    }
    std::pair<std::uint64_t, std::uint64_t> captured_range() const override { return inner_.captured_range(); }
    void discard_before(std::uint64_t index) override { inner_.discard_before(index); }
    std::vector<double> mono_range(std::uint64_t from, std::uint64_t to) const override {
        return inner_.mono_range(from, to);
    }
    std::vector<double> channel_range(std::size_t channel, std::uint64_t from, std::uint64_t to) const override {
        return inner_.channel_range(channel, from, to);
    }
    void stop() override { inner_.stop(); }

private:
    // Takes the samples by value and hands them back untouched when they suffice; otherwise it
    // throws SweepError, so the caller never sees the short recording.
    std::vector<double> checked(std::vector<double> samples) const {
        // The note is copied under the lock and used after it is released, so the mutex is not
        // held while inner_ is asked for its sample rate or while an error is thrown.
        std::optional<Played> played;
        {
            std::lock_guard lock(mutex_);
            played = played_;
        }
        // An empty capture is the engine's own, clearer error.
        if (played && !samples.empty()) {
            if (auto error = capture_shortfall(samples.size(), played->sweep_length, played->output_rate,
                                               inner_.sample_rate())) {
                throw SweepError(*error);
            }
        }
        return samples;
    }

    CaptureOps& inner_;
    std::mutex& mutex_;
    std::optional<Played>& played_;
};

// Keeps the note on the latest start. stop leaves it in place, so a capture read after playback
// has ended is still checked.
class RecordingGenerator : public GeneratorOps {
public:
    RecordingGenerator(GeneratorOps& inner, std::mutex& mutex, std::optional<Played>& played)
        : inner_(inner), mutex_(mutex), played_(played) {}

    HostResult<std::uint32_t> start(const std::optional<std::string>& device, const SignalType& signal,
                                    double level_dbfs) override {
        // The rate is known only once the generator has started, so the note is written
        // afterwards. The lock is taken after the call too, which keeps a slow device start from
        // blocking a reader of the note.
        auto rate = inner_.start(device, signal, level_dbfs);
        std::lock_guard lock(mutex_);
        if (rate && signal.kind == SignalType::Kind::LogSweep) {
            played_ = Played{signal.length_samples, rate.value()};
        } else {
            // A failed start or another kind of signal clears the note; otherwise the next capture
            // would be measured against an older sweep.
            played_.reset();
        }
        return rate;
    }
    HostResult<std::uint32_t> start_sequence(const std::optional<std::string>& device, std::vector<double> start_freqs,
                                             std::vector<double> end_freqs, std::vector<std::uint64_t> lengths,
                                             std::shared_ptr<SweepSequenceState> state, double level_dbfs) override {
        {
            // Sequences read their capture in ranges, segment by segment.
            std::lock_guard lock(mutex_);
            // Cleared before the sequence starts, in a scope of its own so that the lock is
            // released before the inner call.
            played_.reset();
        }
        return inner_.start_sequence(device, std::move(start_freqs), std::move(end_freqs), std::move(lengths),
                                     std::move(state), level_dbfs);
    }
    void stop() override { inner_.stop(); }

private:
    GeneratorOps& inner_;
    std::mutex& mutex_;
    std::optional<Played>& played_;
};

}  // namespace

std::optional<std::string> capture_shortfall(std::uint64_t captured, std::uint64_t sweep_length,
                                             std::uint32_t output_rate, std::uint32_t capture_rate) {
    // With either rate unknown there is nothing to compare, so the capture is accepted.
    if (output_rate == 0 || capture_rate == 0) return std::nullopt;
    const double played_seconds = static_cast<double>(sweep_length) / 48000.0;
    const double needed_seconds = played_seconds + kSweepTailSeconds;
    // The demand is expressed at the capture rate, the rate at which the recorded samples were
    // counted. It is rounded up, and a capture of exactly that length passes.
    const auto needed = static_cast<std::uint64_t>(std::ceil(needed_seconds * capture_rate));
    if (captured >= needed) return std::nullopt;
    return fmt::format(
        "Capture too short for the sweep: {} samples recorded, but the {}-sample sweep and its tail need {} at {} Hz "
        "(was the capture restarted by another measurement?)",
        captured, sweep_length, needed, capture_rate);
}

// The wrapper lives on the stack for the duration of the callback, so fn must not keep a reference
// to it. The note lives outside the wrapper and thus carries over from a generator call to a later
// capture call.
void CaptureLengthCheck::with_capture(const std::function<void(CaptureOps&)>& fn) {
    inner_.with_capture([&](CaptureOps& c) {
        CheckedCapture checked(c, mutex_, played_);
        fn(checked);
    });
}

void CaptureLengthCheck::with_generator(const std::function<void(GeneratorOps&)>& fn) {
    inner_.with_generator([&](GeneratorOps& g) {
        RecordingGenerator recording(g, mutex_, played_);
        fn(recording);
    });
}

// Whether fn runs at all is left to the inner host; when it does, the same check applies as in
// with_capture.
void CaptureLengthCheck::try_with_capture(const std::function<void(CaptureOps&)>& fn) {
    inner_.try_with_capture([&](CaptureOps& c) {
        CheckedCapture checked(c, mutex_, played_);
        fn(checked);
    });
}

// Starts made on this path must be noted as well, or a later capture would be compared with an
// outdated sweep.
void CaptureLengthCheck::try_with_generator(const std::function<void(GeneratorOps&)>& fn) {
    inner_.try_with_generator([&](GeneratorOps& g) {
        RecordingGenerator recording(g, mutex_, played_);
        fn(recording);
    });
}

}  // namespace zuno::sweep_engine
