#pragma once

#include "shell/runtime.h"

#include <functional>
#include <mutex>
#include <vector>

namespace zuno {

// Calls from the pages, handed to the runtime in batches: the first call of
// a batch wakes one runtime thread, which dispatches every call that arrived
// until it ran, in arrival order (so inline commands keep their call order).
// A burst of calls costs the windowing thread one hand-over, not one each;
// the work a dispatch starts continues on the thread that dispatched it (see
// Runtime::post_dispatch), so a single call wakes one runtime thread in all.
class CallQueue {
public:
    explicit CallQueue(Runtime& runtime) : runtime_(runtime) {}
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    void push(std::function<void()> dispatch);

private:
    void drain();

    Runtime& runtime_;
    std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
};

}  // namespace zuno
