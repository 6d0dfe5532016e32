#pragma once

namespace zuno {

// The signal generator and the sweep lifecycle.
class SignalState {
public:
    SignalState() = default;
};

}  // namespace zuno
