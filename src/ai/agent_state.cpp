/*
 * Keeps the table of running agent turns and HTTP streams, and counts the worker threads that
 * serve them. One mutex guards both maps and the worker count. Turns are stopped by killing their
 * process, streams by setting a shared flag that their reader has to notice. Turn entries are
 * taken out before the kill, so the worker that later calls remove_turn learns that someone else
 * ended its turn.
 */
#include "ai/agent_state.h"

#include <thread>
#include <vector>

namespace zuno {

AiAgentState::AiAgentState(std::string default_mcp_url, ai::OriginPolicy origins, AiTimings timings)
    : default_mcp_url_(std::move(default_mcp_url)), origins_(std::move(origins)), timings_(timings) {}

AiAgentState::~AiAgentState() {
    std::unique_lock lock(mutex_);
    for (auto& [id, turn] : children_) turn.child->kill();
    children_.clear();
    for (auto& [id, stream] : http_cancels_) stream.cancel->store(true);
    http_cancels_.clear();
    // The workers end promptly once their process is killed or their stream cancelled.
    workers_done_.wait_for(lock, std::chrono::seconds(10), [this] { return workers_ == 0; });
}

void AiAgentState::add_turn(const std::string& id, Turn turn) {
    std::shared_ptr<ai::ChildProcess> replaced;
    {
        std::lock_guard lock(mutex_);
        auto& slot = children_[id];
        // For a new id the slot is empty and replaced stays null. Otherwise the old child is moved
        // out first and killed after the lock is released.
        replaced = std::move(slot.child);
        slot = std::move(turn);
    }
    if (replaced) replaced->kill();
}

bool AiAgentState::remove_turn(const std::string& id, const ai::ChildProcess* child) {
    std::lock_guard lock(mutex_);
    auto it = children_.find(id);
    // The pointer check protects a newer turn: if B replaced A under "r1", the late end of A finds
    // B's child here and must leave the entry alone.
    if (it == children_.end() || it->second.child.get() != child) return false;
    children_.erase(it);
    return true;
}

bool AiAgentState::cancel_turn(const std::string& id) {
    std::shared_ptr<ai::ChildProcess> child;
    {
        std::lock_guard lock(mutex_);
        auto it = children_.find(id);
        if (it == children_.end()) return false;
        child = std::move(it->second.child);
        children_.erase(it);
    }
    child->kill();
    return true;
}

void AiAgentState::add_stream(const std::string& id, Stream stream) {
    std::lock_guard lock(mutex_);
    http_cancels_[id] = std::move(stream);
}

void AiAgentState::remove_stream(const std::string& id, const std::shared_ptr<std::atomic<bool>>& flag) {
    std::lock_guard lock(mutex_);
    auto it = http_cancels_.find(id);
    if (it != http_cancels_.end() && it->second.cancel == flag) http_cancels_.erase(it);
}

bool AiAgentState::cancel_stream(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = http_cancels_.find(id);
    if (it == http_cancels_.end()) return false;
    // The entry stays registered, and counted by running_streams, until remove_stream is called
    // with the same flag.
    it->second.cancel->store(true);
    return true;
}

void AiAgentState::release_window(const WindowRef& window) {
    std::vector<std::shared_ptr<ai::ChildProcess>> killed;
    {
        std::lock_guard lock(mutex_);
        for (auto it = children_.begin(); it != children_.end();) {
            if (it->second.owner == window) {
                killed.push_back(std::move(it->second.child));
                it = children_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [id, stream] : http_cancels_) {
            if (stream.owner == window) stream.cancel->store(true);
        }
    }
    for (auto& child : killed) child->kill();
}

std::size_t AiAgentState::running_turns() const {
    std::lock_guard lock(mutex_);
    return children_.size();
}

std::size_t AiAgentState::running_streams() const {
    std::lock_guard lock(mutex_);
    return http_cancels_.size();
}

void AiAgentState::start_worker(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the thread exists; otherwise the destructor could see 0 while a worker is
        // about to start.
        ++workers_;
    }
    std::thread([this, fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {}
        // The notification is sent under the lock, so the destructor cannot wake and destroy
        // workers_done_ while notify_all is still using it.
        std::lock_guard lock(mutex_);
        --workers_;
        workers_done_.notify_all();
    }).detach();
}

}  // namespace zuno
