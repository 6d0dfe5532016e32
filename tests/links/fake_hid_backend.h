/*
 * Lets HID code run without hardware by splitting each device into a short-lived handle and a
 * longer-lived shared state. add() lists a path and returns its state; open() wraps that same
 * state in a FakeHidDevice, so a test can script and inspect the path before, during and after a
 * handle's life. Device calls block on the state's condition variable, and push_input() or
 * release_writes() wakes them. The backend has a mutex of its own, so a stalled read or write
 * leaves listing and opening free to go on.
 */
#pragma once

// An in-process HID backend: devices the test lists, input reports it
// queues, writes it records, and failures or stalls it scripts.

#include "links/hid/hid_backend.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace zuno::testing {

// What happens on one device path; outlives the open devices.
struct FakeHidDeviceState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<std::uint8_t>> input;
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<int> read_timeouts;
    int opens = 0;
    // Handles constructed less handles destroyed, so tests wait for 0 to learn that a device was
    // let go; opens never goes down.
    int live = 0;
    int reads_in_progress = 0;
    std::optional<std::string> mode_error, write_error, read_error;
    std::optional<std::size_t> accepted;  // bytes a write reports (default: all)
    bool hold_writes = false;             // writes wait until released

    void push_input(std::vector<std::uint8_t> report) {
        std::lock_guard lock(mutex);
        input.push_back(std::move(report));
        changed.notify_all();
    }
    void release_writes() {
        std::lock_guard lock(mutex);
        hold_writes = false;
        changed.notify_all();
    }
    template <class Pred>
    bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        // pred runs with the mutex held, so it must read the fields directly: calling push_input()
        // or release_writes() from it would lock the same non-recursive mutex again.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return pred(*this); });
    }
};

class FakeHidDevice : public HidDevice {
public:
    explicit FakeHidDevice(std::shared_ptr<FakeHidDeviceState> s) : s_(std::move(s)) {
        std::lock_guard lock(s_->mutex);
        ++s_->opens;
        ++s_->live;
        s_->changed.notify_all();
    }
    ~FakeHidDevice() override {
        std::lock_guard lock(s_->mutex);
        --s_->live;
        s_->changed.notify_all();
    }
    void set_blocking() override {
        std::lock_guard lock(s_->mutex);
        if (s_->mode_error) throw HidError(*s_->mode_error);
    }
    std::size_t write(std::span<const std::uint8_t> report) override {
        std::unique_lock lock(s_->mutex);
        // Waiting gives up the mutex, so a read, another write or release_writes() can get in
        // while this write is held.
        s_->changed.wait(lock, [&] { return !s_->hold_writes; });
        if (s_->write_error) throw HidError(*s_->write_error);
        s_->written.emplace_back(report.begin(), report.end());
        s_->changed.notify_all();
        // The report is recorded whole even when a smaller count is returned: with accepted = 10,
        // a 65-byte report is stored as 65 bytes and answered with 10.
        return s_->accepted.value_or(report.size());
    }
    std::size_t read(std::span<std::uint8_t> buffer, int timeout_ms) override {
        std::unique_lock lock(s_->mutex);
        s_->read_timeouts.push_back(timeout_ms);
        ++s_->reads_in_progress;
        s_->changed.notify_all();
        // A time-out of 0 still tests the condition once, so a report already queued is delivered
        // without waiting.
        s_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return !s_->input.empty() || s_->read_error.has_value(); });
        --s_->reads_in_progress;
        // An error wins over queued reports, which stay in the queue.
        if (s_->read_error) throw HidError(*s_->read_error);
        if (s_->input.empty()) return 0;
        auto report = std::move(s_->input.front());
        s_->input.pop_front();
        // A report longer than the buffer is cut to fit and its tail is lost, as the whole report
        // has left the queue.
        const std::size_t n = std::min(report.size(), buffer.size());
        std::copy_n(report.begin(), n, buffer.begin());
        return n;
    }

private:
    std::shared_ptr<FakeHidDeviceState> s_;
};

class FakeHidBackend : public HidBackend {
public:
    std::mutex mutex;
    std::vector<HidDeviceEntry> entries;
    std::map<std::string, std::shared_ptr<FakeHidDeviceState>> devices;
    std::optional<std::string> init_error, enumerate_error, open_error;
    // Called inside open (before the device exists), e.g. to hold it up.
    std::function<void(const std::string&)> on_open;
    int init_calls = 0;
    // While set, enumeration waits (a device that does not answer).
    bool hold_enumerate = false;
    std::condition_variable enumerate_released;
    void release_enumerate() {
        {
            std::lock_guard lock(mutex);
            hold_enumerate = false;
        }
        enumerate_released.notify_all();
    }

    // Adds a device (a Quella processor unless other ids are given).
    std::shared_ptr<FakeHidDeviceState> add(const std::string& path, std::uint16_t vid = 0x0525,
                                            std::uint16_t pid = 0xFFFF) {
        std::lock_guard lock(mutex);
        HidDeviceEntry e;
        e.path = path;
        e.vendor_id = vid;
        e.product_id = pid;
        e.manufacturer = "Quella";
        e.product = "DSP " + path;
        e.interface_number = 0;
        e.usage_page = 0xFF00;
        entries.push_back(e);
        auto state = std::make_shared<FakeHidDeviceState>();
        devices[path] = state;
        return state;
    }

    void init() override {
        std::lock_guard lock(mutex);
        ++init_calls;
        if (init_error) throw HidError(*init_error);
    }
    std::vector<HidDeviceEntry> enumerate(std::uint16_t, std::uint16_t) override {
        std::unique_lock lock(mutex);
        enumerate_released.wait(lock, [this] { return !hold_enumerate; });
        if (enumerate_error) throw HidError(*enumerate_error);
        return entries;  // all of them: the caller filters by ids
    }
    std::unique_ptr<HidDevice> open(const std::string& path) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(mutex);
            // The hook is copied under the lock and run without it, so a hook that blocks does not
            // stop other backend calls, and on_open may be replaced meanwhile.
            hook = on_open;
        }
        if (hook) hook(path);
        std::lock_guard lock(mutex);
        if (open_error) throw HidError(*open_error);
        auto it = devices.find(path);
        if (it == devices.end()) throw HidError("no such device");
        // The device constructor takes the state's mutex while the backend's is held; code that
        // needs both must keep this order.
        return std::make_unique<FakeHidDevice>(it->second);
    }
};

}  // namespace zuno::testing
