#include "links/serial/serial_extra_ports.h"

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zuno::serial {
namespace {

namespace fs = std::filesystem;

class ExtraPorts : public ::testing::Test {
protected:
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
    void write(const std::string& json) { std::ofstream(file_) << json; }

    int master_ = -1;
    int slave_ = -1;
    fs::path dir_, link_, file_;
};

TEST_F(ExtraPorts, ListsPseudoTerminalsWithTheirIdentityAndSkipsOtherPaths) {
    write(R"([{"path": ")" + link_.string() +
          R"(", "vid": 8137, "pid": 148, "product": "ZUNO QZ Bootloader", "serial_number": "7"},
              {"path": "/etc/passwd", "vid": 7504, "pid": 148},
              {"vid": 1}, 5, {"path": ")" +
          link_.string() + R"(", "vid": 70000}])");
    const auto ports = read_extra_ports(file_.string(), lab_pty_device);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].path, link_.string());
    EXPECT_EQ(ports[0].bus, PortBus::Usb);
    EXPECT_EQ(ports[0].vid, 0x1fc9);
    EXPECT_EQ(ports[0].pid, 0x0094);
    EXPECT_EQ(ports[0].product, "ZUNO QZ Bootloader");
    EXPECT_EQ(ports[0].serial_number, "7");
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
    write("not json");
    EXPECT_TRUE(enumerate().empty());
}

TEST_F(ExtraPorts, APortTheMachineListsAlreadyIsNotRepeated) {
    write(R"([{"path": ")" + link_.string() + R"(", "vid": 7504, "pid": 148}])");
    auto enumerate = with_extra_ports(
        [this] {
            PortRecord own;
            own.path = link_.string();
            return std::vector<PortRecord>{own};
        },
        file_.string());
    EXPECT_EQ(enumerate().size(), 1u);
}

TEST_F(ExtraPorts, APseudoTerminalNeedsNoDtr) {
    EXPECT_THROW(raise_dtr(slave_), PortError);
    EXPECT_NO_THROW(raise_dtr_unless_pty(slave_));
}

}  // namespace
}  // namespace zuno::serial
