/*
 * Opens, creates and removes entries relative to an open directory descriptor instead of by full
 * path. The directory walk and the tree removal go down one plain name at a time and refuse to
 * follow symbolic links. Opened descriptors are handed on in an owning type that closes them, and
 * failures are thrown as std::system_error, except in entry_mode.
 */
#include "base/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <system_error>
#include <vector>

namespace zuno::beneath {

namespace {

[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

// Limits the recursion, since each level keeps a descriptor open. The named directory has depth 0,
// so 64 nested directories are entered and a deeper one fails with ELOOP.
constexpr int kMaxTreeDepth = 64;

void remove_entries(int dir, int depth);

// An entry that is already gone counts as removed. A symbolic link is unlinked itself and its
// target stays untouched.
void remove_entry(int dir, const std::string& name, int depth) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        fail(errno, name);
    }
    if (S_ISDIR(st.st_mode)) {
        if (depth >= kMaxTreeDepth) fail(ELOOP, name);
        // O_NOFOLLOW makes the open fail if the directory was replaced by a link after the
        // fstatat.
        Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) fail(errno, name);
        remove_entries(sub.get(), depth + 1);
        if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail(errno, name);
        return;
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) fail(errno, name);
}

// Opens the directory anew because closedir also closes the descriptor given to fdopendir, while
// dir still belongs to the caller. Names are collected first, so nothing is deleted during the
// listing and it is closed before going deeper.
void remove_entries(int dir, int depth) {
    const int listing_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) fail(errno, ".");
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        // Saved first because close may change errno.
        const int err = errno;
        ::close(listing_fd);
        fail(err, ".");
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    for (const auto& name : names) remove_entry(dir, name, depth);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Fd open_root(const std::filesystem::path& root, bool create) {
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        if (ec) fail(ec.value(), root.string());
    }
    // Without O_NOFOLLOW the root itself may be a symbolic link, unlike the directories below it.
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) fail(errno, root.string());
    return fd;
}

Fd open_dir(int dir, const std::filesystem::path& relative, bool create) {
    // Works on a duplicate, so the caller's descriptor stays open. An empty path returns this
    // duplicate.
    Fd current(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!current) fail(errno, relative.string());
    for (const auto& part : relative) {
        const std::string name = part.string();
        // Rejects "..", the leading "/" of an absolute path and the empty part after a trailing
        // slash. With create set, "a/../b" has already made "a" when it fails.
        if (!is_plain_name(name)) fail(EACCES, relative.string());
        if (create && ::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
            fail(errno, relative.string());
        }
        Fd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) fail(errno, relative.string());
        current = std::move(next);
    }
    return current;
}

// O_EXCL makes the name test and the creation one step, so an existing file is not reused. A taken
// name leads to a new random tag, up to 16 times.
NewFile create_unique(int dir, std::string_view prefix) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name(prefix);
        std::uint64_t tag = rng();
        // Takes the lowest four bits first: a tag ending in 0x1f adds "f", then "1". Twelve digits
        // use 48 of the 64 bits.
        for (int i = 0; i < 12; ++i, tag >>= 4) name += kHex[tag & 0xF];
        Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) return {std::move(fd), name};
        if (errno != EEXIST) fail(errno, name);
    }
    fail(EEXIST, std::string(prefix));
}

void remove_tree(int dir, const std::string& name) {
    // A name such as "../x" would lead the removal out of dir.
    if (!is_plain_name(name)) fail(EACCES, name);
    remove_entry(dir, name, 0);
}

// Returns nothing on any failure, not just for a missing entry. For a symbolic link the mode is
// that of the link.
std::optional<mode_t> entry_mode(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st.st_mode;
}

}  // namespace zuno::beneath
