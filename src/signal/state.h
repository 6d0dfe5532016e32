#pragma once

#include "base/guarded.h"
#include "shell/app_handle.h"
#include "signal/generator.h"

#include <memory>
#include <mutex>
#include <optional>

namespace zuno {

// The signal generator, and the window whose stand-alone signal plays (so
// that closing that window silences the outputs it left playing).
class SignalState {
public:
    explicit SignalState(SignalGenerator generator) : generator_(std::move(generator)) {}

    Guarded<SignalGenerator>& generator() { return generator_; }

    // The window instance that started the playing stand-alone signal.
    void set_owner(std::optional<WindowRef> owner) {
        std::lock_guard lock(owner_mutex_);
        owner_ = std::move(owner);
    }
    // Forgets the owner when it is `window`; true when it was.
    bool take_owner(const WindowRef& window) {
        std::lock_guard lock(owner_mutex_);
        if (!owner_ || !(*owner_ == window)) return false;
        owner_.reset();
        return true;
    }
    std::optional<WindowRef> owner() const {
        std::lock_guard lock(owner_mutex_);
        return owner_;
    }

private:
    Guarded<SignalGenerator> generator_;
    mutable std::mutex owner_mutex_;
    std::optional<WindowRef> owner_;
};

// Creates the signal state on the PulseAudio host and starts the generator thread.
std::shared_ptr<SignalState> create_signal_state(AppHandle& app);

}  // namespace zuno
