#pragma once

// Open USB-HID handles by window: which window holds which Quella processor.
// A window holds at most one device and a device path is held by at most one
// window; the check and the claim of a path happen in one step, so two
// windows opening the same device at once cannot both get it.

#include "base/guarded.h"
#include "links/hid/hid_backend.h"
#include "shell/app_handle.h"
#include "shell/json.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zuno {

inline constexpr std::uint16_t kQuellaVendorId = 0x0525;
inline constexpr std::uint16_t kQuellaProductId = 0xFFFF;
inline constexpr std::size_t kQuellaFrameBytes = 64;
inline constexpr std::size_t kQuellaReportBytes = 65;  // report id 0, then the frame

struct QuellaHidDeviceInfo {
    std::string path;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial_number;
    std::int32_t interface_number = -1;
    std::uint16_t usage_page = 0;
};
// Keys in the record's order.
OrderedJson quella_hid_device_info_json(const QuellaHidDeviceInfo& info);

struct HidTimings {
    // A read waits in slices of this length and lets queued writes go out
    // between them, so a write never waits a whole read time-out.
    std::chrono::milliseconds read_slice{20};
};

// One window's open device: the path it was opened with and the device,
// which reads and writes use one at a time (writes before further read slices).
class OpenHandle {
public:
    OpenHandle(std::string path, std::unique_ptr<HidDevice> device)
        : path_(std::move(path)), device_(std::move(device)) {}

    const std::string& path() const { return path_; }
    // Set once the window let the handle go; pending work then stops.
    bool closed() const { return closed_.load(); }
    void mark_closed() { closed_.store(true); }

    // Runs fn(device) as a write: ahead of any read slice still to start.
    template <class Fn>
    decltype(auto) as_writer(Fn&& fn) {
        Turn turn(*this, true);
        return std::forward<Fn>(fn)(*device_);
    }
    // Runs fn(device) as one read slice.
    template <class Fn>
    decltype(auto) as_reader(Fn&& fn) {
        Turn turn(*this, false);
        return std::forward<Fn>(fn)(*device_);
    }

    // Writes of the handle in call order: push a job; the first pusher of an
    // idle queue gets true and must drain it (run_queued) off the caller's thread.
    bool queue_write(std::function<void()> job);
    void run_queued();

private:
    class Turn {
    public:
        Turn(OpenHandle& h, bool writer);
        ~Turn();

    private:
        OpenHandle& h_;
    };

    std::string path_;
    std::unique_ptr<HidDevice> device_;
    std::atomic<bool> closed_{false};
    std::mutex turn_mutex_;
    std::condition_variable turn_cv_;
    bool busy_ = false;
    int writers_waiting_ = 0;
    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;
    bool draining_ = false;
};

class QuellaHidState {
public:
    // Over hidapi, which is prepared on first use.
    QuellaHidState();
    explicit QuellaHidState(std::shared_ptr<HidBackend> backend, HidTimings timings = {});

    // The connected Quella processors. Throws CommandError.
    std::vector<QuellaHidDeviceInfo> list();
    // Opens a path for the window (replacing and closing a device it held). Throws CommandError.
    QuellaHidDeviceInfo open(const WindowRef& owner, const std::string& path);
    // Lets the window's device go; whether it had one.
    bool close(const std::string& owner);
    // The release of a destroyed window: only that window instance's device.
    bool close_owner(const WindowRef& owner);
    bool is_open(const std::string& owner) const;
    // (window label, device path) of every open device.
    std::vector<std::pair<std::string, std::string>> open_handles() const;
    // The window's handle, or CommandError "hid have not opened".
    std::shared_ptr<OpenHandle> device_of(const std::string& owner) const;

    // One 64-byte frame as a 65-byte report. Blocking; throws CommandError.
    void write(const std::string& owner, std::span<const std::uint8_t> frame);
    void write_report(OpenHandle& handle, std::span<const std::uint8_t> report);
    // One input report, waiting at most timeout_ms (empty when none came).
    // Blocking; throws CommandError.
    std::vector<std::uint8_t> read(const std::string& owner, std::uint32_t timeout_ms);

    // Checks a frame's size; the report to send, or CommandError.
    static std::vector<std::uint8_t> report_for(std::span<const std::uint8_t> frame);
    static QuellaHidDeviceInfo describe(const HidDeviceEntry& entry);

private:
    struct Held {
        std::uint64_t instance = 0;
        std::shared_ptr<OpenHandle> handle;
    };
    struct Table {
        std::map<std::string, Held> by_window;
        // Paths being opened: path → (window label, opens in flight).
        std::map<std::string, std::pair<std::string, int>> opening;
    };
    std::vector<HidDeviceEntry> quella_entries();  // under the context lock
    void unclaim(const std::string& path);

    std::shared_ptr<HidBackend> backend_;
    HidTimings timings_;
    mutable Guarded<Table> table_;
    std::mutex context_mutex_;  // never held together with the table's lock
};

}  // namespace zuno
