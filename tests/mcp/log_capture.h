/*
 * Collects log records through the logging module's forwarder, keeping those of one target as
 * "level message" strings behind a mutex, so a test may read them while other threads log.
 */
#pragma once

#include "shell/logging.h"

#include <mutex>
#include <string>
#include <vector>

namespace zuno::mcp_testing {

// Records the log lines of one module target while it lives.
class LogCapture {
public:
    explicit LogCapture(std::string target) : target_(std::move(target)) {
        logging::get(target_);
        logging::set_forwarder([this](const logging::LogRecord& r) {
            if (r.target != target_) return;
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(spdlog::level::to_string_view(r.level).data()) + " " + r.message);
        });
    }
    // The forwarder captures this; clearing it does not bring back an earlier one.
    ~LogCapture() { logging::set_forwarder(nullptr); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::string target_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace zuno::mcp_testing
