/*
 * Lists the Wi-Fi networks in range by running a command-line tool as a child process and turning
 * its output into sorted records. The registered command posts the work to the blocking pool,
 * where the scanner runs the tool, parse_nmcli_ssids splits its output into names, and
 * wifi_networks_from drops repeats, marks and orders them. A failed spawn, a time-out or a
 * non-zero exit is thrown as a CommandError, and the command turns exceptions into a failed reply.
 */
#include "links/tcp/wifi_manager.h"

#include "base/command_error.h"
#include "base/utf8.h"
#include "links/tcp/install.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

extern char** environ;

namespace zuno {

Json wifi_network_info_json(const WifiNetworkInfo& info) {
    return Json{{"ssid", info.ssid}, {"matches_morvik", info.matches_morvik}};
}

bool matches_morvik_ssid(std::string_view ssid) {
    return ssid.find("SK") != std::string_view::npos || ssid.find("VY") != std::string_view::npos;
}

std::vector<WifiNetworkInfo> wifi_networks_from(const std::vector<std::string>& names) {
    std::vector<WifiNetworkInfo> out;
    std::set<std::string> seen;
    for (const auto& name : names) {
        // insert reports false for a name already seen, so "b", "a", "b" gives two records.
        if (!seen.insert(name).second) continue;
        out.push_back({name, matches_morvik_ssid(name)});
    }
    // Names are unique by now, so no two records tie. For "abc", "Zed" and "xSK" the order is
    // "xSK" (a match), "Zed", "abc", because capitals have lower byte values.
    std::stable_sort(out.begin(), out.end(), [](const WifiNetworkInfo& a, const WifiNetworkInfo& b) {
        if (a.matches_morvik != b.matches_morvik) return a.matches_morvik;
        return a.ssid < b.ssid;
    });
    return out;
}

std::vector<std::string> parse_nmcli_ssids(std::string_view output) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // The last line may lack its newline; start then ends up past the size, which stops the
        // loop.
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;  // hidden network
        std::string name;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // The backslash is dropped and the next character taken as it is, so a\:b becomes a:b.
            // A lone backslash at the end of the line is kept.
            if (line[i] == '\\' && i + 1 < line.size()) ++i;  // terse mode escapes ':' and '\'
            name += line[i];
        }
        names.push_back(std::move(name));
    }
    return names;
}

namespace {

std::string trim(std::string text) {
    const char* blanks = " \t\r\n\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

struct ToolRun {
    int status = 0;  // exit code, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs a program with its argument vector (no shell), collecting both
// outputs; killed when it runs past the limit. Throws CommandError.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    // Close-on-exec keeps the pipe ends out of other children spawned meanwhile; one holding a
    // write end would delay the end of output. The copies made by dup2 below do not carry the
    // flag.
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw CommandError(fmt::format("{} failed to spawn: {}", program, std::system_category().message(errno)));
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        throw CommandError(fmt::format("{} failed to spawn: {}", program, std::system_category().message(e)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // A tool that asks for input reads end of file at once instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument vector must end with a null pointer; the others point into program and args,
    // which outlive the spawn.
    argv.push_back(nullptr);

    // Its own process group, so that a time-out ends the tool's children too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's pid, which the kill(-pid) below relies
    // on.
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so rc and not errno goes into the message.
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent's write ends are closed by now; while it held one, the reads below would not see
    // end of file.
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw CommandError(fmt::format("{} failed to spawn: {}", program, std::system_category().message(rc)));
    }

    ToolRun run;
    // Fixed once, so that the limit covers the whole run and not each wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    bool timed_out = false;
    int open_count = 2;
    while (open_count > 0) {
        // Rounded up, so that a remaining 0.4 ms counts as 1 ms and not as a time-out.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        // The cap keeps the value within int; a longer limit simply takes several rounds.
        int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int k = 0; k < 2; ++k) {
            // A hang-up without data also sets revents, and the read then returns 0, which closes
            // that end.
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buf[4096];
            ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[k].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    // Must come before waitpid: the wait would otherwise last as long as the tool does, and a
    // reaped pid may be given to another process.
    if (timed_out) ::kill(-pid, SIGKILL);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    // Thrown only once the child is reaped and the pipes are closed; output gathered so far is
    // dropped.
    if (timed_out) throw CommandError(fmt::format("{} did not finish within {} ms", program, limit.count()));
    // A tool ended by SIGTERM (15) gives 143.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
}

}  // namespace

std::vector<std::string> NmcliWifiScanner::scan() {
    ToolRun run = run_tool(program_, {"-t", "-f", "SSID", "device", "wifi", "list"}, time_limit_);
    if (run.status != 0) {
        throw CommandError(fmt::format("{} exit {}: {}", program_, run.status, trim(utf8::lossy(run.err))));
    }
    return parse_nmcli_ssids(utf8::lossy(run.out));
}

std::vector<WifiNetworkInfo> list_wifi_networks(WifiScanner& scanner) { return wifi_networks_from(scanner.scan()); }

namespace {

void register_commands(CommandRegistry& registry) {
    // The scan runs a child process for up to seconds: it runs on the blocking pool.
    registry.add_async({"list_wifi_networks", CommandMode::Task}, [](CommandContext& ctx, Reply reply) {
        // A scanner managed as state replaces the system tool (tests).
        std::shared_ptr<WifiScanner> scanner = ctx.app().states().try_get<WifiScanner>();
        if (!scanner) scanner = std::make_shared<NmcliWifiScanner>();
        // The task holds its own copies of scanner and reply, since it may run after this handler
        // has returned and ctx is gone.
        ctx.app().runtime().post_blocking([scanner, reply] {
            try {
                Json list = Json::array();
                for (const auto& info : list_wifi_networks(*scanner)) list.push_back(wifi_network_info_json(info));
                reply.ok(std::move(list));
            } catch (const std::exception& e) {
                reply.fail(e.what());
            }
        });
    });
}

}  // namespace

void install_wifi_list(CommandRegistry& commands) { register_commands(commands); }

}  // namespace zuno
