#pragma once

namespace zuno {

// Running assistant requests by request id.
class AiAgentState {
public:
    AiAgentState() = default;
};

}  // namespace zuno
