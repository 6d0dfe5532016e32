#pragma once

#include "links/connection/connection_traffic_log.h"

// The one Bluetooth LE manager of the process: the adapter, the BLE links of
// all windows (at most one per window), the adapter event monitor and the
// notification stream of each link. Radio steps run without any lock held and
// are each bounded in time.

#include "links/ble/ble_central.h"
#include "links/connection/connection_state.h"
#include "shell/app_handle.h"
#include "shell/json.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zuno {

struct BleTimings {
    std::chrono::milliseconds discovery_limit{12000};     // scanning for an unknown peripheral
    std::chrono::milliseconds discovery_poll{300};        // between looks at the adapter's list
    std::chrono::milliseconds stale_release_limit{3000};  // disconnecting a leftover platform connection
    std::chrono::milliseconds stale_settle{500};          // then waiting for the stack to settle
    std::chrono::milliseconds connect_limit{15000};
    std::chrono::milliseconds post_connect_settle{300};
    std::chrono::milliseconds gatt_limit{10000};    // service discovery, lookup, subscription
    std::chrono::milliseconds release_limit{3000};  // disconnecting the peripheral
    std::chrono::milliseconds unsubscribe_limit{3000};
    std::chrono::milliseconds radio_call_limit{10000};  // any other single radio call
    std::chrono::milliseconds list_limit{2000};         // `list_devices` waits this long for the adapter
};

struct BleDeviceInfo {
    std::string id;
    std::string name;
    std::string device_type = "bluetooth";
    std::optional<std::int16_t> rssi;
};
OrderedJson ble_device_info_json(const BleDeviceInfo& info);

struct BleCharacteristicInfo {
    std::string uuid;
    std::vector<std::string> properties;
};
OrderedJson ble_characteristic_info_json(const BleCharacteristicInfo& info);
// The names of the set property bits: read, write, write_without_response, notify, indicate.
std::vector<std::string> characteristic_property_names(std::uint8_t properties);

class BleManager : public SharedLinks, public std::enable_shared_from_this<BleManager> {
public:
    static std::shared_ptr<BleManager> create(AppHandle& app, std::shared_ptr<ble::BleCentral> central,
                                              BleTimings timings = {});
    ~BleManager() override;
    BleManager(const BleManager&) = delete;
    BleManager& operator=(const BleManager&) = delete;

    const BleTimings& timings() const { return timings_; }

    // The first adapter of the system, fetched once and kept. CommandError:
    // "No BLE adapter found", "Failed to get BLE adapters: {}".
    std::shared_ptr<ble::Adapter> get_adapter(ble::Deadline deadline);
    std::shared_ptr<ble::Adapter> get_adapter();
    // The peripherals the adapter already knows (no scan).
    std::vector<BleDeviceInfo> list_devices(ble::Deadline deadline);
    void start_scan();
    void stop_scan();
    // The first known peripheral whose identifier equals `device_id` ignoring ASCII case.
    std::shared_ptr<ble::Peripheral> find_peripheral(const std::shared_ptr<ble::Adapter>& adapter,
                                                     const std::string& device_id, ble::Deadline deadline);

    // The window has a link and its alive flag is set (no radio traffic).
    bool is_connected(const std::string& owner) const override;
    // Starts (or restarts) the adapter event monitor.
    void start_event_monitor();
    // Removes the owner's link when it still is alive and on that peripheral;
    // true when it did (and `connection:disconnected` was emitted once).
    bool report_lost_link(const std::string& owner, const std::string& peripheral_id);
    // Closes the owner's link, if any; always succeeds.
    void disconnect(const std::string& owner) override;
    std::vector<BleCharacteristicInfo> list_characteristics(const std::string& owner);
    // One GATT write of the whole value (with response when the TX characteristic allows it).
    void write_value(const std::string& owner, const std::vector<std::uint8_t>& data);
    // 20-byte chunks in order (without response when the TX characteristic allows it).
    void write(const std::string& owner, const std::vector<std::uint8_t>& data) override;
    // Opens a link for the owner; throws CommandError with the step's text.
    void connect(const std::string& owner, const std::string& device_id, const std::optional<std::string>& tx_uuid,
                 const std::optional<std::string>& rx_uuid);

    // The alive links, by owner.
    std::vector<ConnectionInfo> live_links() const override;

private:
    class NotificationTask;
    struct Link {
        std::optional<ble::Characteristic> tx;
        std::optional<ble::Characteristic> rx;
        std::string device_id;
        std::shared_ptr<ble::Peripheral> peripheral;
        std::shared_ptr<std::atomic<bool>> alive;
        std::shared_ptr<NotificationTask> task;
        std::shared_ptr<std::mutex> write_lock;  // one write at a time on a link
        // The sent stream's secrets for the debug log, followed across writes (under write_lock).
        std::shared_ptr<TrafficMask> tx_mask = std::make_shared<TrafficMask>();
    };
    class Reservation;

    BleManager(AppHandle& app, std::shared_ptr<ble::BleCentral> central, BleTimings timings);
    ble::Deadline deadline_after(std::chrono::milliseconds limit) const;
    void scan(bool start);
    Reservation reserve(const std::string& owner, const std::string& device_id);
    void release_reservation(const std::string& key);
    void gatt_setup(const std::string& device_id, ble::Peripheral& peripheral,
                    const std::optional<std::string>& tx_uuid, const std::optional<std::string>& rx_uuid,
                    std::optional<ble::Characteristic>& tx, std::optional<ble::Characteristic>& rx);
    void start_notification_loop(const std::string& owner, const std::shared_ptr<ble::Peripheral>& peripheral,
                                 const std::shared_ptr<std::atomic<bool>>& alive, const std::string& device_id,
                                 const std::shared_ptr<NotificationTask>& task);
    // The owner's link's TX side for a write, or CommandError.
    Link link_for_write(const std::string& owner) const;

    AppHandle& app_;
    std::shared_ptr<ble::BleCentral> central_;
    BleTimings timings_;
    std::timed_mutex adapter_mutex_;
    std::shared_ptr<ble::Adapter> adapter_;
    mutable std::mutex links_mutex_;
    std::map<std::string, Link> links_;
    std::map<std::string, std::string> reservations_;  // lower-case device id -> window connecting it
    std::mutex monitor_mutex_;
    std::unique_ptr<ble::Subscription> monitor_;
};

}  // namespace zuno
