#pragma once

namespace zuno {

// The audio manager with its capture thread.
class AudioState {
public:
    AudioState() = default;
};

}  // namespace zuno
