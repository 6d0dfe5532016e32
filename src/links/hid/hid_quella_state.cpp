/*
 * Gives each window label at most one open HID device and each device path at most one window, and
 * carries frames to and from the device. An open claims the path in the shared table, opens the
 * device under the context lock, then turns the claim into a table entry. Reads and writes fetch a
 * shared handle from the table and take turns on its device, without holding the table during the
 * transfer. Closing removes the entry and marks the handle closed, which a running read notices
 * between two slices.
 */
#include "links/hid/hid_quella_state.h"
#include "base/command_error.h"
#include "base/utf8.h"
#include "shell/logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> hid_log() { return logging::get("app_lib::hid_manager"); }

// An optional text as its debug form: Some("DSP") or None.
std::string debug_optional(const std::optional<std::string>& text) {
    return text ? "Some(" + utf8::quoted(*text) + ")" : "None";
}

}  // namespace

OrderedJson quella_hid_device_info_json(const QuellaHidDeviceInfo& info) {
    OrderedJson out;
    out["path"] = info.path;
    out["vid"] = info.vid;
    out["pid"] = info.pid;
    out["manufacturer"] = optional_json(info.manufacturer);
    out["product"] = optional_json(info.product);
    out["serial_number"] = optional_json(info.serial_number);
    out["interface_number"] = info.interface_number;
    out["usage_page"] = info.usage_page;
    return out;
}

// ---- OpenHandle ----------------------------------------------------------------

OpenHandle::Turn::Turn(OpenHandle& h, bool writer) : h_(h) {
    // A Turn is exclusive use of the device for as long as the object lives. Waiting writers go
    // before waiting readers.
    std::unique_lock lock(h_.turn_mutex_);
    if (writer) {
        // Counted before the wait, so readers already see this writer. If one reader is busy, a
        // writer waits and a second reader arrives, the end of the first read wakes both, but the
        // count of 1 sends the reader back to sleep.
        ++h_.writers_waiting_;
        h_.turn_cv_.wait(lock, [&] { return !h_.busy_; });
        --h_.writers_waiting_;
    } else {
        h_.turn_cv_.wait(lock, [&] { return !h_.busy_ && h_.writers_waiting_ == 0; });
    }
    h_.busy_ = true;
}

OpenHandle::Turn::~Turn() {
    {
        std::lock_guard lock(h_.turn_mutex_);
        h_.busy_ = false;
    }
    // Readers and writers wait on the same variable under different conditions. Waking just one
    // could pick a reader that must sleep again while the writer is never woken.
    h_.turn_cv_.notify_all();
}

// True tells the caller to schedule run_queued. False means a drain is already due and will take
// this job too. Three writes queued before the drain starts return true, false, false, so one
// thread runs them in order.
bool OpenHandle::queue_write(std::function<void()> job) {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(job));
    if (draining_) return false;
    draining_ = true;
    return true;
}

void OpenHandle::run_queued() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(queue_mutex_);
            if (queue_.empty()) {
                // Cleared under the same lock as the empty test. Otherwise a job pushed in between
                // would get false from queue_write and stay in the queue with nobody to run it.
                draining_ = false;
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, so queue_write never waits for the device. A job must catch its own
        // exceptions: one that escaped would leave draining_ set, and later jobs would not be
        // scheduled.
        job();
    }
}

// ---- QuellaHidState ------------------------------------------------------------

QuellaHidState::QuellaHidState() : QuellaHidState(make_hidapi_backend()) {}

QuellaHidState::QuellaHidState(std::shared_ptr<HidBackend> backend, HidTimings timings)
    : backend_(std::move(backend)), timings_(timings) {}

QuellaHidDeviceInfo QuellaHidState::describe(const HidDeviceEntry& entry) {
    // Filled by position, so the order must match the fields of QuellaHidDeviceInfo.
    return QuellaHidDeviceInfo{utf8::lossy(entry.path), entry.vendor_id,     entry.product_id,       entry.manufacturer,
                               entry.product,           entry.serial_number, entry.interface_number, entry.usage_page};
}

// The caller must hold context_mutex_, as list and open do, so that init, enumeration and the
// reading of the error text are not mixed with another call's.
std::vector<HidDeviceEntry> QuellaHidState::quella_entries() {
    try {
        backend_->init();
    } catch (const HidError& e) {
        throw CommandError(fmt::format("hid init fail: {}", e.what()));
    }
    std::vector<HidDeviceEntry> all;
    try {
        all = backend_->enumerate(kQuellaVendorId, kQuellaProductId);
    } catch (const HidError& e) {
        throw CommandError(fmt::format("hid enumerate fail: {}", e.what()));
    }
    std::vector<HidDeviceEntry> quella;
    for (auto& e : all) {
        if (e.vendor_id == kQuellaVendorId && e.product_id == kQuellaProductId) quella.push_back(std::move(e));
    }
    return quella;
}

std::vector<QuellaHidDeviceInfo> QuellaHidState::list() {
    std::lock_guard lock(context_mutex_);
    std::vector<QuellaHidDeviceInfo> out;
    for (const auto& e : quella_entries()) out.push_back(describe(e));
    return out;
}

// Gives back one claim. The entry goes with the last one, and a path without a claim is left
// alone.
void QuellaHidState::unclaim(const std::string& path) {
    table_.with([&](Table& t) {
        auto it = t.opening.find(path);
        if (it != t.opening.end() && --it->second.second <= 0) t.opening.erase(it);
    });
}

QuellaHidDeviceInfo QuellaHidState::open(const WindowRef& owner, const std::string& path) {
    // Check and claim the path in one step.
    std::optional<std::string> holder = table_.with([&](Table& t) -> std::optional<std::string> {
        // Two places can show another holder: the devices already open, and the opens still in
        // progress. The window's own device does not count, so a window may reopen its path.
        for (const auto& [label, held] : t.by_window) {
            if (label != owner.label && held.handle->path() == path) return label;
        }
        auto it = t.opening.find(path);
        if (it != t.opening.end() && it->second.first != owner.label) return it->second.first;
        if (it == t.opening.end()) {
            t.opening.emplace(path, std::make_pair(owner.label, 1));
        } else {
            // Two opens of one path by the same window count 1, then 2. The first to finish lowers
            // it to 1, so the path stays claimed for the second.
            ++it->second.second;
        }
        return std::nullopt;
    });
    // No claim was made in this case, so there is nothing to undo.
    if (holder) throw CommandError(fmt::format("USB-HID device {} is already open in window {}", path, *holder));

    QuellaHidDeviceInfo info;
    std::shared_ptr<OpenHandle> handle;
    try {
        std::lock_guard lock(context_mutex_);
        auto entries = quella_entries();
        auto it = std::find_if(entries.begin(), entries.end(), [&](const HidDeviceEntry& e) { return e.path == path; });
        // The path must be in a fresh, filtered enumeration, so a path that is not a matching
        // device never reaches the backend's open.
        if (it == entries.end()) throw CommandError("no hid founded");
        info = describe(*it);
        std::unique_ptr<HidDevice> device;
        try {
            device = backend_->open(it->path);
        } catch (const HidError& e) {
            throw CommandError(fmt::format("hid open fail: {}", e.what()));
        }
        try {
            device->set_blocking();
        } catch (const HidError& e) {
            throw CommandError(fmt::format("hid mode fail: {}", e.what()));
        }
        handle = std::make_shared<OpenHandle>(path, std::move(device));
    } catch (...) {
        // Each failure after the claim passes here. Without this, the path would stay claimed and
        // other windows would be refused.
        unclaim(path);
        throw;
    }

    std::shared_ptr<OpenHandle> replaced = table_.with([&](Table& t) {
        auto claim = t.opening.find(path);
        // The claim is dropped and the entry stored in one table step, so no other window can find
        // the path free in between.
        if (claim != t.opening.end() && --claim->second.second <= 0) t.opening.erase(claim);
        Held& slot = t.by_window[owner.label];
        std::shared_ptr<OpenHandle> old = std::move(slot.handle);
        slot = Held{owner.instance, handle};
        // Handed out so that the old handle is marked and released after the table step, not
        // within it.
        return old;
    });
    if (replaced) replaced->mark_closed();  // closed when its last user lets go
    hid_log()->info("[quella-hid] opened {} ({}) for {}", path, debug_optional(info.product), owner.label);
    return info;
}

bool QuellaHidState::close(const std::string& owner) {
    std::shared_ptr<OpenHandle> gone = table_.with([&](Table& t) {
        std::shared_ptr<OpenHandle> h;
        auto it = t.by_window.find(owner);
        if (it != t.by_window.end()) {
            h = std::move(it->second.handle);
            t.by_window.erase(it);
        }
        return h;
    });
    if (!gone) return false;
    // Users that fetched the handle earlier still hold it. The mark makes write_report refuse and
    // read return empty.
    gone->mark_closed();
    hid_log()->info("[quella-hid] closed ({})", owner);
    return true;
}

bool QuellaHidState::close_owner(const WindowRef& owner) {
    std::shared_ptr<OpenHandle> gone = table_.with([&](Table& t) {
        std::shared_ptr<OpenHandle> h;
        auto it = t.by_window.find(owner.label);
        // A newer window with the same label keeps its device.
        if (it != t.by_window.end() && it->second.instance == owner.instance) {
            h = std::move(it->second.handle);
            t.by_window.erase(it);
        }
        return h;
    });
    if (!gone) return false;
    gone->mark_closed();
    hid_log()->info("[quella-hid] closed {} (window {} gone)", gone->path(), owner.label);
    return true;
}

bool QuellaHidState::is_open(const std::string& owner) const {
    return table_.with([&](const Table& t) { return t.by_window.count(owner) > 0; });
}

std::vector<std::pair<std::string, std::string>> QuellaHidState::open_handles() const {
    return table_.with([](const Table& t) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [label, held] : t.by_window) out.emplace_back(label, held.handle->path());
        return out;
    });
}

// The shared pointer keeps the handle valid even if the window closes meanwhile, so users must
// still check closed().
std::shared_ptr<OpenHandle> QuellaHidState::device_of(const std::string& owner) const {
    auto handle = table_.with([&](const Table& t) -> std::shared_ptr<OpenHandle> {
        auto it = t.by_window.find(owner);
        return it == t.by_window.end() ? nullptr : it->second.handle;
    });
    if (!handle) throw CommandError("hid have not opened");
    return handle;
}

std::vector<std::uint8_t> QuellaHidState::report_for(std::span<const std::uint8_t> frame) {
    if (frame.size() != kQuellaFrameBytes) {
        throw CommandError(fmt::format("quella frame must be {} bytes, got {}", kQuellaFrameBytes, frame.size()));
    }
    std::vector<std::uint8_t> report;
    report.reserve(kQuellaReportBytes);
    // The report id comes first, here 0, followed by the unchanged frame.
    report.push_back(0);
    report.insert(report.end(), frame.begin(), frame.end());
    return report;
}

void QuellaHidState::write_report(OpenHandle& handle, std::span<const std::uint8_t> report) {
    // A write can sit in the queue while its window closes, so the mark is checked when the job
    // runs.
    if (handle.closed()) throw CommandError("hid have not opened");
    std::size_t written = 0;
    try {
        written = handle.as_writer([&](HidDevice& d) { return d.write(report); });
    } catch (const HidError& e) {
        throw CommandError(fmt::format("hid write fail: {}", e.what()));
    }
    // Compared with the frame size, not the report size, so a count that leaves out the id byte
    // also passes.
    if (written < kQuellaFrameBytes) throw CommandError(fmt::format("hid write fail: short write {}", written));
}

void QuellaHidState::write(const std::string& owner, std::span<const std::uint8_t> frame) {
    auto report = report_for(frame);
    write_report(*device_of(owner), report);
}

std::vector<std::uint8_t> QuellaHidState::read(const std::string& owner, std::uint32_t timeout_ms) {
    auto handle = device_of(owner);
    const auto limit =
        std::chrono::milliseconds(std::min<std::uint32_t>(timeout_ms, std::numeric_limits<std::int32_t>::max()));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::uint8_t> buffer(kQuellaReportBytes);
    for (;;) {
        if (handle->closed()) return {};
        // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero waits. Past the
        // deadline the negative rest is clamped to 0, and a time-out of 0 still polls once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int slice = static_cast<int>(std::clamp<long long>(left.count(), 0, timings_.read_slice.count()));
        std::size_t n = 0;
        try {
            // The turn is taken anew for each slice, which lets a waiting writer in between.
            n = handle->as_reader([&](HidDevice& d) { return d.read(buffer, slice); });
        } catch (const HidError& e) {
            throw CommandError(fmt::format("hid read fail: {}", e.what()));
        }
        if (n > 0) {
            buffer.resize(std::min(n, buffer.size()));
            return buffer;
        }
        // A time-out and a closed handle both give an empty result, so the caller cannot tell them
        // apart.
        if (std::chrono::steady_clock::now() >= deadline) return {};
    }
}

}  // namespace zuno
