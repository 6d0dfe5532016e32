/*
 * Carries window-owned Bluetooth LE links from device discovery through connect, traffic and
 * teardown. A connect reserves the device, finds its peripheral, opens it, prepares GATT, swaps
 * the reservation for an entry in `links_`, and then starts the notification stream. Writes work
 * on a copy of that entry, and incoming data leaves as `connection:data` events to the owner. A
 * link ends through `disconnect` or `report_lost_link`; both first take the entry out of `links_`
 * under `links_mutex_`, so whichever gets there first emits the one disconnected event. The
 * `alive` flag, shared with the stream callbacks, tells an expected end from a lost device.
 * Callbacks hold the manager weakly, so it must be owned by a `shared_ptr`.
 */
#include "links/ble/ble_manager.h"

#include "base/command_error.h"
#include "desktop/owner_events.h"
#include "links/connection/connection_traffic_log.h"
#include "shell/logging.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <thread>

namespace zuno {

namespace {

// Largest payload in bytes that `write` puts into one GATT write; `write_value` does not split its
// data.
constexpr std::size_t kChunk = 20;

std::shared_ptr<spdlog::logger> ble_log() { return logging::get("app_lib::ble_manager"); }

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale.
// Device ids and UUIDs are compared in this form.
std::string lower_ascii(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool equals_ignoring_case(const std::string& a, const std::string& b) { return lower_ascii(a) == lower_ascii(b); }

// Two hex digits at least, so a value of 10 reads 0x0a in the log.
std::string props_text(std::uint8_t props) { return fmt::format("0x{:02x}", props); }

}  // namespace

OrderedJson ble_device_info_json(const BleDeviceInfo& info) {
    OrderedJson out;
    out["id"] = info.id;
    out["name"] = info.name;
    out["device_type"] = info.device_type;
    // The key is present even without a reading; an unknown signal strength becomes null, so it
    // cannot be mistaken for a measured 0.
    out["rssi"] = info.rssi ? OrderedJson(*info.rssi) : OrderedJson(nullptr);
    return out;
}

OrderedJson ble_characteristic_info_json(const BleCharacteristicInfo& info) {
    OrderedJson out;
    out["uuid"] = info.uuid;
    out["properties"] = info.properties;
    return out;
}

// Names come out in table order, whatever the bit values are. Bits without a table entry are
// dropped and 0 gives an empty list; with only the read and notify bits set the result is "read",
// "notify".
std::vector<std::string> characteristic_property_names(std::uint8_t properties) {
    static constexpr std::pair<std::uint8_t, const char*> kNames[] = {
        {ble::kPropRead, "read"},
        {ble::kPropWrite, "write"},
        {ble::kPropWriteWithoutResponse, "write_without_response"},
        {ble::kPropNotify, "notify"},
        {ble::kPropIndicate, "indicate"},
    };
    std::vector<std::string> out;
    for (const auto& [bit, name] : kNames) {
        if (properties & bit) out.emplace_back(name);
    }
    return out;
}

// The notification stream of one link. Aborting it stops its callbacks for
// good; it may be aborted before the stream is attached, or from inside it.
class BleManager::NotificationTask {
public:
    // Takes ownership of the subscription. If the stream ended while it was still being opened,
    // `abort` has already run and found nothing to cancel, so the late subscription is cancelled
    // here instead of being stored.
    void attach(std::unique_ptr<ble::Subscription> subscription) {
        {
            std::lock_guard lock(mutex_);
            if (!aborted_) {
                subscription_ = std::move(subscription);
                return;
            }
        }
        // Reached only after an abort. The lock is already released, because cancelling may run
        // callbacks that call `abort` on this same object.
        subscription->cancel();
    }
    // True for the first call only.
    bool abort() {
        std::unique_ptr<ble::Subscription> subscription;
        {
            std::lock_guard lock(mutex_);
            if (aborted_) return false;
            aborted_ = true;
            // The subscription is moved out under the lock and cancelled after it. The mutex is
            // not recursive, so an end callback that re-enters `abort` during the cancel would
            // deadlock if the lock were still held; as it is, that call sees `aborted_` and
            // returns false.
            subscription = std::move(subscription_);
        }
        if (subscription) subscription->cancel();
        return true;
    }

private:
    std::mutex mutex_;
    std::unique_ptr<ble::Subscription> subscription_;
    bool aborted_ = false;
};

// A device id held for a window while its connect runs.
class BleManager::Reservation {
public:
    Reservation(BleManager* manager, std::string key) : manager_(manager), key_(std::move(key)) {}
    // Clears the source's manager pointer, so only the moved-to object releases the key.
    Reservation(Reservation&& other) noexcept : manager_(std::exchange(other.manager_, nullptr)), key_(other.key_) {}
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation() {
        if (manager_) manager_->release_reservation(key_);
    }
    const std::string& key() const { return key_; }
    // Called once the reservation has been erased by other means. Without it, the destructor would
    // erase the key later, when it might already belong to another window's connect.
    void disarm() { manager_ = nullptr; }

private:
    BleManager* manager_;
    std::string key_;
};

std::shared_ptr<BleManager> BleManager::create(AppHandle& app, std::shared_ptr<ble::BleCentral> central,
                                               BleTimings timings) {
    // The constructor is private, which rules out `make_shared`. Going through here guarantees the
    // shared ownership that `weak_from_this` relies on.
    return std::shared_ptr<BleManager>(new BleManager(app, std::move(central), timings));
}

BleManager::BleManager(AppHandle& app, std::shared_ptr<ble::BleCentral> central, BleTimings timings)
    : app_(app), central_(std::move(central)), timings_(timings) {}

// Monitor and links are moved out under their locks and stopped afterwards, so no cancel runs with
// a lock held. Nothing is emitted to the windows, and `alive` is cleared before each abort so that
// an end callback takes the quiet path.
BleManager::~BleManager() {
    std::unique_ptr<ble::Subscription> monitor;
    {
        std::lock_guard lock(monitor_mutex_);
        monitor = std::move(monitor_);
    }
    if (monitor) monitor->cancel();
    std::map<std::string, Link> links;
    {
        std::lock_guard lock(links_mutex_);
        links.swap(links_);
    }
    for (auto& [owner, link] : links) {
        *link.alive = false;
        link.task->abort();
    }
}

// Gives a fixed point in time, not a duration, so one deadline passed through several calls bounds
// their sum.
ble::Deadline BleManager::deadline_after(std::chrono::milliseconds limit) const { return ble::Clock::now() + limit; }

std::shared_ptr<ble::Adapter> BleManager::get_adapter() {
    return get_adapter(deadline_after(timings_.radio_call_limit));
}

std::shared_ptr<ble::Adapter> BleManager::get_adapter(ble::Deadline deadline) {
    // The lock is taken with a time limit because another caller may hold it during a slow adapter
    // query. Waiting and querying share one deadline.
    std::unique_lock lock(adapter_mutex_, std::defer_lock);
    if (!lock.try_lock_until(deadline)) throw CommandError("Failed to get BLE adapters: timed out");
    if (adapter_) return adapter_;
    std::vector<std::shared_ptr<ble::Adapter>> adapters;
    try {
        adapters = central_->adapters(deadline);
    } catch (const ble::BleTimeout&) {
        throw CommandError("Failed to get BLE adapters: timed out");
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to get BLE adapters: ") + e.what());
    }
    if (adapters.empty()) throw CommandError("No BLE adapter found");
    // Cached only on success; after a failure or an empty list the next call asks the system
    // again.
    adapter_ = adapters.front();
    return adapter_;
}

std::vector<BleDeviceInfo> BleManager::list_devices(ble::Deadline deadline) {
    auto adapter = get_adapter(deadline);
    std::vector<std::shared_ptr<ble::Peripheral>> peripherals;
    try {
        peripherals = adapter->peripherals(deadline);
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to get peripherals: ") + e.what());
    }
    auto log = ble_log();
    log->info("[BLE] scan listed {} peripheral(s)", peripherals.size());
    std::vector<BleDeviceInfo> out;
    for (const auto& p : peripherals) {
        std::optional<ble::PeripheralProperties> props;
        // A peripheral whose properties cannot be read stays in the list, as "Unknown Device"
        // without signal strength, so one bad entry does not fail the whole listing.
        try {
            props = p->properties(deadline);
        } catch (const std::exception&) {
            props.reset();
        }
        BleDeviceInfo info;
        info.id = p->id();
        info.name = props && props->local_name ? *props->local_name : "Unknown Device";
        info.rssi = props ? props->rssi : std::nullopt;
        log->info("[BLE] discovered id={} name={} rssi={} services=[{}]", info.id, info.name,
                  info.rssi ? std::to_string(*info.rssi) : "none",
                  props ? fmt::format("{}", fmt::join(props->services, ",")) : "");
        out.push_back(std::move(info));
    }
    return out;
}

void BleManager::start_scan() { scan(true); }

void BleManager::stop_scan() { scan(false); }

void BleManager::scan(bool start) {
    // Outside the try block, so an adapter error keeps its own text and does not get the scan
    // prefix. The scan call's time limit starts only after the adapter is there.
    auto adapter = get_adapter();
    try {
        const auto deadline = deadline_after(timings_.radio_call_limit);
        start ? adapter->start_scan(deadline) : adapter->stop_scan(deadline);
    } catch (const std::exception& e) {
        throw CommandError(std::string(start ? "Failed to start BLE scan: " : "Failed to stop BLE scan: ") + e.what());
    }
    ble_log()->info(start ? "Started BLE scan" : "Stopped BLE scan");
}

// Returns null both when the device is unknown and when the query fails, so callers cannot tell
// these apart; `connect` answers either with a discovery scan.
std::shared_ptr<ble::Peripheral> BleManager::find_peripheral(const std::shared_ptr<ble::Adapter>& adapter,
                                                             const std::string& device_id, ble::Deadline deadline) {
    try {
        for (auto& p : adapter->peripherals(deadline)) {
            if (equals_ignoring_case(p->id(), device_id)) return p;
        }
    } catch (const std::exception&) {
        // A failing query finds nothing.
    }
    return nullptr;
}

bool BleManager::is_connected(const std::string& owner) const {
    std::lock_guard lock(links_mutex_);
    auto it = links_.find(owner);
    return it != links_.end() && it->second.alive->load();
}

void BleManager::start_event_monitor() {
    auto adapter = get_adapter();
    // The event callback holds the manager weakly. A strong pointer would form a cycle, as the
    // manager owns the subscription that delivers these events.
    std::weak_ptr<BleManager> weak = weak_from_this();
    auto on_event = [weak](const ble::AdapterEvent& event) {
        auto self = weak.lock();
        if (!self) return;
        auto log = ble_log();
        switch (event.kind) {
            case ble::AdapterEvent::Kind::Discovered:
                self->app_.emit_all("connection:device_discovered",
                                    Json{{"deviceId", event.id}, {"type", kBluetoothKind}});
                break;
            case ble::AdapterEvent::Kind::Connected:
                log->info("BLE device connected: {}", event.id);
                break;
            case ble::AdapterEvent::Kind::Disconnected: {
                log->warn("BLE adapter reports device disconnected: {}", event.id);
                // Owners are collected first and reported after the lock is released, since
                // `report_lost_link` takes the same non-recursive mutex. It also checks each link
                // again, so one closed in between is skipped.
                std::vector<std::string> owners;
                {
                    std::lock_guard lock(self->links_mutex_);
                    for (const auto& [owner, link] : self->links_) {
                        if (equals_ignoring_case(link.peripheral->id(), event.id)) owners.push_back(owner);
                    }
                }
                for (const auto& owner : owners) self->report_lost_link(owner, event.id);
                break;
            }
            case ble::AdapterEvent::Kind::Other:
                break;
        }
    };
    std::lock_guard lock(monitor_mutex_);
    // The previous stream is cancelled before a new one opens, so a restart does not deliver each
    // adapter event twice.
    if (monitor_) std::exchange(monitor_, nullptr)->cancel();
    try {
        monitor_ = adapter->events(on_event, [] { ble_log()->info("[BLE] adapter event stream ended"); });
    } catch (const std::exception& e) {
        // The monitor ends quietly when the stream cannot be opened.
        ble_log()->info("[BLE] adapter event stream unavailable: {}", e.what());
    }
}

bool BleManager::report_lost_link(const std::string& owner, const std::string& peripheral_id) {
    Link link;
    {
        std::lock_guard lock(links_mutex_);
        auto it = links_.find(owner);
        // The peripheral id is compared as well as the owner, so a late event from an earlier
        // device cannot tear down the link the window has opened to another one since.
        if (it == links_.end() || !it->second.alive->load() ||
            !equals_ignoring_case(it->second.peripheral->id(), peripheral_id)) {
            return false;
        }
        // Removing the entry under the lock decides who reports the loss. The adapter monitor and
        // the end of the notification stream can both notice the same drop; the second finds no
        // entry and returns false.
        link = std::move(it->second);
        links_.erase(it);
    }
    *link.alive = false;
    link.task->abort();
    emit_to_owner(app_, owner, "connection:disconnected", Json{{"type", kBluetoothKind}});
    return true;
}

void BleManager::disconnect(const std::string& owner) {
    auto log = ble_log();
    Link link;
    {
        std::lock_guard lock(links_mutex_);
        auto it = links_.find(owner);
        if (it == links_.end()) {
            log->info("[BLE] disconnect() called by {} but it holds no link", owner);
            return;
        }
        // The entry goes before any radio call. The platform's own disconnected event, triggered
        // further down, then finds no link and does not emit a second `connection:disconnected`.
        link = std::move(it->second);
        links_.erase(it);
    }
    *link.alive = false;
    // `rx` is set only when the connect was given both UUIDs, so a link without characteristics
    // has nothing to unsubscribe.
    if (link.rx) {
        // Bounded: a stuck unsubscribe must not hold up the close of a window.
        try {
            link.peripheral->unsubscribe(*link.rx, deadline_after(timings_.unsubscribe_limit));
        } catch (const std::exception& e) {
            log->debug("[BLE] unsubscribe from {} failed: {}", link.rx->uuid, e.what());
        }
    }
    // A failure here is only logged. The window's link is already gone from the map, and the abort
    // and the event below must still happen.
    try {
        link.peripheral->disconnect(deadline_after(timings_.release_limit));
    } catch (const std::exception& e) {
        log->debug("[BLE] peripheral disconnect of {} failed: {}", link.device_id, e.what());
    }
    link.task->abort();
    emit_to_owner(app_, owner, "connection:disconnected", Json{{"type", kBluetoothKind}});
    log->info("[BLE] {} disconnected from {}", owner, link.device_id);
}

std::vector<BleCharacteristicInfo> BleManager::list_characteristics(const std::string& owner) {
    std::shared_ptr<ble::Peripheral> peripheral;
    {
        std::lock_guard lock(links_mutex_);
        auto it = links_.find(owner);
        if (it == links_.end()) throw CommandError("Not connected to any device");
        // Only the shared pointer is copied under the lock; the query runs after its release, so a
        // slow device does not block other windows.
        peripheral = it->second.peripheral;
    }
    std::vector<ble::Characteristic> characteristics;
    try {
        characteristics = peripheral->characteristics(deadline_after(timings_.radio_call_limit));
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to discover services: ") + e.what());
    }
    std::vector<BleCharacteristicInfo> out;
    // UUIDs are returned in lower case, the form that `gatt_setup` expects when they are passed to
    // `connect`.
    for (const auto& c : characteristics)
        out.push_back({lower_ascii(c.uuid), characteristic_property_names(c.properties)});
    return out;
}

// Returns a copy whose shared pointers keep the peripheral, the write lock and the mask alive even
// if the link is removed during the write. The copies share one mutex, so writes still exclude
// each other, and `links_mutex_` is not held while waiting for it.
BleManager::Link BleManager::link_for_write(const std::string& owner) const {
    std::lock_guard lock(links_mutex_);
    auto it = links_.find(owner);
    if (it == links_.end()) throw CommandError("Not connected to any device");
    if (!it->second.tx) throw CommandError("TX characteristic not configured");
    return it->second;
}

void BleManager::write_value(const std::string& owner, const std::vector<std::uint8_t>& data) {
    // Declared before the guard, so the guard unlocks the mutex before this copy, possibly its
    // last owner, is destroyed.
    Link link = link_for_write(owner);
    std::lock_guard serialised(*link.write_lock);
    // Prefers a write with response, the reverse of `write`. A characteristic that sets neither
    // write bit gets the type without response here.
    const auto type =
        (link.tx->properties & ble::kPropWrite) ? ble::WriteType::WithResponse : ble::WriteType::WithoutResponse;
    auto log = ble_log();
    if (log->should_log(spdlog::level::debug)) {
        log->debug("BLE TX value: {} bytes type={} hex={}", data.size(), ble::write_type_name(type),
                   hex_text(data, link.tx_mask->scan(data)));
    }
    try {
        link.peripheral->write(*link.tx, data, type, deadline_after(timings_.radio_call_limit));
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to write BLE value: ") + e.what());
    }
}

void BleManager::write(const std::string& owner, const std::vector<std::uint8_t>& data) {
    Link link = link_for_write(owner);
    // Chunks of two writes never interleave on one link.
    std::lock_guard serialised(*link.write_lock);
    // Prefers the type without response. A characteristic that sets neither write bit gets the
    // type with response here.
    const auto type = (link.tx->properties & ble::kPropWriteWithoutResponse) ? ble::WriteType::WithoutResponse
                                                                             : ble::WriteType::WithResponse;
    // Division rounded up. 45 bytes give (45 + 19) / 20 = 3 chunks covering bytes 0-19, 20-39 and
    // 40-44; 40 bytes give 2, and empty data gives 0, so nothing is sent.
    const std::size_t chunks = (data.size() + kChunk - 1) / kChunk;
    auto log = ble_log();
    if (log->should_log(spdlog::level::debug)) {
        log->debug("BLE TX: {} bytes in {} chunk(s) type={} hex={}", data.size(), chunks, ble::write_type_name(type),
                   hex_text(data, link.tx_mask->scan(data)));
    }
    for (std::size_t i = 0; i < chunks; ++i) {
        const auto begin = data.begin() + static_cast<std::ptrdiff_t>(i * kChunk);
        const auto end = data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), (i + 1) * kChunk));
        ble::Bytes chunk(begin, end);
        try {
            // Each chunk gets a fresh time limit, so the limit for the whole write grows with its
            // length.
            link.peripheral->write(*link.tx, chunk, type, deadline_after(timings_.radio_call_limit));
        } catch (const std::exception& e) {
            log->error("BLE TX chunk {}/{} ({} B) {} FAILED: {}", i + 1, chunks, chunk.size(),
                       ble::write_type_name(type), e.what());
            // Stops at the first failed chunk. Chunks before it have already been sent, so the
            // caller must not assume that a failed write left the device untouched.
            throw CommandError(std::string("Failed to write to BLE device: ") + e.what());
        }
    }
}

// Checks open links and running connects under one lock and records the new holder in the same
// step, so two windows cannot both get the device. The lower-case key makes ids that differ only
// in letter case count as one device.
BleManager::Reservation BleManager::reserve(const std::string& owner, const std::string& device_id) {
    const std::string key = lower_ascii(device_id);
    std::lock_guard lock(links_mutex_);
    for (const auto& [holder, link] : links_) {
        if (lower_ascii(link.device_id) == key) {
            throw CommandError(fmt::format("Bluetooth device {} is already open in window {}", device_id, holder));
        }
    }
    if (auto it = reservations_.find(key); it != reservations_.end()) {
        throw CommandError(fmt::format("Bluetooth device {} is already open in window {}", device_id, it->second));
    }
    reservations_.emplace(key, owner);
    return Reservation(this, key);
}

// Takes `links_mutex_`, so an armed `Reservation` must not be destroyed while that lock is held.
void BleManager::release_reservation(const std::string& key) {
    std::lock_guard lock(links_mutex_);
    reservations_.erase(key);
}

void BleManager::gatt_setup(const std::string& device_id, ble::Peripheral& peripheral,
                            const std::optional<std::string>& tx_uuid, const std::optional<std::string>& rx_uuid,
                            std::optional<ble::Characteristic>& tx, std::optional<ble::Characteristic>& rx) {
    // One deadline for discovery, lookup and subscription together. With the default of 10 s, a
    // discovery that takes 7 s leaves 3 s for the other two.
    const auto deadline = deadline_after(timings_.gatt_limit);
    const std::string timeout_text = fmt::format(
        "Timed out preparing the GATT link to {} after {}s (service discovery or notify subscription "
        "never completed).",
        device_id, seconds_text(timings_.gatt_limit));
    // Catches a step that returned normally but after the deadline; without it such a step would
    // count as a success.
    auto check_time = [&] {
        if (ble::Clock::now() >= deadline) throw CommandError(timeout_text);
    };
    try {
        peripheral.discover_services(deadline);
    } catch (const ble::BleTimeout&) {
        throw CommandError(timeout_text);
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to discover services: ") + e.what());
    }
    check_time();
    // One UUID alone is treated like none: `tx` and `rx` stay empty, nothing is subscribed, and
    // `link_for_write` later refuses writes on such a link.
    if (!tx_uuid || !rx_uuid) return;  // a link without characteristics

    std::vector<ble::Characteristic> characteristics;
    try {
        characteristics = peripheral.characteristics(deadline);
    } catch (const ble::BleTimeout&) {
        throw CommandError(timeout_text);
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to discover services: ") + e.what());
    }
    // Only the device's side is lower-cased, so the requested UUIDs must already be in lower case
    // to match.
    auto find = [&](const std::string& uuid) -> std::optional<ble::Characteristic> {
        for (const auto& c : characteristics) {
            if (lower_ascii(c.uuid) == uuid) return c;
        }
        return std::nullopt;
    };
    tx = find(*tx_uuid);
    if (!tx) throw CommandError("TX characteristic not found: " + *tx_uuid);
    rx = find(*rx_uuid);
    if (!rx) throw CommandError("RX characteristic not found: " + *rx_uuid);
    ble_log()->info("BLE TX char {} props={}  RX char {} props={}", tx->uuid, props_text(tx->properties), rx->uuid,
                    props_text(rx->properties));
    check_time();
    try {
        peripheral.subscribe(*rx, deadline);
    } catch (const ble::BleTimeout&) {
        throw CommandError(timeout_text);
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to subscribe to RX characteristic: ") + e.what());
    }
    check_time();
}

void BleManager::connect(const std::string& owner, const std::string& device_id,
                         const std::optional<std::string>& tx_uuid, const std::optional<std::string>& rx_uuid) {
    auto log = ble_log();
    // The window's own link has to go before `reserve`, which would otherwise refuse a reconnect
    // to the same device as already open.
    if (is_connected(owner)) {
        log->warn("[BLE] {} already connected — disconnecting first for clean reconnect", owner);
        disconnect(owner);
    }
    // The device is held for this window from here on, so a second window
    // cannot connect the same peripheral while this connect runs.
    Reservation reservation = reserve(owner, device_id);

    auto adapter = get_adapter();
    auto peripheral = find_peripheral(adapter, device_id, deadline_after(timings_.radio_call_limit));
    if (!peripheral) {
        log->warn("[BLE] {} not in adapter cache — starting discovery scan to find it", device_id);
        // Starting the scan and polling share this deadline. With the defaults of 12000 ms and 300
        // ms, the loop looks at most 40 times.
        const auto deadline = deadline_after(timings_.discovery_limit);
        try {
            adapter->start_scan(deadline);
        } catch (const std::exception&) {
            // Scanning may already run; look anyway.
        }
        while (ble::Clock::now() < deadline) {
            std::this_thread::sleep_for(timings_.discovery_poll);
            peripheral = find_peripheral(adapter, device_id, deadline);
            if (peripheral) break;
        }
        try {
            // Uses a new deadline, because the discovery deadline may be used up by now. The scan
            // is stopped whether or not the device was found, before the connection is attempted.
            adapter->stop_scan(deadline_after(timings_.radio_call_limit));
        } catch (const std::exception&) {}
        if (!peripheral) {
            throw CommandError(fmt::format(
                "Device not found: {} — no advertisement seen within {}s. Is the amp powered and in range? A BT806B "
                "that is currently streaming A2DP audio can advertise too sparsely to discover; pause playback and "
                "retry.",
                device_id, seconds_text(timings_.discovery_limit)));
        }
    }

    // The platform may still hold a connection that this manager has no link for. It is dropped,
    // followed by a pause, so that the connect below starts afresh; a failed query counts as not
    // connected.
    bool stale = false;
    try {
        stale = peripheral->is_connected(deadline_after(timings_.radio_call_limit));
    } catch (const std::exception&) {
        stale = false;
    }
    if (stale) {
        try {
            peripheral->disconnect(deadline_after(timings_.stale_release_limit));
        } catch (const std::exception&) {}
        std::this_thread::sleep_for(timings_.stale_settle);
    }

    try {
        peripheral->connect(deadline_after(timings_.connect_limit));
    } catch (const ble::BleTimeout&) {
        // A timeout does not show that the platform gave up the attempt, so a disconnect is
        // requested before the error goes out. Its own failure is ignored to keep the timeout
        // text.
        try {
            peripheral->disconnect(deadline_after(timings_.release_limit));
        } catch (const std::exception&) {}
        throw CommandError(fmt::format(
            "Timed out connecting to {} after {}s. The module accepted no connection — a BT806B streaming A2DP "
            "audio, or already bonded to another host, will not answer. Pause playback or power-cycle the amp and "
            "retry.",
            device_id, seconds_text(timings_.connect_limit)));
    } catch (const std::exception& e) {
        throw CommandError(std::string("Failed to connect to device: ") + e.what());
    }
    std::this_thread::sleep_for(timings_.post_connect_settle);

    std::optional<ble::Characteristic> tx;
    std::optional<ble::Characteristic> rx;
    try {
        gatt_setup(device_id, *peripheral, tx_uuid, rx_uuid, tx, rx);
    } catch (const CommandError& e) {
        log->warn("BLE post-connect setup failed ({}) — releasing GATT link", e.what());
        try {
            peripheral->disconnect(deadline_after(timings_.release_limit));
        } catch (const std::exception&) {}
        // Rethrows the original error, so the window sees the GATT step that failed. The
        // reservation's destructor then frees the device.
        throw;
    }

    // Record the link before its notifications start, so a stream that ends
    // at once is reported as a lost link instead of leaving a dead link alive.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto task = std::make_shared<NotificationTask>();
    std::optional<Link> replaced;
    {
        std::lock_guard lock(links_mutex_);
        // A second connect by the same window to another device may have finished in the meantime.
        // Its link is taken out here and stopped after the lock is released.
        if (auto it = links_.find(owner); it != links_.end()) replaced = std::move(it->second);
        links_[owner] = Link{tx, rx, device_id, peripheral, alive, task, std::make_shared<std::mutex>()};
        // Recording the link and dropping the reservation happen under one lock, so `reserve`
        // never sees the device as free in between.
        reservations_.erase(reservation.key());
        reservation.disarm();
    }
    if (replaced) {
        *replaced->alive = false;
        replaced->task->abort();
    }
    // Sent before the stream starts, so the window learns of the connection before any data or
    // stream end from it.
    emit_to_owner(app_, owner, "connection:connected", Json{{"deviceId", device_id}, {"type", kBluetoothKind}});
    start_notification_loop(owner, peripheral, alive, device_id, task);
    log->info("Connected to BLE device: {} (owner={})", device_id, owner);
}

void BleManager::start_notification_loop(const std::string& owner, const std::shared_ptr<ble::Peripheral>& peripheral,
                                         const std::shared_ptr<std::atomic<bool>>& alive, const std::string& device_id,
                                         const std::shared_ptr<NotificationTask>& task) {
    std::weak_ptr<BleManager> weak = weak_from_this();
    // Weak, so the stream's callbacks do not keep alive the task that owns their subscription.
    std::weak_ptr<NotificationTask> weak_task = task;
    auto ended = [weak_task, device_id] {
        if (auto t = weak_task.lock()) t->abort();
        ble_log()->info("BLE notification loop terminated ({})", device_id);
    };
    // One mask per stream, shared by copies of the callback, so its state carries over from one
    // notification to the next.
    auto mask = std::make_shared<TrafficMask>();
    auto on_item = [weak, owner, alive, mask, ended](const ble::Notification& n) {
        // Once the link is closed, a notification still under way is dropped and the stream is
        // stopped from inside its own callback.
        if (!alive->load()) return ended();
        auto self = weak.lock();
        if (!self) return;
        // Runs before the log level check, so the mask follows the received stream even while
        // debug logging is off.
        auto secret = mask->scan(n.value);
        auto log = ble_log();
        if (log->should_log(spdlog::level::debug)) {
            log->debug("BLE RX: {} bytes uuid={} hex={}", n.value.size(), n.uuid, hex_text(n.value, secret));
        }
        emit_to_owner(self->app_, owner, "connection:data",
                      Json{{"characteristic", lower_ascii(n.uuid)}, {"data", n.value}, {"type", kBluetoothKind}});
    };
    auto on_end = [weak, owner, alive, device_id, ended, peripheral_id = peripheral->id()] {
        // A flag still set means that nobody closed the link, so this is a lost device. After
        // `disconnect` or a loss already reported the flag is false and only the task is stopped.
        if (alive->load()) {
            ble_log()->warn("BLE notification stream ended unexpectedly — device disconnected ({})", device_id);
            if (auto self = weak.lock()) self->report_lost_link(owner, peripheral_id);
        }
        ended();
    };
    try {
        task->attach(peripheral->notifications(on_item, on_end));
    } catch (const std::exception&) {
        // A stream that cannot be opened is handled like one that ended at once: the link just
        // recorded is removed and the window gets `connection:disconnected`, although `connect`
        // itself does not throw.
        on_end();
    }
}

// Copies the data out under the lock, so the result is a snapshot and a listed link may close
// right afterwards.
std::vector<ConnectionInfo> BleManager::live_links() const {
    std::lock_guard lock(links_mutex_);
    std::vector<ConnectionInfo> out;
    for (const auto& [owner, link] : links_) {
        if (link.alive->load()) out.push_back({owner, kBluetoothKind, link.device_id});
    }
    return out;
}

}  // namespace zuno
