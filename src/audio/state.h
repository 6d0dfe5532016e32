#pragma once

#include "audio/manager.h"
#include "base/guarded.h"
#include "shell/app_handle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace zuno {

// Arbitrates the one input stream of the process between windows: which
// windows started capture (owners) and which want the live spectrum. Each of
// the three parts has its own lock, and no two are held at once.
//
// Measurements use the capture engine without being owners; while one runs,
// no window's stop or release stops the capture under it, and when it ends
// the spectrum switch is set back to what the windows want.
class AudioState {
public:
    // A window as owner: its label and instance.
    using WindowKey = std::pair<std::string, std::uint64_t>;

    explicit AudioState(AudioManager manager);

    Guarded<AudioManager>& manager() { return manager_; }
    // The audio platform, for listing devices without the manager's lock.
    const std::shared_ptr<AudioHost>& host() const { return host_; }

    void add_owner(const WindowRef& window);
    // Removes the window; true when no owner is left (also when it was none).
    bool remove_owner(const WindowRef& window);
    // Records the window's interest; true while any window is interested.
    bool set_fft_interest(const WindowRef& window, bool enabled);
    bool fft_wanted() const;
    bool has_owners() const;

    // Release of a destroyed window (errors of unusable locks are skipped).
    void release_owner(const WindowRef& window);

    // Marks a running measurement for as long as the hold lives.
    class MeasurementHold {
    public:
        MeasurementHold() = default;
        explicit MeasurementHold(AudioState* state) : state_(state) {}
        MeasurementHold(MeasurementHold&& o) noexcept : state_(std::exchange(o.state_, nullptr)) {}
        MeasurementHold& operator=(MeasurementHold&& o) noexcept {
            if (this != &o) {
                reset();
                state_ = std::exchange(o.state_, nullptr);
            }
            return *this;
        }
        ~MeasurementHold() { reset(); }
        void reset() {
            if (auto* s = std::exchange(state_, nullptr)) s->end_measurement();
        }

    private:
        AudioState* state_ = nullptr;
    };
    MeasurementHold hold_for_measurement();
    bool measurement_running() const { return measurements_.load() > 0; }

private:
    void end_measurement();

    Guarded<std::set<WindowKey>> owners_;
    Guarded<std::set<WindowKey>> fft_interest_;
    std::shared_ptr<AudioHost> host_;
    Guarded<AudioManager> manager_;
    std::atomic<int> measurements_{0};
};

// Creates the audio state on the PulseAudio host and starts the capture thread.
std::shared_ptr<AudioState> create_audio_state(AppHandle& app);

}  // namespace zuno
