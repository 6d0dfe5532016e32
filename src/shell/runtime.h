#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace zuno {

// The asynchronous runtime of the host: an io_context on a small thread pool
// carries task commands, link read loops and servers; one strand runs the
// inline commands one at a time in call order; a separate pool takes blocking
// work so it never starves the runtime.
class Runtime {
public:
    explicit Runtime(unsigned io_threads = 0, unsigned blocking_threads = 8);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    // Runs fn on the runtime (concurrently with other tasks).
    void post_task(std::function<void()> fn);
    // Runs fn after every inline job posted before it has finished.
    void post_inline(std::function<void()> fn);
    // Runs fn after every relay job posted before it has finished: the events
    // pages send each other keep their order without waiting on inline commands.
    void post_relay(std::function<void()> fn);
    // Runs fn after every dispatch job posted before it has finished: the
    // windowing thread hands calls over in batches, and the batches are
    // dispatched one after the other in the order they arrived. Tasks and
    // inline jobs a dispatch job posts wake no other thread: they continue on
    // the dispatching thread once the dispatch job returns, and idle threads
    // take up the rest of a batch from there. (Handing each call to a second
    // thread doubled what a round trip waited for the scheduler on a busy
    // machine.)
    void post_dispatch(std::function<void()> fn);
    // Runs fn on the blocking pool.
    void post_blocking(std::function<void()> fn);
    // Stops the runtime and joins its threads; idempotent.
    void stop();

private:
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
    boost::asio::strand<boost::asio::io_context::executor_type> inline_strand_;
    boost::asio::strand<boost::asio::io_context::executor_type> relay_strand_;
    boost::asio::strand<boost::asio::io_context::executor_type> dispatch_strand_;
    boost::asio::thread_pool blocking_;
    std::vector<std::thread> threads_;
    bool stopped_ = false;
};

}  // namespace zuno
