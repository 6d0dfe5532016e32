#pragma once

// The Bluetooth LE central as the host sees it: adapters, peripherals, GATT
// characteristics, writes, notifications and the adapter's event stream.
// Production runs on BlueZ over D-Bus (ble_central_bluez.h); tests use a fake.
//
// Every call that may wait on the radio takes a deadline and throws BleTimeout
// when it passes; other failures throw BleError with the library's text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuno::ble {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
using Bytes = std::vector<std::uint8_t>;

class BleError : public std::runtime_error {
public:
    explicit BleError(const std::string& message) : std::runtime_error(message) {}
};

class BleTimeout : public BleError {
public:
    BleTimeout() : BleError("operation timed out") {}
};

// GATT characteristic property bits.
inline constexpr std::uint8_t kPropRead = 0x02;
inline constexpr std::uint8_t kPropWriteWithoutResponse = 0x04;
inline constexpr std::uint8_t kPropWrite = 0x08;
inline constexpr std::uint8_t kPropNotify = 0x10;
inline constexpr std::uint8_t kPropIndicate = 0x20;

struct Characteristic {
    std::string uuid;          // lowercase hyphenated
    std::string service_uuid;  // lowercase hyphenated
    std::uint8_t properties = 0;
    std::string handle;  // the backend's own reference (a D-Bus object path on BlueZ)
};

enum class WriteType { WithResponse, WithoutResponse };

inline const char* write_type_name(WriteType type) {
    return type == WriteType::WithResponse ? "WithResponse" : "WithoutResponse";
}

struct PeripheralProperties {
    std::optional<std::string> local_name;
    std::optional<std::int16_t> rssi;
    std::vector<std::string> services;
};

struct Notification {
    std::string uuid;  // lowercase hyphenated
    Bytes value;
};

struct AdapterEvent {
    enum class Kind { Discovered, Connected, Disconnected, Other };
    Kind kind = Kind::Other;
    std::string id;  // the peripheral identifier as printed
};

// Lets a callback source stop delivering: once close() has returned, no
// callback runs any more (a callback in progress on another thread is waited
// for; close() from inside a callback is allowed).
class CallbackGate {
public:
    template <class Fn>
    void deliver(Fn&& fn) {
        std::lock_guard lock(mutex_);
        if (open_) fn();
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    bool is_open() {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    std::recursive_mutex mutex_;
    bool open_ = true;
};

// A running stream of callbacks; cancel() stops it for good.
class Subscription {
public:
    virtual ~Subscription() = default;
    virtual void cancel() = 0;
};

class Peripheral {
public:
    virtual ~Peripheral() = default;
    // The identifier as the backend prints it (a MAC address on BlueZ).
    virtual std::string id() const = 0;
    // Advertised properties; nullopt when the peripheral has none or they cannot be read.
    virtual std::optional<PeripheralProperties> properties(Deadline deadline) = 0;
    virtual bool is_connected(Deadline deadline) = 0;
    virtual void connect(Deadline deadline) = 0;
    virtual void disconnect(Deadline deadline) = 0;
    virtual void discover_services(Deadline deadline) = 0;
    // The discovered characteristics in the backend's order.
    virtual std::vector<Characteristic> characteristics(Deadline deadline) = 0;
    virtual void subscribe(const Characteristic& characteristic, Deadline deadline) = 0;
    virtual void unsubscribe(const Characteristic& characteristic, Deadline deadline) = 0;
    virtual void write(const Characteristic& characteristic, const Bytes& value, WriteType type, Deadline deadline) = 0;
    // Notifications of every subscribed characteristic, in arrival order, until
    // the stream ends (link gone); throws when the stream cannot be opened.
    virtual std::unique_ptr<Subscription> notifications(std::function<void(const Notification&)> on_item,
                                                        std::function<void()> on_end) = 0;
};

class Adapter {
public:
    virtual ~Adapter() = default;
    virtual void start_scan(Deadline deadline) = 0;
    virtual void stop_scan(Deadline deadline) = 0;
    // The peripherals the adapter knows (seen in a scan or paired).
    virtual std::vector<std::shared_ptr<Peripheral>> peripherals(Deadline deadline) = 0;
    // The adapter's event stream until it ends; throws when it cannot be opened.
    virtual std::unique_ptr<Subscription> events(std::function<void(const AdapterEvent&)> on_event,
                                                 std::function<void()> on_end) = 0;
};

class BleCentral {
public:
    virtual ~BleCentral() = default;
    // The system's adapters (empty when there is none).
    virtual std::vector<std::shared_ptr<Adapter>> adapters(Deadline deadline) = 0;
};

}  // namespace zuno::ble
