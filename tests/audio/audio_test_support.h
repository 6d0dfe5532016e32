/*
 * Command calls block until the answer or a time limit, so a test can check the result on its next
 * line, while effects that arrive later are polled. Signals depend only on the frame number, so a
 * running index continues them across blocks.
 */
#pragma once

// Helpers of the audio tests: calling commands through the registry, waiting
// for conditions, and known test signals.

#include "shell/command_registry.h"
#include "support/command_call.h"
#include "support/fake_app.h"

#include <chrono>
#include <cmath>
#include <future>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zuno::audio_test {

using CallResult = testing::CommandAnswer;

inline CallResult call(const CommandRegistry& registry, AppHandle& app, const std::string& name,
                       Json args = Json::object(), WindowRef caller = {"main", 1}) {
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.caller = std::move(caller);
    return testing::dispatch_and_wait(registry, app, c, std::chrono::seconds(20));
}

// The condition is tested before the clock, so one that already holds returns without sleeping,
// and one that turns true during the last sleep still counts.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// `frames` interleaved frames: channel c gets fn(c, frame).
template <class Fn>
std::vector<float> interleaved(std::size_t frames, std::size_t channels, Fn fn) {
    std::vector<float> out(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        // With 3 channels, frame 2 of channel 1 lands at index 2 * 3 + 1 = 7.
        for (std::size_t c = 0; c < channels; ++c) out[f * channels + c] = static_cast<float>(fn(c, f));
    }
    return out;
}

// At 1000 Hz and a rate of 48000 a period takes 48 samples, so n = 12 gives the positive peak.
inline double sine(double amplitude, double freq, double rate, std::size_t n) {
    return amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate);
}

}  // namespace zuno::audio_test
