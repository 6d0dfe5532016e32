#pragma once

#include "base/guarded.h"
#include "shell/app_handle.h"
#include "signal/generator.h"

#include <memory>

namespace zuno {

// The signal generator.
class SignalState {
public:
    explicit SignalState(SignalGenerator generator) : generator_(std::move(generator)) {}

    Guarded<SignalGenerator>& generator() { return generator_; }

private:
    Guarded<SignalGenerator> generator_;
};

// Creates the signal state on the PulseAudio host and starts the generator thread.
std::shared_ptr<SignalState> create_signal_state(AppHandle& app);

}  // namespace zuno
