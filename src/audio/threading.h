#pragma once

// Small threading helpers shared by the audio engines: an unbounded message
// queue between a caller and a worker thread, and thread naming.

#include <pthread.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace zuno {

// Unbounded multi-producer queue. `close` ends it: sends fail afterwards and
// receivers see the remaining items, then "closed".
template <class T>
class MessageQueue {
public:
    enum class Wait { Item, Timeout, Closed };

    // False when the queue was closed.
    bool send(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            items_.push_back(std::move(item));
        }
        cv_.notify_one();
        return true;
    }

    // Blocks for the next item; nullopt once closed and drained.
    std::optional<T> recv() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !items_.empty() || closed_; });
        return pop_locked();
    }

    // Waits for the next item until the deadline.
    Wait recv_until(std::chrono::steady_clock::time_point deadline, T& out) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, deadline, [&] { return !items_.empty() || closed_; })) return Wait::Timeout;
        auto item = pop_locked();
        if (!item) return Wait::Closed;
        out = std::move(*item);
        return Wait::Item;
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cv_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    std::optional<T> pop_locked() {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<T> items_;
    bool closed_ = false;
};

// The sending end of a one-slot reply channel. Dropping it without a reply
// closes the channel, so the waiting side learns that no answer will come.
template <class T>
class ReplySlot {
public:
    explicit ReplySlot(std::shared_ptr<MessageQueue<T>> queue) : queue_(std::move(queue)) {}
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;
    ~ReplySlot() {
        if (queue_) queue_->close();
    }
    void send(T value) {
        if (!queue_) return;
        queue_->send(std::move(value));
        queue_->close();
        queue_.reset();
    }

private:
    std::shared_ptr<MessageQueue<T>> queue_;
};

// Visitor built from lambdas, for the message variants.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Starts an engine's worker thread; an engine without its thread cannot work,
// so failing to start one stops the process with `message`.
template <class Fn>
std::thread spawn_or_abort(Fn&& body, const std::shared_ptr<spdlog::logger>& log, const char* message) {
    try {
        return std::thread(std::forward<Fn>(body));
    } catch (const std::exception&) {
        log->critical("{}", message);
        std::abort();
    }
}

// Names the calling thread; Linux keeps at most 15 characters, so longer
// names are cut to their longest prefix that fits.
inline void set_current_thread_name(std::string_view name) {
    std::string shortened(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace zuno
