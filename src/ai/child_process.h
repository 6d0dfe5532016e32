#pragma once

// Child processes started from an exact argument vector (never through a
// shell), each in a process group of its own, with their output read as bytes
// and split into whole lines.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::ai {

// What to start: the program (a bare name is looked up on the application's
// search path), its arguments without the program name, the environment
// ("NAME=value"; none: the application's own) and the working directory
// (none: the application's own).
struct PreparedCommand {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> env;
    std::optional<std::string> cwd;
};

// How a process ended.
struct ExitStatus {
    std::optional<int> code;  // the exit code; none when a signal ended it
};

// Splits a byte stream into lines: "\n" ends a line and a "\r" before it is
// dropped; what is left at the end of the stream is a last line of its own.
class LineSplitter {
public:
    // Appends bytes and hands every completed line to `line`.
    void feed(std::string_view bytes, const std::function<void(std::string_view)>& line);
    // The unfinished last line, if any.
    void finish(const std::function<void(std::string_view)>& line);

private:
    std::string pending_;
};

// A running child. Standard input is the null device; standard output and
// error are pipes (or the null device). Dropping the handle kills the child's
// process group and reaps the child.
class ChildProcess {
public:
    enum class Output { Pipes, Null };

    // Starts the child; throws std::system_error with the system's error when
    // it cannot be started (also when the program does not exist).
    static std::unique_ptr<ChildProcess> spawn(const PreparedCommand& command, Output output);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Sends SIGKILL to the child's process group (its own children too);
    // failures are ignored. Safe from any thread, also after the child ended.
    void kill();

    // Reads standard output and standard error until the child has closed
    // standard output, handing each whole line to its callback, and keeps
    // reading standard error meanwhile so a chatty child never blocks on a
    // full pipe. Then waits for the child, still draining standard error,
    // and returns how it ended (none when waiting failed). Lines of standard
    // error still buffered when the child has ended are delivered before the
    // return.
    std::optional<ExitStatus> relay(const std::function<void(std::string_view)>& out_line,
                                    const std::function<void(std::string_view)>& err_line);

    // Waits for the child to end, at most `limit` (none: without limit);
    // none when the limit passed or waiting failed.
    std::optional<ExitStatus> wait(std::optional<std::chrono::milliseconds> limit);

private:
    ChildProcess() = default;
    std::optional<ExitStatus> try_reap(bool block);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::atomic<bool> reaped_{false};
    std::optional<ExitStatus> status_;
};

}  // namespace zuno::ai
