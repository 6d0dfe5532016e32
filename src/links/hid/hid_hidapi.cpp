// The USB HID backend over hidapi.
#include "links/hid/hid_backend.h"

#include <hidapi.h>

#include <mutex>

namespace zuno {

namespace {

// hidapi's wide strings are UTF-32 on this system.
std::string to_utf8(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        auto c = static_cast<std::uint32_t>(*text);
        // Surrogates and values beyond the Unicode range become U+FFFD, so the result is valid
        // UTF-8 for any input. A negative wchar_t turns into a large unsigned value and is caught
        // here too.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For example U+00E9: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits are 0x29,
            // giving 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // The replacement U+FFFD takes this branch and becomes EF BF BD.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Keeps a missing string apart from an empty one: null gives no value, while "" gives an empty
// text.
std::optional<std::string> optional_text(const wchar_t* text) {
    if (!text) return std::nullopt;
    return to_utf8(text);
}

// A null device asks for the library's global error, as needed after a failed init or open. Call
// it right after the failure, since a later hidapi call can replace the text.
std::string error_of(hid_device* device) {
    const wchar_t* text = hid_error(device);
    std::string message = to_utf8(text);
    return message.empty() ? "unknown error" : message;
}

class HidapiDevice : public HidDevice {
public:
    // Takes ownership of a non-null handle. The destructor closes it, so nobody else may.
    explicit HidapiDevice(hid_device* device) : device_(device) {}
    ~HidapiDevice() override { hid_close(device_); }

    void set_blocking() override {
        if (hid_set_nonblocking(device_, 0) != 0) throw HidError(error_of(device_));
    }

    std::size_t write(std::span<const std::uint8_t> report) override {
        int n = hid_write(device_, report.data(), report.size());
        // Test the sign before the cast: -1 as a size_t would look like a huge byte count.
        if (n < 0) throw HidError(error_of(device_));
        return static_cast<std::size_t>(n);
    }

    std::size_t read(std::span<std::uint8_t> buffer, int timeout_ms) override {
        int n = hid_read_timeout(device_, buffer.data(), buffer.size(), timeout_ms);
        if (n < 0) throw HidError(error_of(device_));
        // Zero means that no report came within the time-out and is not an error.
        return static_cast<std::size_t>(n);
    }

private:
    hid_device* device_;
};

class HidapiBackend : public HidBackend {
public:
    // The library's global error text is shared: callers hold the context
    // lock of their state around every call, this lock covers the rest.
    void init() override {
        std::lock_guard lock(mutex_);
        if (ready_) return;
        if (hid_init() != 0) throw HidError(error_of(nullptr));
        // Set only after success, so a failed hid_init is tried again on the next call.
        ready_ = true;
    }

    std::vector<HidDeviceEntry> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
        std::lock_guard lock(mutex_);
        std::vector<HidDeviceEntry> out;
        // An empty result is a null list; the library then sets a "not found"
        // text that is not a failure.
        hid_device_info* head = hid_enumerate(vendor_id, product_id);
        for (hid_device_info* d = head; d; d = d->next) {
            HidDeviceEntry e;
            // Building a std::string from a null pointer is undefined, so a missing path becomes
            // empty.
            e.path = d->path ? d->path : "";
            e.vendor_id = d->vendor_id;
            e.product_id = d->product_id;
            e.manufacturer = optional_text(d->manufacturer_string);
            e.product = optional_text(d->product_string);
            e.serial_number = optional_text(d->serial_number);
            e.interface_number = d->interface_number;
            e.usage_page = d->usage_page;
            out.push_back(std::move(e));
        }
        // Frees the whole list with its strings, which is why the entries above hold copies. It
        // needs the untouched head, not the walking pointer, and accepts null.
        hid_free_enumeration(head);
        return out;
    }

    std::unique_ptr<HidDevice> open(const std::string& path) override {
        std::lock_guard lock(mutex_);
        hid_device* device = hid_open_path(path.c_str());
        if (!device) throw HidError(error_of(nullptr));
        return std::make_unique<HidapiDevice>(device);
    }

private:
    // Covers init, enumerate and open. Reads and writes on an open device do not take it, so a
    // waiting read does not block enumeration here.
    std::mutex mutex_;
    bool ready_ = false;
};

}  // namespace

std::shared_ptr<HidBackend> make_hidapi_backend() { return std::make_shared<HidapiBackend>(); }

}  // namespace zuno
