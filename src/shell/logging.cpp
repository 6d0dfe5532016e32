/*
 * Keeps one logger per target, all sharing the same list of outputs. The shared state holds the
 * loggers and sinks under one mutex; creating a logger copies the current sinks into it, and a
 * later `init` swaps them in the loggers that exist. The forwarding sink lives as long as that
 * state, so a forwarder may be set before or after `init`.
 */
#include "shell/logging.h"

#include "product.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zuno::logging {

namespace {

class ForwardSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void set(std::function<void(const LogRecord&)> fn) {
        std::lock_guard lock(fn_mutex_);
        fn_ = std::move(fn);
    }

protected:
    // The function is copied under the lock and called after releasing it, so `set` need not wait
    // for a running forwarder. A call that has already taken its copy can therefore still run
    // after the function is replaced. The forwarder must not log through this sink, since
    // base_sink holds its own mutex during this call.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::function<void(const LogRecord&)> fn;
        {
            std::lock_guard lock(fn_mutex_);
            fn = fn_;
        }
        if (!fn) return;
        fn(LogRecord{msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                     std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}

private:
    std::mutex fn_mutex_;
    std::function<void(const LogRecord&)> fn_;
};

struct LogState {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    std::shared_ptr<ForwardSink> forward = std::make_shared<ForwardSink>();
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

LogState& state() {
    static LogState s;
    return s;
}

// Gives a logger requested before `init` standard output and the forwarder. The caller must hold
// `s.mutex`.
void ensure_sinks_locked(LogState& s) {
    if (!s.sinks.empty()) return;
    s.sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    s.sinks.push_back(s.forward);
}

}  // namespace

spdlog::level::level_enum level_for(const std::string& target) {
    if (target == kSweepEngineTarget) return spdlog::level::debug;
    if (target == kWindowingTarget || target == kIoEventTarget) return spdlog::level::warn;
    return spdlog::level::info;
}

void init(std::optional<std::filesystem::path> log_file) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
    s.sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    s.sinks.push_back(s.forward);
    if (log_file) {
        std::error_code ec;
        std::filesystem::create_directories(log_file->parent_path(), ec);
        try {
            s.sinks.push_back(
                std::make_shared<spdlog::sinks::rotating_file_sink_mt>(log_file->string(), 5 * 1024 * 1024, 3));
        } catch (const spdlog::spdlog_ex& e) {
            // No file output; the other two still work.
            std::fprintf(stderr, "log file unavailable: %s\n", e.what());
        }
    }
    // This loop also reaches the forwarding sink, so that sink's plain pattern has to be set
    // afterwards.
    for (auto& s_sink : s.sinks) s_sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
    s.forward->set_pattern("%v");
    for (auto& [name, logger] : s.loggers) {
        // Loggers are changed in place, so pointers handed out earlier by `get` use the new
        // outputs too.
        logger->sinks() = s.sinks;
    }
}

std::shared_ptr<spdlog::logger> get(const std::string& target) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.loggers.find(target);
    if (it != s.loggers.end()) return it->second;
    ensure_sinks_locked(s);
    auto logger = std::make_shared<spdlog::logger>(target, s.sinks.begin(), s.sinks.end());
    logger->set_level(level_for(target));
    // Records at info or above are flushed at once; debug records may stay buffered until a later
    // flush.
    logger->flush_on(spdlog::level::info);
    s.loggers.emplace(target, logger);
    return logger;
}

void set_forwarder(std::function<void(const LogRecord&)> forwarder) { state().forward->set(std::move(forwarder)); }

// An empty variable counts as unset. With no XDG_STATE_HOME and HOME=/home/u, the base is
// /home/u/.local/state; with neither, it is the temporary directory.
std::filesystem::path default_log_file() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return base / product::kIdentifier / "logs" / (std::string(product::kPackageName) + ".log");
}

}  // namespace zuno::logging
