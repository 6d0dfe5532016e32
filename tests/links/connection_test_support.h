#pragma once

// Shared pieces of the link tests: the application with its commands
// and connection state, and pseudo-terminal peers.

#include "links/ble/ble_manager.h"
#include "links/connection/connection_state.h"
#include "links/link_test_support.h"
#include "links/serial/serial_manager.h"
#include "support/composition.h"
#include "support/fake_app.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuno::testing {

using namespace std::chrono_literals;

// A pseudo-terminal whose master end the test holds, as the device.
class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
        slave_path_ = ::ptsname(master_);
    }
    ~Pty() { hang_up(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master() const { return master_; }

    void hang_up() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void send(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // Reads until `count` bytes arrived or the time is up.
    std::vector<std::uint8_t> receive(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::vector<std::uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            std::uint8_t buf[4096];
            ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
            if (n > 0) out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

private:
    int master_ = -1;
    std::string slave_path_;
};

// A private folder removed at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zuno-conn-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points `link` at `target` (replacing an earlier link).
inline void point_link(const std::filesystem::path& link, const std::string& target) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(target, link);
}

// Serial settings for tests: a private lab path, short limits, no real ports.
inline SerialConfig test_serial_config(const std::filesystem::path& lab_path) {
    SerialConfig c;
    c.lab_path = lab_path.string();
    c.timings.old_loop_wait = 500ms;
    c.timings.disconnect_wait = 500ms;
    c.timings.write_limit = 300ms;
    c.enumerate = [] { return std::vector<serial::PortRecord>{}; };
    return c;
}

struct ConnectionTimings {
    // How long `list_devices` waits for the Bluetooth adapter's answer.
    std::chrono::milliseconds ble_list_limit{2000};
};

// What a link test sets up: the serial settings, the Bluetooth list limit and,
// where a test brings its own, stream kinds and connection sources (the
// serial kind is always plugged first).
struct ConnectionOptions {
    SerialConfig serial;
    ConnectionTimings timings;
    LinkPlugins plugins;
};

// The application with the connection state and every module's commands.
class Harness {
public:
    explicit Harness(ConnectionOptions options, std::shared_ptr<ble::BleCentral> central = nullptr,
                     BleTimings ble_timings = {}) {
        app.states().manage(std::make_shared<SerialConfig>(std::move(options.serial)));
        ble_timings.list_limit = options.timings.ble_list_limit;
        if (central) {
            ble = BleManager::create(app, std::move(central), ble_timings);
            app.states().manage(ble);
        }
        // What the application plugs in, unless the test brings its own.
        const auto& links = app_composition().links;
        LinkPlugins plugins = links;
        if (!options.plugins.kinds.empty()) {
            plugins.kinds = {};
            for (const auto& kind : links.kinds)
                if (kind.kind == kSerialKind) plugins.kinds.push_back(kind);
            for (auto& kind : options.plugins.kinds) plugins.kinds.push_back(std::move(kind));
        }
        if (!options.plugins.sources.empty()) plugins.sources = std::move(options.plugins.sources);
        state = std::make_shared<ConnectionState>(app, std::move(plugins));
        app.states().manage(state);
    }
    // Calls a command from the window `label` and waits for its answer.
    CallOutcome call(const std::string& label, const std::string& name, Json args = Json::object(),
                     std::chrono::milliseconds limit = 10s) {
        auto ref = app.window_ref(label);
        if (!ref) throw std::runtime_error("no window " + label);
        return invoke_command(app, name, std::move(args), *ref, std::nullopt, limit);
    }
    // The answer's JSON value; fails the test on an error.
    Json ok(const std::string& label, const std::string& name, Json args = Json::object()) {
        auto o = call(label, name, std::move(args));
        if (o.error) throw std::runtime_error(name + " failed: " + *o.error);
        return o.value;
    }
    // The error text (empty when the command succeeded).
    std::string error(const std::string& label, const std::string& name, Json args = Json::object()) {
        return call(label, name, std::move(args)).error.value_or("");
    }

    // Events of one name addressed to one window.
    std::vector<Json> events(const std::string& label, const std::string& event) const {
        std::vector<Json> out;
        for (const auto& e : app.emitted(event)) {
            if (e.target == label) out.push_back(e.payload);
        }
        return out;
    }
    // Names of the link events a window received, in order.
    std::vector<std::string> event_names(const std::string& label) const {
        std::vector<std::string> out;
        for (const auto& e : app.emitted()) {
            if (e.target == label && e.event.rfind("connection:", 0) == 0) out.push_back(e.event);
        }
        return out;
    }

    FakeApp app;
    std::shared_ptr<BleManager> ble;
    std::shared_ptr<ConnectionState> state;
};

// wait_until under the name the link tests use.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    return wait_until(std::move(pred), limit);
}

}  // namespace zuno::testing
