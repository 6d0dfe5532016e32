/*
 * Tracks which windows hold the capture and which want the spectrum, and adjusts the capture
 * engine when a window goes away or a measurement ends. Both paths settle what the window sets say
 * first and take the manager's lock afterwards, so no two locks nest.
 */
#include "audio/state.h"

#include "shell/logging.h"

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> command_log() { return logging::get("app_lib::audio_commands"); }

// The same label with another instance is a different window.
AudioState::WindowKey key_of(const WindowRef& w) { return {w.label, w.instance}; }

}  // namespace

// host_ is declared before manager_, so it is read from the argument before the move empties it.
// Swapping the two members in the class would break this.
AudioState::AudioState(AudioManager manager) : host_(manager.host()), manager_(std::move(manager)) {}

void AudioState::add_owner(const WindowRef& window) {
    owners_.with([&](std::set<WindowKey>& s) { s.insert(key_of(window)); });
}

// Erasing and testing share one lock, so of two windows closing together the later one sees the
// empty set.
bool AudioState::remove_owner(const WindowRef& window) {
    return owners_.with([&](std::set<WindowKey>& s) {
        s.erase(key_of(window));
        return s.empty();
    });
}

bool AudioState::set_fft_interest(const WindowRef& window, bool enabled) {
    return fft_interest_.with([&](std::set<WindowKey>& s) {
        if (enabled) {
            s.insert(key_of(window));
        } else {
            s.erase(key_of(window));
        }
        return !s.empty();
    });
}

bool AudioState::fft_wanted() const {
    return fft_interest_.with([](const std::set<WindowKey>& s) { return !s.empty(); });
}

bool AudioState::has_owners() const {
    return owners_.with([](const std::set<WindowKey>& s) { return !s.empty(); });
}

void AudioState::release_owner(const WindowRef& window) {
    // Stays empty when the interest set could not be updated; the spectrum switch is then left as
    // it is.
    std::optional<bool> any;
    try {
        any = set_fft_interest(window, false);
    } catch (const std::exception&) {}
    bool last = false;
    try {
        last = remove_owner(window);
    } catch (const std::exception&) {}
    try {
        manager_.with([&](AudioManager& m) {
            if (any) (void)m.set_fft_enabled(*any);
            if (last && m.active()) {
                // The stream is left running here and end_measurement stops it later if there is
                // still no owner.
                if (measurement_running()) {
                    command_log()->info("[CMD] audio capture kept for the running measurement after {} closed",
                                        window.label);
                    return;
                }
                command_log()->info("[CMD] audio capture stopped — last interested window {} closed", window.label);
                m.stop();
            }
        });
    } catch (const std::exception&) {
        // An unusable manager lock is skipped during release.
    }
}

// The hold keeps a plain pointer to this object and must not outlive it.
AudioState::MeasurementHold AudioState::hold_for_measurement() {
    measurements_.fetch_add(1);
    return MeasurementHold(this);
}

void AudioState::end_measurement() {
    // fetch_sub returns the count before the decrement: with two holds the first release sees 2
    // and leaves, the second sees 1 and continues.
    if (measurements_.fetch_sub(1) > 1) return;
    // The measurement may have switched the spectrum off, and may have left a
    // stream running that no window owns any more.
    bool any = false;
    bool owned = true;
    try {
        any = fft_wanted();
        owned = has_owners();
    } catch (const std::exception&) {
        return;
    }
    try {
        manager_.with([&](AudioManager& m) {
            (void)m.set_fft_enabled(any);
            if (!owned && m.active()) {
                command_log()->info("[CMD] audio capture stopped — no window holds it after the measurement");
                m.stop();
            }
        });
    } catch (const std::exception&) {}
}

}  // namespace zuno
