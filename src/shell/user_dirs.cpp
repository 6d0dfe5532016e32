/*
 * Finds the user's base folders and creates the application's folder beneath one. The lookup goes
 * through the two functions of UserEnvironment, so the path rules do not depend on the real
 * process and other values can be put in its place.
 */
#include "shell/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace zuno {

namespace {

struct BaseSpec {
    const char* variable;
    const char* under_home;
};

BaseSpec spec_of(UserBase base) {
    switch (base) {
        case UserBase::Data:
            return {"XDG_DATA_HOME", ".local/share"};
        case UserBase::Cache:
            return {"XDG_CACHE_HOME", ".cache"};
        case UserBase::State:
            return {"XDG_STATE_HOME", ".local/state"};
    }
    // Reached only for a value outside the enumerators, which is treated as Data.
    return {"XDG_DATA_HOME", ".local/share"};
}

// The empty test must come before front(), which needs at least one character.
bool absolute(const std::optional<std::string>& p) { return p && !p->empty() && p->front() == '/'; }

}  // namespace

UserEnvironment process_user_environment() {
    UserEnvironment env;
    env.variable = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    env.account_home = []() -> std::optional<std::string> {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it knows no limit, and 16384 bytes serve instead.
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // getpwuid_r can return 0 and still find no entry, so found is tested too.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
            return std::nullopt;
        // pw_dir points into buffer, so the text is copied out before buffer goes.
        return std::string(found->pw_dir);
    };
    return env;
}

std::filesystem::path user_base_dir(UserBase base, const UserEnvironment& env) {
    const BaseSpec spec = spec_of(base);
    if (auto v = env.variable(spec.variable); absolute(v)) return *v;
    std::optional<std::string> home = env.variable("HOME");
    // A relative HOME counts as unset. With HOME=/home/u and no XDG_CACHE_HOME, Cache gives
    // /home/u/.cache.
    if (!absolute(home)) home = env.account_home ? env.account_home() : std::nullopt;
    if (!absolute(home))
        throw std::runtime_error(std::string("no home folder: ") + spec.variable +
                                 " and HOME are unset or not absolute, and the account names none");
    return std::filesystem::path(*home) / spec.under_home;
}

std::filesystem::path ensure_app_dir(UserBase base, const std::string& identifier, const UserEnvironment& env) {
    const auto dir = user_base_dir(base, env) / identifier;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
    if (!std::filesystem::is_directory(dir, ec)) throw std::runtime_error(dir.string() + " is not a folder");
    return dir;
}

}  // namespace zuno
