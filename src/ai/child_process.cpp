/*
 * Starts child processes with posix_spawn, turns their piped output into lines and collects their
 * exit status. spawn puts each child at the head of its own process group, and kill relies on that
 * to reach its descendants. relay polls both pipes, passes the bytes through one LineSplitter per
 * stream and then waits for the child. relay, wait and the destructor all reap through try_reap,
 * which records the result so that the process is waited for successfully only once.
 */
#include "ai/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace zuno::ai {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // Resetting to -1 makes a second call harmless, and lets callers pass descriptors that were
    // never opened.
    fd = -1;
}

// posix_spawn's attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    // The pointers refer to the strings' own storage, so items must outlive the result and stay
    // unmodified. The closing null marks the end for posix_spawnp.
    for (auto& item : items) out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

ExitStatus status_of(int raw) {
    // Exit code 3 gives {3}; a child ended by SIGKILL gives no code.
    if (WIFEXITED(raw)) return {WEXITSTATUS(raw)};
    return {std::nullopt};
}

// Reads what is there; false at the end of the stream or on a read error.
bool read_some(int fd, std::string& buffer) {
    buffer.resize(kReadSize);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        buffer.clear();
        return false;
    }
}

}  // namespace

void LineSplitter::feed(std::string_view bytes, const std::function<void(std::string_view)>& line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        std::string_view piece = bytes.substr(start, i - start);
        // A line that began in an earlier chunk is joined first, and only then is its "\r"
        // dropped, as the two may arrive apart: "ab\r" followed by "\ncd\n" gives "ab" and "cd". A
        // line contained in one chunk is passed on without a copy. Either view is valid only
        // during the callback.
        if (!pending_.empty()) {
            pending_.append(piece);
            std::string whole;
            whole.swap(pending_);
            if (!whole.empty() && whole.back() == '\r') whole.pop_back();
            line(whole);
        } else {
            if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            line(piece);
        }
        start = i + 1;
    }
    pending_.append(bytes.substr(start));
}

void LineSplitter::finish(const std::function<void(std::string_view)>& line) {
    // Input that ended in "\n" leaves nothing pending, so no extra empty line is reported.
    if (pending_.empty()) return;
    std::string last;
    last.swap(pending_);
    line(last);
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const PreparedCommand& command, Output output) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    auto fail = [&](int error) {
        // The error code arrives by value, so the close calls cannot overwrite it through errno.
        for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
        throw std::system_error(error, std::generic_category());
    };
    if (output == Output::Pipes) {
        if (::pipe2(out_pipe, O_CLOEXEC) != 0) fail(errno);
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) fail(errno);
    }

    SpawnSetup setup;
    // Its own process group, so a cancel reaches whatever the child starts;
    // default signal handling and an empty signal mask whatever this process uses.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    // Group 0 means a new group whose id is the child's pid, which is why kill can pass pid_ to
    // killpg.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (output == Output::Pipes) {
        // File actions run in the order they are added. The pipe ends must be copied to 1 and 2
        // before everything from 3 upwards is closed.
        posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Nothing else of this process leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd->c_str());

    std::vector<std::string> argv_items;
    argv_items.reserve(command.args.size() + 1);
    argv_items.push_back(command.program);
    argv_items.insert(argv_items.end(), command.args.begin(), command.args.end());
    auto argv = c_strings(argv_items);
    // An absent env also gives an empty list here, but environ is passed in that case. Only an env
    // that is present and empty starts the child without variables.
    std::vector<std::string> env_items = command.env.value_or(std::vector<std::string>{});
    auto envp = c_strings(env_items);

    pid_t pid = -1;
    // posix_spawnp looks a bare name up on this process's search path.
    const int rc = ::posix_spawnp(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(),
                                  command.env ? envp.data() : environ);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (rc != 0) fail(rc);

    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    if (output == Output::Pipes) {
        // The parent must give up its write ends; while it held them, reading would never reach
        // the end of the stream.
        close_fd(out_pipe[1]);
        close_fd(err_pipe[1]);
        child->out_fd_ = out_pipe[0];
        child->err_fd_ = err_pipe[0];
    }
    return child;
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        // Killing first keeps the blocking reap from waiting for a child that would run on.
        kill();
        try_reap(true);
    }
    close_fd(out_fd_);
    close_fd(err_fd_);
}

void ChildProcess::kill() {
    // For kill, a pid of 0 or -1 addresses a whole group or every reachable process, so a handle
    // without a child must stop here.
    if (pid_ <= 0) return;
    // The group outlives its leader while members remain; once the leader is
    // reaped, only the group is addressed.
    ::killpg(pid_, SIGKILL);
    if (!reaped_) ::kill(pid_, SIGKILL);
}

std::optional<ExitStatus> ChildProcess::try_reap(bool block) {
    if (reaped_) return status_;
    for (;;) {
        int raw = 0;
        const pid_t r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = status_of(raw);
            return status_;
        }
        // Zero comes only from a WNOHANG call and means the child is still running. Callers tell
        // this from a failed wait by reaped_, which stays false here.
        if (r == 0) return std::nullopt;
        if (errno == EINTR) continue;
        reaped_ = true;  // not ours any more (or never was): nothing to wait for
        return std::nullopt;
    }
}

std::optional<ExitStatus> ChildProcess::wait(std::optional<std::chrono::milliseconds> limit) {
    if (!limit) return try_reap(true);
    const auto deadline = std::chrono::steady_clock::now() + *limit;
    for (;;) {
        // The child is checked before the deadline, so one that ended during the last sleep still
        // counts, and a limit of 0 gets one check.
        if (auto status = try_reap(false)) return status;
        if (reaped_) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<ExitStatus> ChildProcess::relay(const std::function<void(std::string_view)>& out_line,
                                              const std::function<void(std::string_view)>& err_line) {
    LineSplitter out_lines, err_lines;
    std::string buffer;
    auto drain_err = [&](bool& open) {
        if (read_some(err_fd_, buffer)) {
            err_lines.feed(buffer, err_line);
        } else {
            open = false;
            err_lines.finish(err_line);
        }
    };

    bool out_open = out_fd_ >= 0;
    bool err_open = err_fd_ >= 0;
    // 1. Until standard output ends, both pipes.
    while (out_open) {
        // poll ignores a negative descriptor. Without the -1, a closed standard error would report
        // a hang-up at once each time and make this loop spin.
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_open ? err_fd_ : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event leads to a read, not just POLLIN: a hang-up can arrive with data still in the
        // pipe, and only a failed read marks the end.
        if (fds[0].revents) {
            if (read_some(out_fd_, buffer)) {
                out_lines.feed(buffer, out_line);
            } else {
                out_open = false;
            }
        }
        if (err_open && fds[1].revents) drain_err(err_open);
    }
    out_lines.finish(out_line);

    // 2. Wait for the child; standard error keeps being read meanwhile. Once
    // the child has ended, what is already in the pipe is taken, and a
    // grandchild that holds the pipe open cannot hold up the end.
    std::optional<ExitStatus> status;
    for (;;) {
        status = try_reap(false);
        if (status || reaped_) break;
        if (!err_open) {
            status = try_reap(true);
            break;
        }
        pollfd fd{err_fd_, POLLIN, 0};
        // The 20 ms timeout returns to try_reap regularly even when standard error is silent.
        const int n = ::poll(&fd, 1, 20);
        if (n > 0) drain_err(err_open);
    }
    while (err_open) {
        pollfd fd{err_fd_, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0) break;
        drain_err(err_open);
    }
    // When standard error was closed, drain_err has already delivered the last partial line; this
    // covers a pipe that is still open.
    if (err_open) err_lines.finish(err_line);
    return status;
}

}  // namespace zuno::ai
