/*
 * Checks how serial ports named in a JSON file join the machine's own list, using a real
 * pseudo-terminal reached through a symbolic link. The fixture makes the terminal, the link and a
 * path for the file; the listing tests write the file and then list ports, directly or through a
 * wrapped enumerator. That enumerator is given the file's path, not its content, so a test can
 * rewrite the file between two calls. The last tests leave the file aside and check terminal
 * settings and DTR on the same terminal.
 */
#include "links/serial/serial_extra_ports.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zuno::serial {
namespace {

namespace fs = std::filesystem;

class ExtraPorts : public ::testing::Test {
protected:
    // The process id in the directory name keeps test processes running side by side apart. The
    // JSON file is not created here, so a test starts with it missing.
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        dir_ = fs::temp_directory_path() / ("zuno-extra-ports-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        link_ = dir_ / "ttyQZ";
        fs::create_symlink(name, link_);
        file_ = dir_ / "ports.json";
    }
    void TearDown() override {
        ::close(master_);
        ::close(slave_);
        fs::remove_all(dir_);
    }
    // The temporary stream closes at the end of the statement, so the content is complete on disk
    // before the next read. Earlier content is replaced.
    void write(const std::string& json) { std::ofstream(file_) << json; }

    int master_ = -1;
    int slave_ = -1;
    fs::path dir_, link_, file_;
};

TEST_F(ExtraPorts, ListsPseudoTerminalsWithTheirIdentityAndSkipsOtherPaths) {
    // Five entries, of which two survive: a path that is no pseudo-terminal, an object without a
    // path and a bare number are skipped one by one without spoiling the list. The same path twice
    // gives two records, so entries are not merged within the file.
    write(R"([{"path": ")" + link_.string() +
          R"(", "vid": 8137, "pid": 148, "product": "ZUNO QZ Bootloader", "serial_number": "7"},
              {"path": "/etc/passwd", "vid": 7504, "pid": 148},
              {"vid": 1}, 5, {"path": ")" +
          link_.string() + R"(", "vid": 70000}])");
    const auto ports = read_extra_ports(file_.string(), lab_pty_device);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].path, link_.string());
    EXPECT_EQ(ports[0].bus, PortBus::Usb);
    // JSON has no hexadecimal numbers: 8137 is 0x1FC9 and 148 is 0x94.
    EXPECT_EQ(ports[0].vid, 0x1fc9);
    EXPECT_EQ(ports[0].pid, 0x0094);
    EXPECT_EQ(ports[0].product, "ZUNO QZ Bootloader");
    EXPECT_EQ(ports[0].serial_number, "7");
    // 70000 is above 65535, the largest 16-bit id. The bad field is dropped and the port kept.
    EXPECT_FALSE(ports[1].vid.has_value());  // out of range
}

TEST_F(ExtraPorts, IsReadAgainAtEveryListingSoAnIdentityCanChange) {
    auto enumerate = with_extra_ports([] { return std::vector<PortRecord>{}; }, file_.string());
    EXPECT_TRUE(enumerate().empty());  // no file yet
    write(R"([{"path": ")" + link_.string() + R"(", "vid": 7504, "pid": 148}])");
    ASSERT_EQ(enumerate().size(), 1u);
    EXPECT_EQ(enumerate()[0].vid, 0x1d50);
    write(R"([{"path": ")" + link_.string() + R"(", "vid": 8137, "pid": 148}])");
    EXPECT_EQ(enumerate()[0].vid, 0x1fc9);
    // A file that cannot be parsed gives no extra ports; the last good list is not kept.
    write("not json");
    EXPECT_TRUE(enumerate().empty());
}

TEST_F(ExtraPorts, APortTheMachineListsAlreadyIsNotRepeated) {
    write(R"([{"path": ")" + link_.string() + R"(", "vid": 7504, "pid": 148}])");
    auto enumerate = with_extra_ports(
        [this] {
            // The same path comes from both sources, this time without an id from the machine.
            // Only the count is checked, so the two are matched by path.
            PortRecord own;
            own.path = link_.string();
            return std::vector<PortRecord>{own};
        },
        file_.string());
    EXPECT_EQ(enumerate().size(), 1u);
}

TEST_F(ExtraPorts, OnlyARegularFileOfThisUserUnderTheLimitIsRead) {
    const std::string entry = R"([{"path": ")" + link_.string() + R"(", "vid": 7504, "pid": 148}])";
    write(entry);
    // The control: the entry is valid and gets listed, so the empty results below come from the
    // kind, size or owner of the file.
    ASSERT_EQ(read_extra_ports(file_.string(), lab_pty_device).size(), 1u);
    // A device that never ends, a FIFO without a writer and a link to one: nothing, and at once.
    const auto fifo = dir_ / "ports.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto fifo_link = dir_ / "fifo-link.json";
    fs::create_symlink(fifo, fifo_link);
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end,
    // so the time is checked as well as the result.
    const auto started = std::chrono::steady_clock::now();
    for (const fs::path& bad : {fs::path("/dev/zero"), fifo, fifo_link, dir_}) {
        EXPECT_TRUE(read_extra_ports(bad.string(), lab_pty_device).empty()) << bad;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // Larger than 64 KiB (the list padded with blanks).
    write(entry + std::string(64 * 1024, ' '));
    EXPECT_TRUE(read_extra_ports(file_.string(), lab_pty_device).empty());
    // Another user's file (only root can make one here).
    write(entry);
    // Root may open a file whoever owns it, so the empty list here comes from a check of the owner
    // and not from a failed open.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file_.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(read_extra_ports(file_.string(), lab_pty_device).empty());
    }
}

TEST_F(ExtraPorts, APseudoTerminalInUseAsATerminalIsNotListed) {
    write(R"([{"path": ")" + link_.string() + R"(", "vid": 7504, "pid": 148}])");
    auto enumerate = with_extra_ports([] { return std::vector<PortRecord>{}; }, file_.string());
    ASSERT_EQ(enumerate().size(), 1u);  // a simulator's pseudo-terminal
    // A process makes it the controlling terminal of its session, as a shell's terminal is.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // setsid comes before TIOCSCTTY because only a session leader without a terminal can take one,
    // and a forked child is free to become that leader. Ending through _exit keeps the fixture's
    // clean-up out of the child, where it would delete the parent's directory.
    if (child == 0) {
        // Nothing of the test's output stays open in the child.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::alarm(30);  // never outlives a stuck test
        ::pause();
        ::_exit(0);
    }
    // Ends and reaps the child on each way out of the test, before the fixture closes the
    // terminal.
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{child};
    bool listed = true;
    // The child takes the terminal at its own pace, so the listing is polled: up to 400 rounds of
    // 5 ms, about two seconds.
    for (int i = 0; i < 400 && listed; ++i) {
        listed = !enumerate().empty();
        if (listed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(listed) << "a terminal in use is still listed";
}

TEST_F(ExtraPorts, APortLetGoGetsItsTerminalSettingsBack) {
    struct termios before {};
    ASSERT_EQ(::tcgetattr(slave_, &before), 0);
    // Line mode must be on at the start, or finding it off after the open would prove nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);
    // Settings belong to the terminal and not to a descriptor, so the fixture's own slave
    // descriptor sees what this open changes and what close_port puts back.
    const int fd = open_lab_pty(link_.string());
    struct termios raw {};
    ASSERT_EQ(::tcgetattr(slave_, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & ICANON);
    close_port(fd);
    struct termios after {};
    ASSERT_EQ(::tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// A pseudo-terminal has no modem lines, so the plain request throws; the other function must
// accept that case.
TEST_F(ExtraPorts, APseudoTerminalNeedsNoDtr) {
    EXPECT_THROW(raise_dtr(slave_), PortError);
    EXPECT_NO_THROW(raise_dtr_unless_pty(slave_));
}

}  // namespace
}  // namespace zuno::serial
