#pragma once

// The I/O context of the stream links' read loops. The connection state owns
// it, so every loop's I/O objects are gone before it is: the links are
// closed, then its thread stops.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <thread>

namespace zuno {

class LinkIo {
public:
    LinkIo();
    ~LinkIo();
    LinkIo(const LinkIo&) = delete;
    LinkIo& operator=(const LinkIo&) = delete;

    boost::asio::io_context& context() { return io_; }

private:
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
    std::thread thread_;
};

}  // namespace zuno
