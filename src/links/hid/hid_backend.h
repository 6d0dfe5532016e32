#pragma once

// USB HID as the host uses it: enumeration by vendor and product, opening by
// path, blocking output-report writes and input-report reads with a time-out.
// hidapi provides it on this system; tests use a fake.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuno {

// A failure of the HID library, with its error text.
class HidError : public std::runtime_error {
public:
    explicit HidError(const std::string& message) : std::runtime_error(message) {}
};

// One device as enumeration reports it.
struct HidDeviceEntry {
    std::string path;  // as the system gives it (bytes, not necessarily UTF-8)
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial_number;
    int interface_number = -1;
    std::uint16_t usage_page = 0;
};

// An open device. One caller at a time: the owner serialises access.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Blocking mode for reads and writes; throws HidError.
    virtual void set_blocking() = 0;
    // Writes one output report (report id first); the bytes the device took.
    virtual std::size_t write(std::span<const std::uint8_t> report) = 0;
    // Reads one input report, waiting at most timeout_ms; 0 when none came.
    virtual std::size_t read(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Prepares the library; called before every use, does its work once.
    virtual void init() = 0;
    // The devices with this vendor and product id, in the library's order.
    virtual std::vector<HidDeviceEntry> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
    virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;
};

// The backend over hidapi (hidraw).
std::shared_ptr<HidBackend> make_hidapi_backend();

}  // namespace zuno
