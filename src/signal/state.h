#pragma once

#include "base/guarded.h"
#include "signal/generator.h"
#include "measurement/sweep_lifecycle.h"

#include <memory>

namespace zuno {

// The signal generator and the sweep lifecycle, with the engine that runs
// measurements and their threads.
class SignalState {
public:
    SignalState(SignalGenerator generator, std::shared_ptr<SweepEngine> engine, SweepTimings timings = {});
    // Cancels a running measurement and waits for its thread.
    ~SignalState();

    Guarded<SignalGenerator>& generator() { return generator_; }
    const std::shared_ptr<SweepLifecycle>& lifecycle() const { return lifecycle_; }
    SweepEngine& engine() { return *engine_; }
    MeasurementThreads& threads() { return threads_; }

private:
    Guarded<SignalGenerator> generator_;
    std::shared_ptr<SweepLifecycle> lifecycle_;
    std::shared_ptr<SweepEngine> engine_;
    MeasurementThreads threads_;
};

// Creates the signal state on the PulseAudio host: starts the generator thread
// and creates a fresh sweep lifecycle.
std::shared_ptr<SignalState> create_signal_state(AppHandle& app, std::shared_ptr<SweepEngine> engine);

}  // namespace zuno
