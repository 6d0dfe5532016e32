/*
 * Runs the socket HID backend against a one-shot Unix-socket server and checks how it parses
 * device descriptions. For each description the test starts a new server, points the backend at
 * its path and enumerates once; the server thread reads a three-byte request head and answers with
 * a 'D' frame holding the text. A well-formed description must become one entry, while a malformed
 * vendor or product id must surface as a HidError with a fixed message.
 */
#include "app/e2e/hid_socket_backend.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace zuno {
namespace {

// A simulator that answers one enumeration with the given description.
class DescribingSimulator {
public:
    explicit DescribingSimulator(std::string description) : description_(std::move(description)) {
        char dir_template[] = "/tmp/zuno-hid-sock.XXXXXX";
        dir_ = ::mkdtemp(dir_template);
        path_ = dir_ + "/sim.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        // The socket is already listening here, so a client may connect as soon as the constructor
        // returns, even before accept runs.
        thread_ = std::thread([this] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            unsigned char head[3];
            if (::recv(fd, head, sizeof head, MSG_WAITALL) == 3) {
                // The length follows 'D' as two bytes, high byte first: the 22 characters of
                // "0525:ffff:Quella:DSP 8" are sent as 0x00 0x16.
                std::string reply = {'D', static_cast<char>(description_.size() >> 8),
                                     static_cast<char>(description_.size() & 0xff)};
                reply += description_;
                (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        });
    }
    // The shutdown wakes a thread still blocked in accept, so the join ends even if no client
    // came. The descriptor is closed only after the join, while no thread can still use it.
    ~DescribingSimulator() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        std::filesystem::remove_all(dir_);
    }
    const std::string& path() const { return path_; }

private:
    std::string description_, dir_, path_;
    int listener_ = -1;
    std::thread thread_;
};

TEST(HidSocketBackend, ADescriptionThatDoesNotParseIsReportedAsSuch) {
    {
        DescribingSimulator sim("0525:ffff:Quella:DSP 8");
        const auto entries = make_socket_hid_backend(sim.path())->enumerate(0, 0);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].vendor_id, 0x0525);
        EXPECT_EQ(entries[0].product_id, 0xffff);
        EXPECT_EQ(entries[0].product, "DSP 8");
    }
    // Each string breaks one id: non-hex letters, an empty field, five digits, a sign, a leading
    // space, a 0x prefix. The strtoul family would take the last three, so they pin down a
    // stricter parser.
    for (const std::string bad : {"zz:ffff:Q:P", ":ffff:Q:P", "0525:10000:Q:P", "0525:-1:Q:P", "0525: ff:Q:P",
                                  "0x25:ffff:Q:P", "0525:fffff:Q:P"}) {
        DescribingSimulator sim(bad);
        try {
            make_socket_hid_backend(sim.path())->enumerate(0, 0);
            // This failure neither throws nor returns, so the remaining strings are still tried.
            ADD_FAILURE() << bad << " was accepted";
        } catch (const HidError& e) {
            EXPECT_STREQ(e.what(), "bad id in the device description") << bad;
        } catch (const std::exception& e) {
            ADD_FAILURE() << bad << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace zuno
