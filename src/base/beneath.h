#pragma once

// File operations that stay inside one folder tree (the app's data folder):
// every path below the root is walked one part at a time with O_NOFOLLOW, so
// neither a link nor ".." leads out of it, and what is checked is what is
// opened. Failures throw std::system_error with the errno of the step.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuno::beneath {

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The root folder itself (its own path may pass through links: the user or
// the system chose it); created with its parents when `create` is set.
Fd open_root(const std::filesystem::path& root, bool create);

// The folder `relative` below `dir`, each part opened without following a
// link ("", "." and ".." parts are refused with EACCES); missing parts are
// created (mode 0755 before the mask) when `create` is set.
Fd open_dir(int dir, const std::filesystem::path& relative, bool create);

// True for a name that is one plain entry of a folder: not empty, no '/', not "." or "..".
bool is_plain_name(std::string_view name);

// A new, empty, owner-only file in `dir` named "<prefix><random hex>", created
// exclusively (never through a link). Returns the descriptor and the name.
struct NewFile {
    Fd fd;
    std::string name;
};
NewFile create_unique(int dir, std::string_view prefix);

// Removes the entry `name` of `dir`: a file or link itself, or a folder with
// everything in it. Links inside are removed, never followed. Nothing happens
// when it is absent. Folders nested deeper than 64 levels are refused (ELOOP).
void remove_tree(int dir, const std::string& name);

// The mode bits of the entry (without following a link), or nothing.
std::optional<mode_t> entry_mode(int dir, const std::string& name);

}  // namespace zuno::beneath
