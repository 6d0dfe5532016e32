#include "links/tcp/tcp_manager.h"

#include "links/connection/connection_traffic_log.h"

#include "base/command_error.h"
#include "desktop/owner_events.h"
#include "links/tcp/install.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/runtime.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <fcntl.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> tcp_log() { return logging::get("app_lib::tcp_manager"); }

// The write half: a duplicate of the socket's descriptor, written by one
// caller at a time. Shutting it down ends a stalled write and the read loop.
struct WriteHalf {
    explicit WriteHalf(int fd) : fd(fd) {}
    tcp::Fd fd;
    std::timed_mutex serial;
};

// One read loop: owns the read half, runs its reads on its own strand.
struct ReadLoop {
    ReadLoop(boost::asio::io_context& io, int fd, std::uint64_t gen)
        : stream(boost::asio::make_strand(io), fd), generation(gen) {}

    boost::asio::posix::stream_descriptor stream;
    const std::uint64_t generation;
    std::array<std::uint8_t, kTcpReceiveBuffer> buffer{};
    TrafficMask rx_mask;  // the received stream's secrets, followed across reads

    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;

    void mark_ended() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        ended_cv.notify_all();
    }
    bool wait_ended(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return ended_cv.wait_for(lock, limit, [&] { return ended; });
    }
};

}  // namespace

struct TcpManager::Core : std::enable_shared_from_this<TcpManager::Core> {
    Core(AppHandle& app, boost::asio::io_context& io, std::string owner, TcpTimings timings)
        : app(app), io(io), owner(std::move(owner)), timings(std::move(timings)) {}

    AppHandle& app;
    boost::asio::io_context& io;
    const std::string owner;
    const TcpTimings timings;
    std::atomic<std::uint64_t> generation{0};

    // The link record. Held only for short updates and for the emits that
    // must not race them (so no event of an ended link follows its end).
    mutable std::mutex mutex;
    bool connected = false;
    bool connecting = false;
    std::shared_ptr<WriteHalf> writer;
    std::optional<std::string> address;
    std::shared_ptr<ReadLoop> read_task;

    void emit(const std::string& event, Json payload) { emit_to_owner(app, owner, event, std::move(payload)); }

    // Whether the loop is still the link's current one (under the lock).
    bool current_locked(const ReadLoop& loop) const { return connected && generation.load() == loop.generation; }

    void next_read(const std::shared_ptr<ReadLoop>& loop) {
        {
            std::lock_guard lock(mutex);
            if (!connected) return finish(loop);
            if (generation.load() != loop->generation) {
                tcp_log()->info("TCP read loop gen={} superseded, exiting", loop->generation);
                return finish(loop);
            }
        }
        auto self = shared_from_this();
        loop->stream.async_read_some(
            boost::asio::buffer(loop->buffer),
            [self, loop](const boost::system::error_code& ec, std::size_t n) { self->on_read(loop, ec, n); });
    }

    // Clears the link when the loop is still its current one; whether it was.
    bool clear_if_current(const ReadLoop& loop, const std::function<void()>& emit_ending) {
        std::shared_ptr<WriteHalf> dropped;
        std::lock_guard lock(mutex);
        if (!current_locked(loop)) return false;
        connected = false;
        dropped = std::move(writer);
        address.reset();
        emit_ending();
        return true;
    }

    void on_read(const std::shared_ptr<ReadLoop>& loop, const boost::system::error_code& ec, std::size_t n) {
        auto log = tcp_log();
        if (!ec && n > 0) {
            std::vector<std::uint8_t> data(loop->buffer.begin(), loop->buffer.begin() + n);
            const auto mask = loop->rx_mask.scan(data);
            if (log->should_log(spdlog::level::debug)) {
                std::vector<std::string> first;
                for (std::size_t i = 0; i < std::min<std::size_t>(n, 16); ++i) {
                    first.push_back(mask[i] ? "**" : std::to_string(data[i]));
                }
                log->debug("TCP RX: {} bytes, first=[{}]", n, fmt::join(first, ", "));
            }
            {
                std::lock_guard lock(mutex);
                if (!current_locked(*loop)) {
                    if (generation.load() != loop->generation) {
                        log->info("TCP read loop gen={} superseded, exiting", loop->generation);
                    }
                    return finish(loop);
                }
                emit("connection:data", Json{{"data", std::move(data)}, {"type", kWifiKind}});
            }
            return next_read(loop);
        }
        if (ec == boost::asio::error::operation_aborted) return finish(loop);  // aborted by disconnect
        if (!ec || ec == boost::asio::error::eof) {
            log->info("TCP socket EOF (gen={})", loop->generation);
            clear_if_current(*loop, [&] { emit("connection:disconnected", Json{{"type", kWifiKind}}); });
            return finish(loop);
        }
        log->error("TCP read error (gen={}): {}", loop->generation, ec.message());
        clear_if_current(*loop, [&] {
            emit("connection:error", Json{{"error", "TCP read error: " + ec.message()}, {"type", kWifiKind}});
            emit("connection:disconnected", Json{{"type", kWifiKind}});
        });
        finish(loop);
    }

    void finish(const std::shared_ptr<ReadLoop>& loop) {
        tcp_log()->info("TCP read loop gen={} terminated", loop->generation);
        boost::system::error_code ignored;
        loop->stream.close(ignored);  // the socket closes once the write half is gone too
        loop->mark_ended();
    }

    // Takes the link out of the record; the caller ends it.
    struct Taken {
        std::shared_ptr<WriteHalf> writer;
        std::shared_ptr<ReadLoop> loop;
    };
    Taken take_link() {
        std::lock_guard lock(mutex);
        Taken t{std::move(writer), std::move(read_task)};
        connected = false;
        address.reset();
        return t;
    }
    // The same, only while `expected` is still the link's write half.
    std::optional<Taken> take_link_of(const std::shared_ptr<WriteHalf>& expected) {
        std::lock_guard lock(mutex);
        if (!connected || writer != expected) return std::nullopt;
        Taken t{std::move(writer), std::move(read_task)};
        connected = false;
        address.reset();
        return t;
    }

    // Shuts the socket down (ending a stalled write and waking the read
    // loop) and waits a little for the loop, aborting it if it lingers.
    void end_link(Taken taken, const char* abort_warning) {
        if (taken.writer) ::shutdown(taken.writer->fd.get(), SHUT_RDWR);
        taken.writer.reset();
        if (!taken.loop || taken.loop->wait_ended(timings.loop_stop_wait)) return;
        tcp_log()->warn(fmt::runtime(abort_warning));
        auto loop = taken.loop;
        boost::asio::post(loop->stream.get_executor(), [loop] {
            boost::system::error_code ignored;
            loop->stream.cancel(ignored);
        });
        taken.loop->wait_ended(timings.loop_stop_wait);
    }
};

TcpManager::TcpManager(AppHandle& app, boost::asio::io_context& io, std::string owner, TcpTimings timings)
    : core_(std::make_shared<Core>(app, io, std::move(owner), std::move(timings))) {}

TcpManager::~TcpManager() {
    // Quietly: the window's links are going away with it.
    auto taken = core_->take_link();
    if (taken.writer) ::shutdown(taken.writer->fd.get(), SHUT_RDWR);
}

std::string TcpManager::address_of(const std::string& host, std::uint16_t port) {
    return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

void TcpManager::connect(const std::string& host, std::uint16_t port) {
    auto log = tcp_log();
    auto& core = *core_;
    log->info("TCP connect start: host={}, port={}", host, port);
    {
        // The test and the claim are one step: two connects cannot both pass.
        std::lock_guard lock(core.mutex);
        if (core.connected || core.connecting) throw CommandError("Already connected to a device");
        core.connecting = true;
    }
    struct Unclaim {
        Core& core;
        ~Unclaim() {
            std::lock_guard lock(core.mutex);
            core.connecting = false;
        }
    } unclaim{core};

    const std::uint64_t gen = ++core.generation;
    std::shared_ptr<ReadLoop> old;
    {
        std::lock_guard lock(core.mutex);
        old = std::move(core.read_task);
    }
    // A loop still running ends itself at its next generation check.
    if (old) old->wait_ended(core.timings.old_loop_wait);

    const std::string address = address_of(host, port);
    auto dialed = tcp::dial(host, port, tcp::Clock::now() + core.timings.connect_limit, core.timings.resolver);
    if (dialed.failure) throw CommandError(fmt::format("Failed to connect to {}: {}", address, dialed.failure->text));
    if (auto error = tcp::set_nodelay(dialed.fd.get())) log->warn("TCP set_nodelay failed (non-fatal): {}", *error);

    // Split into halves: the read half goes to the loop, a duplicate descriptor writes.
    const int write_fd = ::fcntl(dialed.fd.get(), F_DUPFD_CLOEXEC, 0);
    if (write_fd < 0) throw CommandError(fmt::format("Failed to connect to {}: {}", address, tcp::error_text(errno)));
    auto writer = std::make_shared<WriteHalf>(write_fd);
    auto loop = std::make_shared<ReadLoop>(core.io, dialed.fd.release(), gen);
    {
        std::lock_guard lock(core.mutex);
        core.writer = writer;
        core.connected = true;
        core.address = address;
        core.read_task = loop;
        core.emit("connection:connected", Json{{"deviceId", address}, {"type", kWifiKind}});
    }
    boost::asio::post(loop->stream.get_executor(), [core = core_, loop] { core->next_read(loop); });
    log->info("Connected via TCP to {} (gen={})", address, gen);
}

void TcpManager::write(const LinkBytes& data) {
    std::shared_ptr<WriteHalf> writer;
    {
        std::lock_guard lock(core_->mutex);
        writer = core_->writer;
    }
    if (!writer) throw CommandError("Not connected to any device");
    const auto deadline = tcp::Clock::now() + core_->timings.write_limit;
    // One write_data call's bytes never interleave with another's.
    std::unique_lock serial(writer->serial, std::defer_lock);
    if (!serial.try_lock_until(deadline)) throw CommandError("Failed to write to TCP socket: write timed out");
    auto result = tcp::send_all(writer->fd.get(), data, deadline);
    if (result.status == tcp::IoResult::Status::Ok) return;
    if (result.status == tcp::IoResult::Status::TimedOut) {
        // A peer that takes nothing for this long is gone: close the link as
        // a read error would, so the window sees the end and can reconnect.
        serial.unlock();
        if (auto taken = core_->take_link_of(writer)) {
            tcp_log()->error("TCP write timed out, treating as disconnect");
            core_->end_link(std::move(*taken), "TCP write time-out: read loop didn't exit in 500 ms, aborting");
            core_->emit("connection:error", Json{{"error", "Write timed out"}, {"type", kWifiKind}});
            core_->emit("connection:disconnected", Json{{"type", kWifiKind}});
        }
    }
    throw CommandError("Failed to write to TCP socket: " + result.error);
}

void TcpManager::disconnect() {
    auto log = tcp_log();
    // Never waits for a stalled write: the shutdown ends it.
    core_->end_link(core_->take_link(), "TCP disconnect: read loop didn't exit in 500 ms, aborting");
    core_->emit("connection:disconnected", Json{{"type", kWifiKind}});
    log->info("Disconnected from TCP");
}

bool TcpManager::is_live() const {
    std::lock_guard lock(core_->mutex);
    return core_->connected;
}

std::optional<std::string> TcpManager::handle() const {
    std::lock_guard lock(core_->mutex);
    return core_->connected ? core_->address : std::nullopt;
}

std::uint64_t TcpManager::generation() const { return core_->generation.load(); }

// ---- the "wifi" link kind of the connection state, and its connect command ----

namespace {

WindowLinkKind link_kind() {
    return {kWifiKind,
            [](AppHandle& app, boost::asio::io_context& io, const std::string& owner) -> std::shared_ptr<WindowLink> {
                return std::make_shared<TcpManager>(app, io, owner);
            }};
}

void register_commands(CommandRegistry& registry) {
    // The connection may take up to its limit: it runs on the blocking pool.
    registry.add_async(
        {"connect_tcp", CommandMode::Task, "host:string port:integer"}, [](CommandContext& ctx, Reply reply) {
            const auto host = ctx.args().required<std::string>("host");
            const auto port = ctx.args().required<std::uint16_t>("port");
            auto state = ctx.state<ConnectionState>();
            ctx.app().runtime().post_blocking([state, caller = ctx.caller(), host, port, reply] {
                try {
                    tcp_log()->info("[CMD] connect_tcp called by {}: host={}, port={}", caller.label, host, port);
                    std::shared_ptr<TcpManager> tcp;
                    state->connect_link(
                        caller, kWifiKind,
                        [&](const WindowLinks& links) {
                            tcp = std::dynamic_pointer_cast<TcpManager>(links.link(kWifiKind));
                            if (!tcp) throw CommandError("TCP links are not available");
                            tcp->connect(host, port);
                        },
                        [&] {
                            if (tcp) tcp->disconnect();
                        });
                    reply.ok(nullptr);
                } catch (const std::exception& e) {
                    reply.fail(e.what());
                }
            });
        });
}

}  // namespace

void install_tcp(CommandRegistry& commands, LinkPlugins& plugins) {
    plugins.kinds.push_back(link_kind());
    register_commands(commands);
}

}  // namespace zuno
