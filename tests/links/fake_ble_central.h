/*
 * Scripts a Bluetooth LE stack in memory, so tests decide how each radio step ends and then
 * inspect what was asked of it. A central hands out adapters, adapters hand out peripherals, and
 * both push their events through the same callback-stream template. Peripheral steps log their
 * name, then play their scripted outcome under the peripheral's mutex. Script fields are plain
 * members without locking, so they are set before other threads use the object. Subscriptions
 * point back at the stream set inside their adapter or peripheral, which therefore has to outlive
 * them.
 */
#pragma once

// An in-process Bluetooth LE central for tests: scripted peripherals whose
// radio steps succeed, fail or hang until their deadline, with recorded
// writes and pushable notifications and adapter events.

#include "links/ble/ble_central.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace zuno::testing {

// How one scripted radio step behaves.
struct Step {
    enum class Mode { Ok, Fail, Hang };
    Mode mode = Mode::Ok;
    std::string error;

    static Step ok() { return {}; }
    static Step fail(std::string e) { return {Mode::Fail, std::move(e)}; }
    static Step hang() { return {Mode::Hang, {}}; }

    // Runs the step: Hang waits out the deadline (or until released).
    void run(ble::Deadline deadline, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
             const bool& released) const {
        // A scripted failure throws at once, without looking at the deadline.
        if (mode == Mode::Fail) throw ble::BleError(error);
        if (mode == Mode::Hang) {
            // The caller holds the mutex that guards `released`; waiting gives it up, so another
            // thread can log calls or release the hang meanwhile. If `released` is already true,
            // this returns without waiting at all.
            cv.wait_until(lock, deadline, [&] { return released; });
            if (!released) throw ble::BleTimeout();
        }
    }
};

// Callback streams with the gate semantics the manager relies on.
template <class Item>
class FakeStreams {
public:
    // Shared between the stream list, its subscription and snapshots being delivered, so the
    // callbacks stay alive even if the subscription is cancelled halfway through a push.
    struct Stream {
        std::shared_ptr<ble::CallbackGate> gate = std::make_shared<ble::CallbackGate>();
        std::function<void(const Item&)> on_item;
        std::function<void()> on_end;
    };

    // Owns one place in the stream list. The raw owner pointer is used again on destruction, so
    // the FakeStreams must still exist then.
    class Sub : public ble::Subscription {
    public:
        Sub(FakeStreams* owner, std::shared_ptr<Stream> s) : owner_(owner), stream_(std::move(s)) {}
        ~Sub() override { cancel(); }
        void cancel() override {
            // The gate closes before the stream leaves the list, because a push running on another
            // thread may already hold this stream in its snapshot, where removal alone would not
            // reach it.
            stream_->gate->close();
            owner_->remove(stream_);
        }

    private:
        FakeStreams* owner_;
        std::shared_ptr<Stream> stream_;
    };

    std::unique_ptr<ble::Subscription> open(std::function<void(const Item&)> on_item, std::function<void()> on_end) {
        auto s = std::make_shared<Stream>();
        s->on_item = std::move(on_item);
        s->on_end = std::move(on_end);
        {
            std::lock_guard lock(mutex_);
            streams_.push_back(s);
        }
        return std::make_unique<Sub>(this, s);
    }
    void push(const Item& item) {
        // Works on a copy of the list so that mutex_ is free while callbacks run; a callback that
        // cancels its subscription takes mutex_ again in remove() and would otherwise deadlock on
        // it.
        for (auto& s : snapshot()) s->gate->deliver([&] { s->on_item(item); });
    }
    // Only tells the listeners. The streams stay listed, and counted by open_count(), until their
    // subscriptions are cancelled or destroyed.
    void end() {
        for (auto& s : snapshot()) s->gate->deliver([&] { s->on_end(); });
    }
    std::size_t open_count() {
        std::lock_guard lock(mutex_);
        return streams_.size();
    }

private:
    std::vector<std::shared_ptr<Stream>> snapshot() {
        std::lock_guard lock(mutex_);
        return streams_;
    }
    // Finds nothing on a second cancel, such as an explicit one followed by the destructor, and
    // then leaves the list as it is.
    void remove(const std::shared_ptr<Stream>& s) {
        std::lock_guard lock(mutex_);
        streams_.erase(std::remove(streams_.begin(), streams_.end(), s), streams_.end());
    }
    std::mutex mutex_;
    std::vector<std::shared_ptr<Stream>> streams_;
};

class FakePeripheral : public ble::Peripheral {
public:
    struct Write {
        ble::Bytes value;
        ble::WriteType type;
        std::string uuid;
    };

    FakePeripheral(std::string id, std::optional<ble::PeripheralProperties> props = std::nullopt)
        : id_(std::move(id)), props_(std::move(props)) {}

    // Script (set before use).
    Step connect_step, discover_step, subscribe_step, unsubscribe_step, disconnect_step;
    bool fail_notification_stream = false;
    std::vector<ble::Characteristic> chars;
    std::optional<std::size_t> fail_write_number;  // 0-based number of the write that fails
    std::chrono::milliseconds write_delay{0};
    // Follows successful connect and disconnect calls, but a test may also set it directly to
    // imitate a link that changed by itself.
    std::atomic<bool> platform_connected{false};

    // Lets hanging steps return successfully.
    void release_hangs() {
        // The flag is never reset: one release frees the steps hanging now and lets later Hang
        // steps of this peripheral pass at once.
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    void notify(const std::string& uuid, const ble::Bytes& value) { notifications_.push({uuid, value}); }
    void end_stream() { notifications_.end(); }
    std::size_t open_streams() { return notifications_.open_count(); }

    std::vector<Write> writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    // Counts attempts, since names are logged before the outcome is known; failed and timed-out
    // steps are included.
    int calls(const std::string& name) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), name));
    }
    std::vector<std::string> call_log() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::string id() const override { return id_; }
    std::optional<ble::PeripheralProperties> properties(ble::Deadline) override { return props_; }
    bool is_connected(ble::Deadline) override {
        record("is_connected");
        return platform_connected;
    }
    void connect(ble::Deadline d) override {
        // A step that throws skips the assignment below, so a failed connect leaves the connected
        // flag as it was; disconnect works the same way.
        step("connect", connect_step, d);
        platform_connected = true;
    }
    void disconnect(ble::Deadline d) override {
        step("disconnect", disconnect_step, d);
        platform_connected = false;
    }
    void discover_services(ble::Deadline d) override { step("discover", discover_step, d); }
    std::vector<ble::Characteristic> characteristics(ble::Deadline) override { return chars; }
    void subscribe(const ble::Characteristic&, ble::Deadline d) override { step("subscribe", subscribe_step, d); }
    void unsubscribe(const ble::Characteristic&, ble::Deadline d) override { step("unsubscribe", unsubscribe_step, d); }
    void write(const ble::Characteristic& c, const ble::Bytes& value, ble::WriteType type, ble::Deadline) override {
        // Sleeps before taking the mutex, so other calls go on during a slow write. The deadline
        // is not consulted.
        if (write_delay.count()) std::this_thread::sleep_for(write_delay);
        std::lock_guard lock(mutex_);
        calls_.push_back("write");
        // The counter moves only while fail_write_number is set, so numbering starts with the
        // first write after that. With 1, the first write compares against 0 and is stored, the
        // second matches and throws, and the third is stored again. A rejected write appears in
        // the call log but not in writes().
        if (fail_write_number && *fail_write_number == write_count_++) throw ble::BleError("write rejected");
        writes_.push_back({value, type, c.uuid});
    }
    std::unique_ptr<ble::Subscription> notifications(std::function<void(const ble::Notification&)> on_item,
                                                     std::function<void()> on_end) override {
        record("notifications");
        if (fail_notification_stream) throw ble::BleError("no stream");
        return notifications_.open(std::move(on_item), std::move(on_end));
    }

private:
    void record(const std::string& name) {
        std::lock_guard lock(mutex_);
        calls_.push_back(name);
    }
    // Logs first, so a step that is still hanging can already be seen through calls() and
    // call_log().
    void step(const std::string& name, const Step& s, ble::Deadline d) {
        std::unique_lock lock(mutex_);
        calls_.push_back(name);
        s.run(d, cv_, lock, released_);
    }

    std::string id_;
    std::optional<ble::PeripheralProperties> props_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::vector<Write> writes_;
    std::size_t write_count_ = 0;
    std::vector<std::string> calls_;
    FakeStreams<ble::Notification> notifications_;
};

class FakeAdapter : public ble::Adapter {
public:
    // Known at once / seen only after a scan started.
    std::vector<std::shared_ptr<FakePeripheral>> known;
    std::vector<std::shared_ptr<FakePeripheral>> advertising;
    std::chrono::milliseconds list_delay{0};  // ignores the deadline, like a stuck stack
    std::atomic<int> scans_started{0};
    std::atomic<int> scans_stopped{0};
    std::atomic<bool> scanning{false};

    void emit(ble::AdapterEvent::Kind kind, const std::string& id) { events_.push({kind, id}); }
    void end_events() { events_.end(); }
    std::size_t open_monitors() { return events_.open_count(); }

    void start_scan(ble::Deadline) override {
        ++scans_started;
        scanning = true;
    }
    void stop_scan(ble::Deadline) override {
        ++scans_stopped;
        scanning = false;
    }
    std::vector<std::shared_ptr<ble::Peripheral>> peripherals(ble::Deadline) override {
        // Blocks the calling thread for the full delay, which lets a test check that the caller
        // enforces its own time limit.
        if (list_delay.count()) std::this_thread::sleep_for(list_delay);
        std::vector<std::shared_ptr<ble::Peripheral>> out(known.begin(), known.end());
        // Advertising peripherals are listed only while a scan runs and vanish again after
        // stop_scan; the known ones always come first.
        if (scanning) out.insert(out.end(), advertising.begin(), advertising.end());
        return out;
    }
    std::unique_ptr<ble::Subscription> events(std::function<void(const ble::AdapterEvent&)> on_event,
                                              std::function<void()> on_end) override {
        return events_.open(std::move(on_event), std::move(on_end));
    }

private:
    FakeStreams<ble::AdapterEvent> events_;
};

class FakeCentral : public ble::BleCentral {
public:
    std::vector<std::shared_ptr<FakeAdapter>> adapter_list;
    std::optional<std::string> failure;
    std::atomic<int> queries{0};

    std::vector<std::shared_ptr<ble::Adapter>> adapters(ble::Deadline) override {
        // Counted before the failure check, so failed queries show up too.
        ++queries;
        if (failure) throw ble::BleError(*failure);
        return {adapter_list.begin(), adapter_list.end()};
    }
};

}  // namespace zuno::testing
