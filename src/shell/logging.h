#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zuno::logging {

// One log record as forwarded to the web views.
struct LogRecord {
    spdlog::level::level_enum level;
    std::string target;  // e.g. "app_lib::window_lifecycle"
    std::string message;
};

// Targets of the two libraries beneath the desktop shell.
inline constexpr const char* kWindowingTarget = "gtk";
inline constexpr const char* kIoEventTarget = "glib";
inline constexpr const char* kSweepEngineTarget = "app_lib::sweep_engine";

// Sets up the three outputs, in order: standard output, the web views (through
// the forwarder once one is set), and a log file. The file lives at log_file
// (its folder is created); without one, only the first two outputs exist.
// Safe to call more than once (later calls replace the outputs).
void init(std::optional<std::filesystem::path> log_file);

// The level the fixed configuration gives a target: Debug for the sweep
// engine, Warn for the windowing and I/O event layers, Info for the rest.
spdlog::level::level_enum level_for(const std::string& target);

// The logger of one module, created on first use with its target's level.
std::shared_ptr<spdlog::logger> get(const std::string& target);

// Installs (or clears, with nullptr) the function that forwards each record
// to the web views. It is called from the logging thread of the record.
void set_forwarder(std::function<void(const LogRecord&)> forwarder);

// The default log file: <XDG state home>/<identifier>/logs/<package>.log
std::filesystem::path default_log_file();

}  // namespace zuno::logging
