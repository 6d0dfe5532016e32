#pragma once

// What a measurement run uses of the capture manager and the signal
// generator, each reached under its own lock for short steps, and the clock
// that paces its waits. Production wraps the locked AudioManager and
// SignalGenerator; tests substitute scripted devices and a fake clock.

#include "audio/host.h"
#include "signal/sample_generators.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zuno {

class AudioManager;
class SignalGenerator;
template <class T>
class Guarded;

namespace sweep_engine {

// The capture manager as seen under its lock.
class CaptureOps {
public:
    virtual ~CaptureOps() = default;
    virtual HostStatus start(const std::optional<std::string>& device) = 0;
    virtual void set_fft_enabled(bool on) = 0;
    virtual void set_capture_mode(bool on) = 0;
    virtual std::uint32_t sample_rate() const = 0;
    virtual std::vector<double> captured_samples() const = 0;
    virtual std::vector<double> captured_channel(std::size_t channel) const = 0;
    virtual std::pair<std::uint64_t, std::uint64_t> captured_range() const = 0;
    virtual void discard_before(std::uint64_t index) = 0;
    virtual std::vector<double> mono_range(std::uint64_t from, std::uint64_t to) const = 0;
    virtual std::vector<double> channel_range(std::size_t channel, std::uint64_t from, std::uint64_t to) const = 0;
    virtual void stop() = 0;
};

// The signal generator as seen under its lock.
class GeneratorOps {
public:
    virtual ~GeneratorOps() = default;
    virtual HostResult<std::uint32_t> start(const std::optional<std::string>& device, const SignalType& signal,
                                            double level_dbfs) = 0;
    virtual HostResult<std::uint32_t> start_sequence(const std::optional<std::string>& device,
                                                     std::vector<double> start_freqs, std::vector<double> end_freqs,
                                                     std::vector<std::uint64_t> lengths,
                                                     std::shared_ptr<SweepSequenceState> state, double level_dbfs) = 0;
    // Clears the active flag and sends the stop command without waiting.
    virtual void stop() = 0;
};

class MeasurementClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~MeasurementClock() = default;
    virtual time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};
// The steady clock and real sleeps.
MeasurementClock& real_clock();

class MeasurementPorts {
public:
    virtual ~MeasurementPorts() = default;
    // Run fn with the device locked; a lock left broken by an earlier holder
    // throws the poisoned-lock error (a CommandError).
    virtual void with_capture(const std::function<void(CaptureOps&)>& fn) = 0;
    virtual void with_generator(const std::function<void(GeneratorOps&)>& fn) = 0;
    // The same, skipped silently when the lock is broken (clean-up paths).
    virtual void try_with_capture(const std::function<void(CaptureOps&)>& fn) = 0;
    virtual void try_with_generator(const std::function<void(GeneratorOps&)>& fn) = 0;
    virtual MeasurementClock& clock() = 0;

    // Typed helpers returning what fn returns.
    template <class Fn>
    auto capture(Fn&& fn) {
        using R = decltype(fn(std::declval<CaptureOps&>()));
        if constexpr (std::is_void_v<R>) {
            with_capture([&](CaptureOps& c) { fn(c); });
        } else {
            std::optional<R> out;
            with_capture([&](CaptureOps& c) { out.emplace(fn(c)); });
            return std::move(*out);
        }
    }
    template <class Fn>
    auto generator(Fn&& fn) {
        using R = decltype(fn(std::declval<GeneratorOps&>()));
        if constexpr (std::is_void_v<R>) {
            with_generator([&](GeneratorOps& g) { fn(g); });
        } else {
            std::optional<R> out;
            with_generator([&](GeneratorOps& g) { out.emplace(fn(g)); });
            return std::move(*out);
        }
    }
};

// Ports over the application's locked capture manager and generator (either
// may be absent for runs that need only one of them).
std::unique_ptr<MeasurementPorts> locked_ports(Guarded<AudioManager>* capture, Guarded<SignalGenerator>* generator,
                                               MeasurementClock& clock = real_clock());

}  // namespace sweep_engine
}  // namespace zuno
