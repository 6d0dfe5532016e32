/*
 * Sets up the runtime's threads, sorts jobs onto strands and pools, and takes it all down. The
 * three strands share io_, so their jobs run on the same threads as tasks, while blocking jobs
 * have threads of their own. The work guard keeps run() from returning while there is nothing to
 * do.
 */
#include "shell/runtime.h"

#include <pthread.h>

#include <boost/asio/defer.hpp>

#include <algorithm>

namespace zuno {

Runtime::Runtime(unsigned io_threads, unsigned blocking_threads)
    : guard_(boost::asio::make_work_guard(io_)),
      inline_strand_(boost::asio::make_strand(io_)),
      relay_strand_(boost::asio::make_strand(io_)),
      dispatch_strand_(boost::asio::make_strand(io_)),
      blocking_(std::max(1u, blocking_threads)) {
    // An unknown core count, reported as 0, gives 4 threads, and 32 cores give 16.
    if (io_threads == 0) io_threads = std::clamp(std::thread::hardware_concurrency(), 4u, 16u);
    threads_.reserve(io_threads);
    for (unsigned i = 0; i < io_threads; ++i) {
        threads_.emplace_back([this, i] {
            const std::string name = "zuno-rt-" + std::to_string(i);
            pthread_setname_np(pthread_self(), name.c_str());
            io_.run();
        });
    }
}

Runtime::~Runtime() { stop(); }

void Runtime::post_task(std::function<void()> fn) {
    if (dispatch_strand_.running_in_this_thread()) return boost::asio::defer(io_, std::move(fn));
    boost::asio::post(io_, std::move(fn));
}

void Runtime::post_inline(std::function<void()> fn) {
    if (dispatch_strand_.running_in_this_thread()) return boost::asio::defer(inline_strand_, std::move(fn));
    boost::asio::post(inline_strand_, std::move(fn));
}

void Runtime::post_relay(std::function<void()> fn) { boost::asio::post(relay_strand_, std::move(fn)); }

void Runtime::post_dispatch(std::function<void()> fn) { boost::asio::post(dispatch_strand_, std::move(fn)); }

void Runtime::post_blocking(std::function<void()> fn) { boost::asio::post(blocking_, std::move(fn)); }

// A job on an io_ thread must not call this, as a thread cannot join itself. Jobs still queued are
// not run.
void Runtime::stop() {
    if (stopped_) return;
    stopped_ = true;
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    blocking_.stop();
    blocking_.join();
}

}  // namespace zuno
