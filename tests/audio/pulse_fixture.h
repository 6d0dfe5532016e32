#pragma once

// A private headless PulseAudio for one test: started through
// scripts/test-pulse.sh in a fresh folder (with "Zuno Virtual Measurement
// Output" and "Input"), reached through PULSE_SERVER, stopped at the end. The
// script's watchdog stops the server should the test process die first.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace zuno::audio_test {

class PrivatePulse {
public:
    static bool installed() { return std::system("command -v pulseaudio >/dev/null 2>&1") == 0; }

    // Starts the server; false (with the script's output in `error`) when it did not come up.
    bool start() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zuno-pulse-test.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return false;
        dir_ = tmpl;
        const std::string out = run(script() + " start " + dir_ + " " + std::to_string(getpid()) + " 2>&1");
        const auto pos = out.find("PULSE_SERVER=");
        if (pos == std::string::npos) {
            error_ = out;
            return false;
        }
        server_ = out.substr(pos + 13);
        server_.erase(server_.find_last_not_of("\r\n") + 1);
        if (const char* old = std::getenv("PULSE_SERVER")) previous_ = old;
        setenv("PULSE_SERVER", server_.c_str(), 1);
        return true;
    }

    void stop() {
        if (dir_.empty()) return;
        (void)run(script() + " stop " + dir_ + " 2>&1");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
        if (previous_) {
            setenv("PULSE_SERVER", previous_->c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }

    ~PrivatePulse() { stop(); }

    // pactl against this server; its standard output.
    std::string pactl(const std::string& args) const {
        return run("PULSE_SERVER=" + server_ + " pactl " + args + " 2>&1");
    }

    const std::string& server() const { return server_; }
    const std::string& error() const { return error_; }

private:
    static std::string script() { return std::string(ZUNO_SOURCE_DIR) + "/scripts/test-pulse.sh"; }

    static std::string run(const std::string& command) {
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return out;
        std::array<char, 512> buf;
        while (fgets(buf.data(), buf.size(), p)) out += buf.data();
        pclose(p);
        return out;
    }

    std::string dir_;
    std::string server_;
    std::string error_;
    std::optional<std::string> previous_;
};

// Base of the tests against the private server: skips (saying why) only when
// the pulseaudio binary is absent.
class PulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivatePulse::installed())
            GTEST_SKIP() << "pulseaudio is not installed: no private audio server to test against";
        ASSERT_TRUE(pulse_.start()) << "private PulseAudio did not start:\n" << pulse_.error();
    }
    void TearDown() override { pulse_.stop(); }

    PrivatePulse pulse_;
};

}  // namespace zuno::audio_test
