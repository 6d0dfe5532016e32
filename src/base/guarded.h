#pragma once

#include "base/command_error.h"

#include <mutex>
#include <utility>

namespace zuno {

// A value behind a mutex that becomes "poisoned" when a holder fails (throws)
// while it has the value: later users get the poisoned-lock error instead of
// a value that may be half-changed.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    // Runs fn(T&) under the lock and returns its result.
    template <class Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        if (poisoned_) throw CommandError(kPoisonedMessage);
        try {
            return std::forward<Fn>(fn)(value_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    template <class Fn>
    decltype(auto) with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        if (poisoned_) throw CommandError(kPoisonedMessage);
        return std::forward<Fn>(fn)(value_);
    }

    bool poisoned() const {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

    static constexpr const char* kPoisonedMessage = "poisoned lock: another task failed inside";

private:
    mutable std::mutex mutex_;
    T value_{};
    bool poisoned_ = false;
};

}  // namespace zuno
