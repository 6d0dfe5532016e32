/*
 * Checks how the base folders for data, cache and state are chosen: an absolute XDG variable
 * first, then HOME, then the account's home, and otherwise an exception. env_of supplies made-up
 * variables, so the results do not depend on the machine. The last test works in a real temporary
 * folder to see ensure_app_dir create a folder or report why it could not.
 */
#include "shell/user_dirs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>

namespace zuno {
namespace {

// Both lambdas hold copies, so the environment outlives the arguments. A name missing from the map
// reads as unset, which differs from one set to an empty text.
UserEnvironment env_of(std::map<std::string, std::string> vars, std::optional<std::string> account = std::nullopt) {
    UserEnvironment env;
    env.variable = [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    env.account_home = [account] { return account; };
    return env;
}

TEST(UserDirs, BaseFoldersFollowTheXdgRules) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> vars;
        std::optional<std::string> account;
        UserBase base;
        std::string want;
    };
    // A relative or empty value is passed over as if it were unset. With HOME set to "u" the
    // account's home takes its place, which gives /home/acct/.local/share.
    const Case cases[] = {
        {"XDG variable wins", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, {}, UserBase::Data, "/x/data"},
        {"default under HOME", {{"HOME", "/home/u"}}, {}, UserBase::Data, "/home/u/.local/share"},
        {"cache default", {{"HOME", "/home/u"}}, {}, UserBase::Cache, "/home/u/.cache"},
        {"state default", {{"HOME", "/home/u"}}, {}, UserBase::State, "/home/u/.local/state"},
        {"relative XDG ignored",
         {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
         {},
         UserBase::Data,
         "/home/u/.local/share"},
        {"empty XDG ignored", {{"XDG_CACHE_HOME", ""}, {"HOME", "/home/u"}}, {}, UserBase::Cache, "/home/u/.cache"},
        {"account home without HOME", {}, "/home/acct", UserBase::Data, "/home/acct/.local/share"},
        {"relative HOME falls to the account",
         {{"HOME", "u"}},
         "/home/acct",
         UserBase::Data,
         "/home/acct/.local/share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(user_base_dir(c.base, env_of(c.vars, c.account)), c.want) << c.what;
    }
}

TEST(UserDirs, NoHomeIsAnErrorNotATemporaryFolder) {
    try {
        (void)user_base_dir(UserBase::Data, env_of({}, std::nullopt));
        FAIL() << "resolved a folder without any home";
    } catch (const std::runtime_error& e) {
        // The message must name the variable, so that the reader learns what can be set.
        EXPECT_NE(std::string(e.what()).find("XDG_DATA_HOME"), std::string::npos) << e.what();
    }
}

TEST(UserDirs, TheAppFolderIsCreatedOrItsFailureReported) {
    testing::TempDir dir;
    auto made = ensure_app_dir(UserBase::Data, "com.example.app", env_of({{"XDG_DATA_HOME", dir.path().string()}}));
    EXPECT_EQ(made, dir.path() / "com.example.app");
    EXPECT_TRUE(std::filesystem::is_directory(made));

    // A file where the base folder should be: the reason comes back.
    const auto blocker = dir.path() / "blocker";
    { std::ofstream(blocker) << "x"; }
    // The blocker's path is absolute and so passes the XDG rules; only creating the folder beneath
    // it can fail.
    try {
        (void)ensure_app_dir(UserBase::Data, "com.example.app", env_of({{"XDG_DATA_HOME", blocker.string()}}));
        FAIL() << "created a folder beneath a file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(blocker.string()), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zuno
