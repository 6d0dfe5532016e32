#pragma once

// The user's XDG base folders and the application's folders beneath them.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zuno {

enum class UserBase { Data, Cache, State };

struct UserEnvironment {
    // An environment variable, or nothing when it is unset.
    std::function<std::optional<std::string>(const char*)> variable;
    // The home folder of the account, for when HOME is unset.
    std::function<std::optional<std::string>()> account_home;
};

// The process's own environment and account.
UserEnvironment process_user_environment();

// $XDG_*_HOME when it is an absolute path, else its default under the home
// folder ($HOME, else the account's). Throws std::runtime_error naming what
// is missing when neither gives an absolute folder.
std::filesystem::path user_base_dir(UserBase base, const UserEnvironment& env = process_user_environment());

// <base>/<identifier>, created with its parents. Throws std::runtime_error
// with the reason when it cannot be resolved or created.
std::filesystem::path ensure_app_dir(UserBase base, const std::string& identifier,
                                     const UserEnvironment& env = process_user_environment());

}  // namespace zuno
