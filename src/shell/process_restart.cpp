/*
 * Hands the process over to a new program. Descriptors are marked close-on-exec instead of being
 * closed, so the kernel closes them only when the exec succeeds and a failed one leaves them open.
 */
#include "shell/process_restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace zuno {

void mark_close_on_exec_from(int first) {
#if defined(CLOSE_RANGE_CLOEXEC)
    if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    // Older kernels: every open descriptor as /proc lists it.
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return;
    const int own = ::dirfd(listing);
    while (dirent* e = ::readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips names that are no number, such as "." and "..", and the listing's own descriptor,
        // which closedir ends.
        if (end == e->d_name || *end != '\0' || fd < first || fd == own) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(listing);
}

std::string exec_without_descriptors(const std::vector<std::string>& argv) {
    // With no arguments args[0] would be the null terminator, and execv would have no path to run.
    if (argv.empty()) return "nothing to run";
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    mark_close_on_exec_from(3);
    ::execv(args[0], args.data());
    return std::system_category().message(errno);
}

}  // namespace zuno
