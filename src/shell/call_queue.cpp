/*
 * Batches calls under a mutex: a push onto an empty list posts one drain, which swaps the list out
 * and runs it with the lock released.
 */
#include "shell/call_queue.h"

namespace zuno {

void CallQueue::push(std::function<void()> dispatch) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        wake = pending_.empty();
        pending_.push_back(std::move(dispatch));
    }
    if (wake) runtime_.post_dispatch([this] { drain(); });
}

void CallQueue::drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
    }
    for (auto& dispatch : batch) dispatch();
}

}  // namespace zuno
