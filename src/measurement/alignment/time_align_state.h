#pragma once

#include <atomic>

namespace zuno {

// The time-of-flight measurement's shared state: the cancel flag that
// `cancel_time_alignment` sets and the running measurement reads, and the
// mark that one measurement is running (a second is refused, since both
// would share the flag and the capture device).
class TimeAlignState {
public:
    TimeAlignState() = default;

    std::atomic<bool>& cancel_flag() { return cancel_; }
    bool cancelled() const { return cancel_.load(); }

    // Marks a measurement as running; false when one already is.
    bool try_begin() { return !busy_.exchange(true); }
    void end() { busy_.store(false); }
    bool busy() const { return busy_.load(); }

private:
    std::atomic<bool> cancel_{false};
    std::atomic<bool> busy_{false};
};

}  // namespace zuno
