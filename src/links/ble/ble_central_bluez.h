#pragma once

// The Bluetooth LE central on BlueZ, over D-Bus (GDBus). The bus is reached
// on first use, so creating the central never waits; without a bus or without
// the BlueZ service the central simply has no adapter.

#include "links/ble/ble_central.h"

#include <memory>
#include <optional>
#include <string>

namespace zuno::ble {

class BluezCentral final : public BleCentral {
public:
    // nullopt: the system bus; otherwise the address of a bus to use instead.
    explicit BluezCentral(std::optional<std::string> bus_address = std::nullopt);
    ~BluezCentral() override;
    BluezCentral(const BluezCentral&) = delete;
    BluezCentral& operator=(const BluezCentral&) = delete;

    std::vector<std::shared_ptr<Adapter>> adapters(Deadline deadline) override;

    class Bus;

private:
    std::shared_ptr<Bus> bus_;
};

}  // namespace zuno::ble
