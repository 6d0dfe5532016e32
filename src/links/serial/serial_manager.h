#pragma once

// A window's serial link: lists the machine's ports, opens one, streams what
// it receives to the owning window as `connection:data`, writes with a time
// limit and closes. Bytes only; protocols live in the front end.

#include "links/connection/connection_state.h"
#include "links/serial/serial_config.h"
#include "shell/json.h"

#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zuno {

struct SerialDeviceInfo {
    std::string id;
    std::string name;
    std::string device_type;  // "usb", "pci", "bluetooth" or "unknown"
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::uint16_t> vid;
    std::optional<std::uint16_t> pid;
    std::optional<std::string> serial_number;
};

// Keys in the record's order.
OrderedJson serial_device_info_json(const SerialDeviceInfo& info);
SerialDeviceInfo serial_device_info(const serial::PortRecord& port);
// The entry that stands for the lab pseudo-terminal.
SerialDeviceInfo lab_device_info(const std::string& lab_path);

// What the read loop does after one read: hand the bytes on, read again (an
// interrupted, would-block or timed-out read is no fault of the link), end at
// the end of the stream, or fail the link.
enum class SerialReadStep { Deliver, Retry, Ended, Failed };
SerialReadStep serial_read_step(const boost::system::error_code& ec, std::size_t n);

class SerialManager final : public WindowLink {
public:
    // The read loops run on `io`, which must outlive the manager.
    SerialManager(AppHandle& app, boost::asio::io_context& io, std::string owner, SerialConfig config);
    ~SerialManager() override;
    SerialManager(const SerialManager&) = delete;
    SerialManager& operator=(const SerialManager&) = delete;

    // The ports of the machine, then the lab pseudo-terminal when it is
    // usable. Throws CommandError "Failed to list ports: {}".
    static std::vector<SerialDeviceInfo> list_devices(const SerialConfig& config);

    // Opens a listed port (or the lab path) at `baud` (0: 115200), emits
    // `connection:connected` and starts the read loop. Throws CommandError.
    void connect(const std::string& port_name, std::uint32_t baud);
    // Closes the port (if any) and always emits `connection:disconnected`.
    void disconnect();
    // Writes all bytes within the write limit; a time-out closes the link.
    void write(const LinkBytes& data) override;

    std::optional<std::string> active_port() const;
    bool connected() const;
    std::uint64_t generation() const;

    bool is_live() const override { return connected(); }
    std::optional<std::string> handle() const override { return active_port(); }
    void close() override { disconnect(); }
    // A port left half-open by an earlier link is closed.
    void clean_up_idle() override { disconnect(); }

private:
    struct Shared;
    class ReadTask;
    class PortWriter;

    std::shared_ptr<ReadTask> take_read_task();
    // Stops a read loop and waits up to `limit`; logs with the given texts.
    void stop_read_task(const std::shared_ptr<ReadTask>& task, std::chrono::milliseconds limit, const char* waiting,
                        const char* done, const char* expired, const char* aborted);
    bool is_listed_port(const std::string& port_name) const;

    std::shared_ptr<Shared> shared_;
    SerialConfig config_;
    std::mutex lifecycle_mutex_;  // one connect or disconnect at a time
    std::mutex write_mutex_;      // one write at a time, held for the whole write
    std::mutex task_mutex_;
    std::shared_ptr<ReadTask> read_task_;
};

}  // namespace zuno
