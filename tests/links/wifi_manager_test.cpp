/*
 * Tests the way from the text nmcli prints to the list a window receives. The output is split into
 * names, repeats are dropped, names with a marker are moved to the front, and the result goes out
 * as JSON. The parsing and sorting are tested on plain strings, the scanner runs against small
 * shell scripts that take the tool's place, and the command uses a scanner with fixed answers.
 * Tool failures have to come through as a CommandError with a readable reason.
 */
#include "links/tcp/wifi_manager.h"

#include "base/command_error.h"
#include "links/link_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace zuno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in for nmcli: a shell script that records its arguments and prints
// what the test gives it.
class FakeNmcli {
public:
    // The body runs after the line that saves the arguments, so they are on record even when the
    // body fails or hangs. The process id and a counter keep the directories of several fakes
    // apart.
    explicit FakeNmcli(const std::string& body) {
        dir_ =
            fs::temp_directory_path() / ("zuno-nmcli-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(dir_);
        path_ = dir_ / "nmcli";
        // The temporary stream is closed at the end of this statement. That matters because Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream(path_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir_ / "args").string() << "\"\n" << body;
        ::chmod(path_.c_str(), 0755);
    }
    ~FakeNmcli() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path() const { return path_.string(); }
    // Gives one argument per line, or an empty string if the script never ran.
    std::string args() const {
        std::ifstream in(dir_ / "args");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static inline int counter_ = 0;
    fs::path dir_;
    fs::path path_;
};

std::vector<std::string> ssids(const std::vector<WifiNetworkInfo>& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n.ssid);
    return out;
}

TEST(WifiList, ParsesTerseOutputKeepingBlanksAndUndoingEscapes) {
    // Empty lines, lines of blanks and the carriage return go, while spaces inside a name stay.
    // "Lab\:5G" becomes "Lab:5G" and a doubled backslash becomes one. The repeated name stays,
    // since removing it is left to wifi_networks_from.
    const std::string output = "Home Network\n\nSK-Amp 01\nLab\\:5G\nback\\\\slash\r\n  \nHome Network\n";
    EXPECT_EQ(parse_nmcli_ssids(output),
              (std::vector<std::string>{"Home Network", "SK-Amp 01", "Lab:5G", "back\\slash", "Home Network"}));
    EXPECT_TRUE(parse_nmcli_ssids("").empty());
}

TEST(WifiList, RemovesRepeatsMarksMorvikNamesAndSorts) {
    auto list = wifi_networks_from({"Alpha", "SK-Amp", "Zulu", "Alpha", "myVY", "Beta", "sk-lower"});
    // Marked names come first, and each group is in byte order, which puts capitals ahead of small
    // letters. So "sk-lower", which has no marker, ends up after "Zulu".
    EXPECT_EQ(ssids(list), (std::vector<std::string>{"SK-Amp", "myVY", "Alpha", "Beta", "Zulu", "sk-lower"}));
    EXPECT_TRUE(list[0].matches_morvik);
    EXPECT_TRUE(list[1].matches_morvik);
    EXPECT_FALSE(list[2].matches_morvik);
    EXPECT_FALSE(list[5].matches_morvik);  // the markers are case-sensitive
    EXPECT_EQ(wifi_network_info_json(list[0]), (Json{{"ssid", "SK-Amp"}, {"matches_morvik", true}}));
}

TEST(WifiList, RunsNmcliInTerseModeWithoutAShell) {
    FakeNmcli tool("printf 'Cafe Wifi\\nSK-Amp 2\\n\\nCafe Wifi\\n'\n");
    NmcliWifiScanner scanner(tool.path());
    auto list = list_wifi_networks(scanner);
    EXPECT_EQ(ssids(list), (std::vector<std::string>{"SK-Amp 2", "Cafe Wifi"}));
    // Each argument stands on its own line, which shows that they were passed as separate words
    // and in this order.
    EXPECT_EQ(tool.args(), "-t\n-f\nSSID\ndevice\nwifi\nlist\n");
}

TEST(WifiList, ReportsToolFailures) {
    // The message has to carry both the exit code and what the tool wrote to its error output.
    FakeNmcli failing("echo 'Error: NetworkManager is not running.' >&2\nexit 8\n");
    try {
        NmcliWifiScanner(failing.path()).scan();
        ADD_FAILURE() << "no error";
    } catch (const CommandError& e) {
        EXPECT_EQ(std::string(e.what()), failing.path() + " exit 8: Error: NetworkManager is not running.");
    }
    try {
        NmcliWifiScanner("/nonexistent/nmcli").scan();
        ADD_FAILURE() << "no error";
    } catch (const CommandError& e) {
        EXPECT_EQ(std::string(e.what()), "/nonexistent/nmcli failed to spawn: No such file or directory");
    }
    FakeNmcli hanging("sleep 5\n");
    const auto start = std::chrono::steady_clock::now();
    try {
        NmcliWifiScanner(hanging.path(), 150ms).scan();
        ADD_FAILURE() << "no error";
    } catch (const CommandError& e) {
        EXPECT_EQ(std::string(e.what()), hanging.path() + " did not finish within 150 ms");
    }
    // The bound lies below the script's 5 s sleep, so a scanner that waited for the tool to finish
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

// Answers with whatever the test last put into its fields. A set failure wins over the names.
class FixedScanner : public WifiScanner {
public:
    std::vector<std::string> names;
    std::optional<std::string> failure;
    std::vector<std::string> scan() override {
        if (failure) throw CommandError(*failure);
        return names;
    }
};

TEST(WifiCommand, ListsFromTheManagedScanner) {
    testing::FakeApp app;
    auto scanner = std::make_shared<FixedScanner>();
    scanner->names = {"Alpha", "SK-Amp", "Alpha"};
    // Registered under the interface type and not as FixedScanner, so the command finds it where
    // it looks for a WifiScanner.
    app.states().manage<WifiScanner>(scanner);
    const WindowRef main = *app.window_ref("main");
    auto out = testing::invoke_command(app, "list_wifi_networks", Json::object(), main);
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.value,
              Json::parse(R"([{"matches_morvik":true,"ssid":"SK-Amp"},{"matches_morvik":false,"ssid":"Alpha"}])"));

    // The test keeps a share of the managed scanner, so the change takes effect without
    // registering again. It also shows that each call scans anew and keeps no earlier list.
    scanner->failure = "nmcli exit 8: down";
    auto failed = testing::invoke_command(app, "list_wifi_networks", Json::object(), main);
    EXPECT_EQ(failed.error, "nmcli exit 8: down");
}

}  // namespace
}  // namespace zuno
