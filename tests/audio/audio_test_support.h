#pragma once

// Helpers of the audio tests: calling commands through the registry, waiting
// for conditions, and known test signals.

#include "shell/command_registry.h"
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

struct CallResult {
    std::optional<std::string> error;
    Json value;
    std::string text;  // the answer as sent, for records written in declared key order
};

inline CallResult call(const CommandRegistry& registry, AppHandle& app, const std::string& name,
                       Json args = Json::object(), WindowRef caller = {"main", 1}) {
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.caller = std::move(caller);
    auto done = std::make_shared<std::promise<CallResult>>();
    auto fut = done->get_future();
    const bool found = registry.dispatch(c, app, [done](CommandOutcome o) {
        CallResult r;
        r.error = o.error;
        if (auto* j = std::get_if<Json>(&o.value)) r.value = *j;
        if (auto* t = std::get_if<SerializedJson>(&o.value)) {
            r.text = t->text;
            r.value = Json::parse(t->text);
        }
        done->set_value(r);
    });
    if (!found) return {CommandRegistry::not_found_message(name), nullptr};
    if (fut.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {"no reply within 20 s", nullptr};
    return fut.get();
}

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
        for (std::size_t c = 0; c < channels; ++c) out[f * channels + c] = static_cast<float>(fn(c, f));
    }
    return out;
}

inline double sine(double amplitude, double freq, double rate, std::size_t n) {
    return amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate);
}

}  // namespace zuno::audio_test
