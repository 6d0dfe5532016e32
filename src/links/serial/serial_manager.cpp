/*
 * Runs one window's serial link: it lists ports, opens one, forwards received bytes as events and
 * writes to the port. A connect duplicates the port's descriptor, giving one half to a ReadTask on
 * the I/O context and the other to a PortWriter used on the caller's thread. Both sides meet in
 * Shared, whose generation counter names the current connection: moving it on ends that
 * connection, and a read loop that finds another number stays silent. connect and disconnect
 * exclude each other through lifecycle_mutex_; writes have a mutex of their own, so a disconnect
 * can interrupt one.
 */
#include "links/serial/serial_manager.h"

#include "base/command_error.h"
#include "desktop/owner_events.h"
#include "links/connection/connection_traffic_log.h"
#include "shell/logging.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <future>

namespace zuno {

namespace asio = boost::asio;
using Millis = std::chrono::milliseconds;

namespace {

// Used when a connect asks for a baud rate of 0.
constexpr std::uint32_t kDefaultBaud = 115200;
constexpr std::size_t kReadChunk = 1024;
constexpr const char* kMacDialInPrefix = "/dev/tty.";
constexpr Millis kCloseDrainLimit{250};  // queued output gets this long before a close discards it

std::shared_ptr<spdlog::logger> serial_log() { return logging::get("app_lib::serial_manager"); }

const char* device_type_text(serial::PortBus bus) {
    switch (bus) {
        case serial::PortBus::Usb:
            return "usb";
        case serial::PortBus::Pci:
            return "pci";
        case serial::PortBus::Bluetooth:
            return "bluetooth";
        case serial::PortBus::Other:
            break;
    }
    return "unknown";
}

}  // namespace

OrderedJson serial_device_info_json(const SerialDeviceInfo& info) {
    OrderedJson out;
    out["id"] = info.id;
    out["name"] = info.name;
    out["device_type"] = info.device_type;
    out["manufacturer"] = optional_json(info.manufacturer);
    out["product"] = optional_json(info.product);
    out["vid"] = optional_json(info.vid);
    out["pid"] = optional_json(info.pid);
    out["serial_number"] = optional_json(info.serial_number);
    return out;
}

SerialDeviceInfo serial_device_info(const serial::PortRecord& port) {
    SerialDeviceInfo info;
    info.id = port.path;
    info.device_type = device_type_text(port.bus);
    if (port.bus == serial::PortBus::Usb) {
        info.manufacturer = port.manufacturer;
        info.product = port.product;
        info.vid = port.vid;
        info.pid = port.pid;
        info.serial_number = port.serial_number;
    }
    // Taken from info, not from the record: a port on another bus is named by its path even if its
    // record holds a product.
    info.name = info.product.value_or(port.path);
    return info;
}

std::string lab_path_setting(const char* value) {
    if (!value || !*value) return kLabPtyPath;
    const std::string_view text(value);
    // Plain char may be signed; without the cast a UTF-8 byte such as 0xC3 would be negative,
    // count as below 0x20 and get the path refused.
    const bool control =
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (text.front() != '/' || control) {
        serial_log()->warn("{} is not an absolute path; the lab port stays at {}", kLabPtyVariable, kLabPtyPath);
        return kLabPtyPath;
    }
    return std::string(text);
}

SerialDeviceInfo lab_device_info(const std::string& lab_path) {
    return SerialDeviceInfo{lab_path, "ZUNO LAB DSP", "usb", "ZUNO", "ZUNO LAB DSP", std::nullopt, std::nullopt, "591"};
}

// ---- fields shared with the read loop ------------------------------------

// The write half of an open port: its own descriptor plus a wake-up, so
// closing the link ends a write that is waiting for the device.
class SerialManager::PortWriter {
public:
    enum class Outcome { Done, TimedOut, Closed };

    // Without an eventfd the writer still works, but interrupt() then does nothing and a waiting
    // write ends only by the device or its deadline.
    explicit PortWriter(int fd) : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    // Runs when the last shared_ptr goes. A write in progress holds one, so its descriptor is not
    // closed under it.
    ~PortWriter() {
        serial::release_output(fd_, kCloseDrainLimit);
        ::close(fd_);  // the read half holds the port on until it is closed too
        if (wake_ >= 0) ::close(wake_);
    }
    PortWriter(const PortWriter&) = delete;
    PortWriter& operator=(const PortWriter&) = delete;

    // The counter is never read back, so the wake-up stays readable: a write that starts to wait
    // only after the interrupt still ends at its first poll.
    void interrupt() {
        std::uint64_t one = 1;
        if (wake_ >= 0) [[maybe_unused]]
            auto n = ::write(wake_, &one, sizeof one);
    }

    // Writes everything before `deadline`; throws serial::PortError on a write error.
    Outcome write_all(const LinkBytes& data, std::chrono::steady_clock::time_point deadline) {
        // Each round tries to write first and waits only when the port takes nothing, so data that
        // fits goes out without a poll. Empty data is Done at once.
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) throw serial::PortError(std::strerror(errno));
            // Rounded up, so that 0.4 ms left still waits 1 ms; rounded down it would be 0 and end
            // the write before its deadline.
            auto left = std::chrono::ceil<Millis>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Outcome::TimedOut;
            pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_, POLLIN, 0}};
            // When this times out, the loop tries one more write and only then, with no time left,
            // returns TimedOut.
            int r = ::poll(fds, wake_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (r < 0 && errno != EINTR) throw serial::PortError(std::strerror(errno));
            // Looked at before the next write, so a link that is closing sends nothing more even
            // if the port has become ready as well.
            if (r > 0 && wake_ >= 0 && (fds[1].revents & POLLIN)) return Outcome::Closed;
        }
        return Outcome::Done;
    }

private:
    int fd_;
    int wake_;
};

// Sorts a read's result for the loop. Zero bytes without an error count as end of stream, just
// like eof. A cancelled read comes out as Failed, so on_read has to recognise it before it acts on
// a failure.
SerialReadStep serial_read_step(const boost::system::error_code& ec, std::size_t n) {
    if (!ec) return n > 0 ? SerialReadStep::Deliver : SerialReadStep::Ended;
    if (ec == asio::error::eof) return SerialReadStep::Ended;
    if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::timed_out ||
        ec == asio::error::interrupted) {
        return SerialReadStep::Retry;
    }
    return SerialReadStep::Failed;
}

// Owned jointly by the manager and its read tasks, so a loop that ends after its manager is gone
// still finds valid state.
struct SerialManager::Shared {
    Shared(AppHandle& a, asio::io_context& i, std::string o) : app(a), io(i), owner(std::move(o)) {}

    AppHandle& app;
    asio::io_context& io;
    const std::string owner;
    std::atomic<bool> connected{false};
    // Moves up at each connect, disconnect and claimed close and is never set back, so an old loop
    // cannot take a later connection for its own.
    std::atomic<std::uint64_t> generation{0};
    mutable std::mutex port_mutex;
    std::optional<std::string> port_name;
    std::mutex writer_mutex;
    std::shared_ptr<PortWriter> writer;
    std::shared_ptr<spdlog::logger> log = serial_log();

    // Returns a shared copy: the writer stays alive for the caller after the lock is released,
    // even if the link is cleared meanwhile.
    std::shared_ptr<PortWriter> current_writer() {
        std::lock_guard lock(writer_mutex);
        return writer;
    }
    void set_writer(std::shared_ptr<PortWriter> w) {
        // Declared outside the locked block so that the old writer is interrupted, and possibly
        // destroyed, without writer_mutex held; its destructor may spend the drain limit on queued
        // output.
        std::shared_ptr<PortWriter> old;
        {
            std::lock_guard lock(writer_mutex);
            old = std::exchange(writer, std::move(w));
        }
        if (old) old->interrupt();
    }
    void set_port(std::optional<std::string> name) {
        std::lock_guard lock(port_mutex);
        port_name = std::move(name);
    }
    // Closed state: no writer, not connected, no port name (in that order).
    void clear_link() {
        // From here a new write finds no writer, and one that is waiting wakes up and ends as
        // Closed.
        set_writer(nullptr);
        connected = false;
        set_port(std::nullopt);
    }
    // Claims the closing of connection `gen`: true for exactly one caller.
    bool claim_close(std::uint64_t gen) { return generation.compare_exchange_strong(gen, gen + 1); }

    void emit(const char* event, Json payload) { emit_to_owner(app, owner, event, std::move(payload)); }
    void emit_disconnected() { emit("connection:disconnected", Json{{"type", kSerialKind}}); }
    void emit_error(const std::string& error) {
        emit("connection:error", Json{{"error", error}, {"type", kSerialKind}});
    }
};

// ---- the read loop --------------------------------------------------------

// One read loop per successful connect, on the links' I/O context: reads up to 1,024
// bytes at a time from the read half and forwards each chunk. It ends
// silently when its link was closed or replaced (another generation), and
// closes the link itself on end of stream or a read error, but only while
// its generation is still the current one.
class SerialManager::ReadTask : public std::enable_shared_from_this<ReadTask> {
public:
    ReadTask(std::shared_ptr<Shared> shared, int fd, std::uint64_t gen)
        : shared_(std::move(shared)),
          gen_(gen),
          strand_(asio::make_strand(shared_->io)),
          stream_(strand_, fd),
          done_(done_promise_.get_future().share()) {}

    // Posted rather than run directly, so the loop's flags and stream are touched on the strand
    // only and need no lock. The captured pointer keeps the task alive, which means it must be
    // owned by a shared_ptr.
    void start() {
        asio::post(strand_, [self = shared_from_this()] { self->step(); });
    }
    // Asks the loop to end: its pending read is cancelled.
    void stop() {
        // Returns at once and may be called from another thread. A pending read comes back as
        // aborted and finishes the loop; if none is pending, the next step() sees the flag. On a
        // loop that has already ended it changes nothing.
        asio::post(strand_, [self = shared_from_this()] {
            self->stopping_ = true;
            self->close_stream();
        });
    }
    // False when the limit passes first. On the I/O context's only thread it could do nothing but
    // time out, because the handlers it waits for run there.
    bool wait(Millis limit) const { return done_.wait_for(limit) == std::future_status::ready; }

private:
    void step() {
        // connect() must set connected before it starts the loop, or the first step would end it
        // here.
        if (stopping_ || !shared_->connected) return finish();
        if (shared_->generation != gen_) {
            shared_->log->info("Read loop gen={} superseded, exiting", gen_);
            return finish();
        }
        // One read is outstanding at a time, and the next starts after the handler has copied its
        // bytes, so buffer_ can be reused. The handler's pointer keeps the task and its buffer
        // alive until then.
        stream_.async_read_some(
            asio::buffer(buffer_),
            asio::bind_executor(strand_, [self = shared_from_this()](const boost::system::error_code& ec,
                                                                     std::size_t n) { self->on_read(ec, n); }));
    }

    void on_read(const boost::system::error_code& ec, std::size_t n) {
        auto& log = *shared_->log;
        const SerialReadStep next = serial_read_step(ec, n);
        if (next == SerialReadStep::Deliver) {
            LinkBytes chunk(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
            // Scanned before the log level is checked, so the mask sees each delivered chunk in
            // order whether or not debug logging is on.
            auto mask = rx_mask_.scan(chunk);
            if (log.should_log(spdlog::level::debug)) {
                if (is_log_text(chunk)) {
                    log.debug("Serial RX: {} bytes ascii={}", n, escaped_text(chunk, mask, false));
                } else {
                    log.debug("Serial RX: {} bytes hex={}", n, hex_text(chunk, mask));
                }
            }
            shared_->emit("connection:data", Json{{"data", chunk}, {"type", kSerialKind}});
            return step();
        }
        // Must come before the failure branch: closing the stream on purpose aborts the read,
        // which would otherwise be announced as a read error.
        if (stopping_ || ec == asio::error::operation_aborted) return finish();
        if (next == SerialReadStep::Ended) {
            log.info("Serial port EOF (gen={})", gen_);
            // If this loop and a timed-out write both try to close generation 4, one of them turns
            // it into 5 and announces the closing; the other finds 5, gets false and stays silent.
            if (shared_->claim_close(gen_)) {
                shared_->clear_link();
                shared_->emit_disconnected();
            }
            return finish();
        }
        // Comes after the stop test, so a temporary condition cannot keep a loop going that was
        // asked to end.
        if (next == SerialReadStep::Retry) return step();
        log.error("Serial read error (gen={}): {}", gen_, ec.message());
        if (shared_->claim_close(gen_)) {
            // Cleared before the events go out, so whoever reacts to them already finds the link
            // closed.
            shared_->clear_link();
            shared_->emit_error("Read error: " + ec.message());
            shared_->emit_disconnected();
        }
        finish();
    }

    // Closing the read half also cancels its pending read.
    void close_stream() {
        if (!stream_.is_open()) return;
        // No drain time here: waiting would hold up the strand, and pending output is left to the
        // write half and its own limit.
        serial::release_output(stream_.native_handle(), Millis(0));
        boost::system::error_code ec;
        // The overload with an error code does not throw, which matters as this runs inside
        // handlers; the result is not needed.
        stream_.close(ec);
    }

    void finish() {
        // Setting the promise a second time would throw, so a repeated call returns here.
        if (finished_) return;
        finished_ = true;
        // The read half is closed before the promise is set: a connect waiting for this loop may
        // open the same port next.
        close_stream();
        shared_->log->info("Read loop gen={} terminated", gen_);
        done_promise_.set_value();
    }

    // The order of these members matters, as they are built in it: strand_ needs shared_, stream_
    // needs strand_, and done_ takes its future from done_promise_.
    std::shared_ptr<Shared> shared_;
    const std::uint64_t gen_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::posix::stream_descriptor stream_;
    std::array<std::uint8_t, kReadChunk> buffer_{};
    TrafficMask rx_mask_;
    bool stopping_ = false;
    bool finished_ = false;
    std::promise<void> done_promise_;
    std::shared_future<void> done_;
};

// ---- the manager ------------------------------------------------------------

SerialManager::SerialManager(AppHandle& app, asio::io_context& io, std::string owner, SerialConfig config)
    : shared_(std::make_shared<Shared>(app, io, std::move(owner))), config_(std::move(config)) {}

SerialManager::~SerialManager() {
    // A window's manager goes with its entry: end its loop without events.
    ++shared_->generation;
    shared_->clear_link();
    // Only asks the loop to end and does not wait; the task keeps itself and Shared alive until it
    // has finished.
    if (auto task = take_read_task()) task->stop();
}

std::vector<SerialDeviceInfo> SerialManager::list_devices(const SerialConfig& config) {
    std::vector<serial::PortRecord> ports;
    try {
        ports = config.enumerate();
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to list ports: ") + e.what());
    }
    std::vector<SerialDeviceInfo> out;
    for (const auto& port : ports) {
        if (port.path.starts_with(kMacDialInPrefix)) continue;
        out.push_back(serial_device_info(port));
    }
    // Offered once: if the enumeration already lists the lab path, that entry stands and no second
    // one is added.
    if (!config.lab_path.empty() &&
        std::none_of(out.begin(), out.end(), [&](const SerialDeviceInfo& d) { return d.id == config.lab_path; })) {
        try {
            // Called for its exception only: if it throws, the lab port is not offered.
            config.lab_device(config.lab_path);
            out.push_back(lab_device_info(config.lab_path));
        } catch (const std::exception& e) {
            // A lab path that does not exist is the ordinary case and is not logged. One that
            // exists but was refused, or that cannot be looked up, is.
            if (::access(config.lab_path.c_str(), F_OK) == 0 || errno != ENOENT) {
                serial_log()->info("Lab port {} not offered: {}", config.lab_path, e.what());
            }
        }
    }
    return out;
}

// Enumerates again at each call, so a port that has vanished since the last listing is refused. It
// applies the same prefix filter as list_devices, so a port hidden there cannot be opened either.
bool SerialManager::is_listed_port(const std::string& port_name) const {
    const auto ports = config_.enumerate();
    return std::any_of(ports.begin(), ports.end(), [&](const serial::PortRecord& p) {
        return p.path == port_name && !p.path.starts_with(kMacDialInPrefix);
    });
}

// Takes and clears in one step: when a disconnect and a timed-out write both want to stop the
// loop, only one gets the task and the other gets null.
std::shared_ptr<SerialManager::ReadTask> SerialManager::take_read_task() {
    std::lock_guard lock(task_mutex_);
    return std::exchange(read_task_, nullptr);
}

// Null texts leave out their log lines, and `expired` needs one {} for the limit. Running out of
// time is only logged, not thrown.
void SerialManager::stop_read_task(const std::shared_ptr<ReadTask>& task, Millis limit, const char* waiting,
                                   const char* done, const char* expired, const char* aborted) {
    auto& log = *shared_->log;
    if (waiting) log.info("{}", waiting);
    task->stop();
    if (task->wait(limit)) {
        if (done) log.info("{}", done);
        return;
    }
    // The loop's handler has not run yet (its context is busy): it finds
    // the stop request whenever it runs; nothing is waited for any longer.
    log.warn("{}", fmt::format(fmt::runtime(expired), duration_text(limit)));
    if (aborted) log.info("{}", aborted);
}

void SerialManager::connect(const std::string& port_name, std::uint32_t baud) {
    auto& log = *shared_->log;
    log.info("Serial connect start: port={}, baud={}", port_name, baud);
    // Held for the whole connect, waits included, so a disconnect called meanwhile runs after it
    // and closes the finished link.
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (shared_->connected) throw CommandError("Already connected to a device");

    // The lab path skips the listing check and takes no baud rate; an empty lab path turns this
    // case off.
    const bool lab = !config_.lab_path.empty() && port_name == config_.lab_path;
    if (!lab) {
        // Only a port of this machine may be opened, never any path a page names.
        bool listed = false;
        try {
            listed = is_listed_port(port_name);
        } catch (const std::exception& e) {
            throw CommandError("Failed to open port " + port_name + ": cannot list serial ports: " + e.what());
        }
        if (!listed) throw CommandError("Failed to open port " + port_name + ": not a serial port of this machine");
    }

    // Counted up before the old loop is stopped, so that loop is already superseded and can no
    // longer close or announce anything. The number stays used even if opening the port fails.
    const std::uint64_t gen = ++shared_->generation;
    log.info("Serial connect gen={}, waiting for old read loop...", gen);
    // A loop that ended by itself on end of stream or an error is still stored here; its wait
    // returns at once.
    if (auto old = take_read_task()) {
        stop_read_task(old, config_.timings.old_loop_wait, "Waiting for old read loop to terminate...",
                       "Old read loop done", "Old read loop didn't exit in {}, aborting", "Old read loop aborted");
    }

    const std::uint32_t effective = baud == 0 ? kDefaultBaud : baud;
    log.info("Serial connect: opening port {} at {}...", port_name, effective);
    // Until the ReadTask exists, nothing owns this descriptor, so each failure below has to close
    // it before throwing.
    int fd = -1;
    try {
        fd = lab ? config_.open_lab(port_name) : config_.open_port(port_name, effective);
    } catch (const std::exception& e) {
        throw CommandError("Failed to open port " + port_name + ": " + e.what());
    }
    if (lab) {
        log.debug("ZUNO LAB PTY does not require DTR");
    } else {
        try {
            config_.raise_dtr(fd);
        } catch (const std::exception& e) {
            serial::close_port(fd);
            throw CommandError(std::string("Failed to set DTR: ") + e.what());
        }
    }

    log.info("Serial connect: port opened, splitting...");
    // Both numbers refer to the same open port and share its file status flags, such as
    // non-blocking mode. Each half closes its own, and the port is released when both are closed.
    int write_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (write_fd < 0) {
        // Saved first, because closing the port may change errno.
        const std::string error = std::strerror(errno);
        serial::close_port(fd);
        throw CommandError("Failed to open port " + port_name + ": " + error);
    }
    std::shared_ptr<ReadTask> task;
    try {
        task = std::make_shared<ReadTask>(shared_, fd, gen);
    } catch (const std::exception& e) {
        ::close(write_fd);
        serial::close_port(fd);
        throw CommandError("Failed to open port " + port_name + ": " + e.what());
    }

    // The writer, the flag and the name are set before the event, so a listener can write at once;
    // the loop starts after it, so no data event comes before "connected".
    shared_->set_writer(std::make_shared<PortWriter>(write_fd));
    shared_->connected = true;
    shared_->set_port(port_name);
    shared_->emit("connection:connected", Json{{"deviceId", port_name}, {"type", kSerialKind}});
    task->start();
    {
        // lifecycle_mutex_ is not enough here, since a timed-out write takes the task without
        // holding it.
        std::lock_guard lock(task_mutex_);
        read_task_ = task;
    }
    log.info("Connected to serial port: {} (baud: {}, gen={})", port_name, effective, gen);
}

void SerialManager::disconnect() {
    // write_mutex_ is deliberately not taken: with it, a disconnect would wait for a stuck write,
    // up to 5 seconds by default, instead of waking it.
    std::lock_guard lifecycle(lifecycle_mutex_);
    // A new generation first: a read loop that wakes up now stays silent, so
    // the link's closing is announced once, here.
    ++shared_->generation;
    shared_->clear_link();
    // There may be no task, for example when nothing was connected or a timed-out write has
    // already taken it.
    if (auto task = take_read_task()) {
        stop_read_task(task, config_.timings.disconnect_wait, "Disconnect: waiting for read loop to terminate...",
                       "Disconnect: read loop done", "Disconnect: read loop didn't exit in {}, aborting",
                       "Disconnect: read loop aborted");
    }
    shared_->emit_disconnected();
    shared_->log->info("Disconnected from serial port");
}

void SerialManager::write(const LinkBytes& data) {
    // Keeps the bytes of two writes from mixing. The time limit is set after the lock is gained,
    // so queueing behind another write does not use it up.
    std::lock_guard serialised(write_mutex_);
    auto writer = shared_->current_writer();
    if (!writer) throw CommandError("Not connected to any device");
    const std::uint64_t gen = shared_->generation;
    PortWriter::Outcome outcome;
    try {
        outcome = writer->write_all(data, std::chrono::steady_clock::now() + config_.timings.write_limit);
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to write to serial port: ") + e.what());
    }
    if (outcome == PortWriter::Outcome::Done) return;
    // Whoever closed the link deals with its state and events; this write only reports its own
    // failure.
    if (outcome == PortWriter::Outcome::Closed) {
        throw CommandError("Failed to write to serial port: the port was closed");
    }

    auto& log = *shared_->log;
    log.error("Serial write timed out, treating as disconnect");
    // Only the first to close this connection announces it.
    if (shared_->claim_close(gen)) {
        shared_->clear_link();
        // The claim has already moved the generation on, so the loop cannot announce the closing
        // as well while it is being stopped.
        if (auto task = take_read_task()) {
            stop_read_task(task, config_.timings.disconnect_wait, nullptr, nullptr,
                           "Write-timeout cleanup: read loop didn't exit in {}, aborting", nullptr);
        }
        shared_->emit_error("Write timed out");
        shared_->emit_disconnected();
    }
    // Thrown even when another caller closed the connection first, because this write's data did
    // not all go out.
    throw CommandError("Write timed out");
}

// Returns a copy made under the lock, as the read loop may clear the name from its own thread at
// any time.
std::optional<std::string> SerialManager::active_port() const {
    std::lock_guard lock(shared_->port_mutex);
    return shared_->port_name;
}

bool SerialManager::connected() const { return shared_->connected; }

std::uint64_t SerialManager::generation() const { return shared_->generation; }

}  // namespace zuno
