/*
 * Bridges measurement runs to the real capture manager, signal generator and clock. A with_ call
 * enters the guard of one device, wraps the device in a forwarding adapter on the stack and hands
 * that to the caller's function, so the adapter must not be kept once the function returns.
 * Results leave through whatever the function captures by reference. The try_ calls go through the
 * with_ calls but turn a missing device, a poisoned guard or a CommandError into doing nothing.
 */
#include "measurement/devices/sweep_engine_ports.h"

#include "audio/manager.h"
#include "base/command_error.h"
#include "base/guarded.h"
#include "signal/generator.h"

#include <thread>

namespace zuno::sweep_engine {

namespace {

// Steady time does not jump when the wall clock is set, so deadlines computed from now() stay
// valid.
class SteadyClock : public MeasurementClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

// Holds a bare reference to the manager, to be used only while the guard that supplied it is held.
class ManagerOps : public CaptureOps {
public:
    explicit ManagerOps(AudioManager& m) : m_(m) {}
    HostStatus start(const std::optional<std::string>& device) override { return m_.start(device); }
    void set_fft_enabled(bool on) override { m_.set_fft_enabled(on); }
    void set_capture_mode(bool on) override { m_.set_capture_mode(on); }
    std::uint32_t sample_rate() const override { return m_.sample_rate(); }
    std::vector<double> captured_samples() const override { return m_.get_captured_samples(); }
    std::vector<double> captured_channel(std::size_t c) const override { return m_.get_captured_channel(c); }
    std::pair<std::uint64_t, std::uint64_t> captured_range() const override { return m_.captured_sample_range(); }
    void discard_before(std::uint64_t index) override { m_.discard_captured_before(index); }
    std::vector<double> mono_range(std::uint64_t from, std::uint64_t to) const override {
        return m_.get_captured_mono_range(from, to);
    }
    std::vector<double> channel_range(std::size_t c, std::uint64_t from, std::uint64_t to) const override {
        return m_.get_captured_channel_range(c, from, to);
    }
    void stop() override { m_.stop(); }

private:
    AudioManager& m_;
};

class GenOps : public GeneratorOps {
public:
    explicit GenOps(SignalGenerator& g) : g_(g) {}
    HostResult<std::uint32_t> start(const std::optional<std::string>& device, const SignalType& signal,
                                    double level) override {
        return g_.start(device, signal, level);
    }
    HostResult<std::uint32_t> start_sequence(const std::optional<std::string>& device, std::vector<double> starts,
                                             std::vector<double> ends, std::vector<std::uint64_t> lengths,
                                             std::shared_ptr<SweepSequenceState> state, double level) override {
        return g_.start_sequence(device, std::move(starts), std::move(ends), std::move(lengths), std::move(state),
                                 level);
    }
    void stop() override { g_.stop(); }

private:
    SignalGenerator& g_;
};

class LockedPorts : public MeasurementPorts {
public:
    LockedPorts(Guarded<AudioManager>* capture, Guarded<SignalGenerator>* generator, MeasurementClock& clock)
        : capture_(capture), generator_(generator), clock_(clock) {}

    void with_capture(const std::function<void(CaptureOps&)>& fn) override {
        // A run that was given no capture device fails here with an error instead of dereferencing
        // null.
        if (!capture_) throw CommandError("no capture manager");
        capture_->with([&](AudioManager& m) {
            ManagerOps ops(m);
            fn(ops);
        });
    }
    void with_generator(const std::function<void(GeneratorOps&)>& fn) override {
        if (!generator_) throw CommandError("no signal generator");
        generator_->with([&](SignalGenerator& g) {
            GenOps ops(g);
            fn(ops);
        });
    }
    void try_with_capture(const std::function<void(CaptureOps&)>& fn) override {
        // Null and poisoned are ruled out first; the catch below still covers a guard that becomes
        // poisoned between this check and the lock.
        if (!capture_ || capture_->poisoned()) return;
        try {
            with_capture(fn);
        } catch (const CommandError&) {}
    }
    void try_with_generator(const std::function<void(GeneratorOps&)>& fn) override {
        if (!generator_ || generator_->poisoned()) return;
        // A CommandError thrown by fn itself is swallowed here as well, while other exception
        // types still reach the caller.
        try {
            with_generator(fn);
        } catch (const CommandError&) {}
    }
    MeasurementClock& clock() override { return clock_; }

private:
    Guarded<AudioManager>* capture_;
    Guarded<SignalGenerator>* generator_;
    MeasurementClock& clock_;
};

}  // namespace

MeasurementClock& real_clock() {
    // Built on first use and kept for the rest of the program, so the returned reference stays
    // valid after this call.
    static SteadyClock clock;
    return clock;
}

std::unique_ptr<MeasurementPorts> locked_ports(Guarded<AudioManager>* capture, Guarded<SignalGenerator>* generator,
                                               MeasurementClock& clock) {
    // The ports keep the two raw pointers and the clock reference without owning them, so all
    // three must outlive the returned object.
    return std::make_unique<LockedPorts>(capture, generator, clock);
}

}  // namespace zuno::sweep_engine
