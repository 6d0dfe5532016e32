#pragma once

namespace zuno {

// Cancellation state of the time-of-flight measurement.
class TimeAlignState {
public:
    TimeAlignState() = default;
};

}  // namespace zuno
