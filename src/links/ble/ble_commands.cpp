// The Bluetooth kind as it plugs into the connection state, and its commands.
#include "base/command_error.h"
#include "links/ble/ble_manager.h"
#include "links/ble/install.h"
#include "links/connection/blocking.h"
#include "shell/logging.h"

#include <fmt/format.h>

#include <future>
#include <thread>

namespace zuno {

namespace {

// Largest payload ble_write_value accepts, in bytes. The check uses a strict greater-than, so 69
// bytes pass and 70 are refused.
constexpr std::size_t kBleSingleWriteLimit = 69;

std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::connection_commands"); }

// Looks the manager up on every call and turns a missing one into a CommandError, so the commands
// below can dereference the result without a null check.
std::shared_ptr<BleManager> ble_of(const ConnectionState& state) {
    auto ble = state.app().states().try_get<BleManager>();
    if (!ble) throw CommandError("No BLE adapter found");
    return ble;
}

// The peripherals the adapter knows; the adapter gets a fixed time to answer
// and a late answer is dropped.
std::vector<OrderedJson> ble_candidates(AppHandle& app) {
    // May be null. The thread below holds its own copy of this pointer, which keeps the manager
    // alive even when the query outlasts this call.
    auto ble = app.states().try_get<BleManager>();
    const auto limit = ble ? ble->timings().list_limit : BleTimings{}.list_limit;
    using Result = std::vector<BleDeviceInfo>;
    // Shared between this function and the detached thread: after a timeout the thread may still
    // set its result, and the promise must exist by then although this function has returned.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    try {
        // The deadline is fixed before the thread starts and the wait below begins afterwards, so
        // with the same limit the query's deadline passes no later than the wait ends. The thread
        // is detached because joining it would bring back the unbounded wait.
        std::thread([ble, promise, deadline = ble::Clock::now() + limit] {
            try {
                if (!ble) throw CommandError("No BLE adapter found");
                promise->set_value(ble->list_devices(deadline));
            } catch (...) {
                // An exception leaving a thread's function would terminate the process, so it is
                // stored and rethrown by future.get() on the waiting side.
                promise->set_exception(std::current_exception());
            }
        }).detach();
    } catch (const std::exception& e) {
        // Reached when the thread could not be started. Storing the error makes the future ready
        // at once, so this case takes the same warning path as a failed query instead of waiting
        // out the limit.
        promise->set_exception(std::make_exception_ptr(CommandError(e.what())));
    }
    std::vector<OrderedJson> out;
    if (future.wait_for(limit) == std::future_status::ready) {
        try {
            for (const auto& d : future.get()) out.push_back(ble_device_info_json(d));
        } catch (const std::exception& e) {
            log()->warn("Failed to list BLE devices: {}", e.what());
        }
    } else {
        log()->warn("BLE adapter query timed out — skipping BLE enumeration");
    }
    // Empty after a timeout or a failed query, so the caller sees no Bluetooth entries rather than
    // an error.
    return out;
}

void register_commands(CommandRegistry& registry) {
    registry.add_async(
        {"connect_ble", CommandMode::Task, "deviceId:string txCharacteristicUuid:string? rxCharacteristicUuid:string?"},
        [](CommandContext& ctx, Reply reply) {
            const auto device = ctx.args().required<std::string>("deviceId");
            const auto tx = ctx.args().optional<std::string>("txCharacteristicUuid");
            const auto rx = ctx.args().optional<std::string>("rxCharacteristicUuid");
            // The closure takes copies of the arguments, so it does not depend on this handler's
            // locals.
            answer_blocking(ctx, reply, [device, tx, rx](ConnectionState& state, const WindowRef& caller) {
                log()->info("[CMD] connect_ble called by {}: device={}", caller.label, device);
                // Resolved before connect_link, so a missing manager fails the command before the
                // connection state is asked to do anything.
                auto ble = ble_of(state);
                state.connect_link(
                    caller, kBluetoothKind,
                    [&](const WindowLinks&) {
                        // The catch only adds a log line with the window label; the rethrow lets
                        // connect_link see that the attempt failed.
                        try {
                            ble->connect(caller.label, device, tx, rx);
                        } catch (const std::exception& e) {
                            log()->warn("[CMD] connect_ble failed for {}: {}", caller.label, e.what());
                            throw;
                        }
                    },
                    [&] { ble->disconnect(caller.label); });
                return Json(nullptr);
            });
        });

    // The Bluetooth commands without arguments or result.
    static constexpr std::pair<CommandDecl, void (BleManager::*)()> kBleActions[] = {
        {{"start_ble_scan", CommandMode::Task}, &BleManager::start_scan},
        {{"stop_ble_scan", CommandMode::Task}, &BleManager::stop_scan},
        {{"start_ble_event_monitor", CommandMode::Task}, &BleManager::start_event_monitor},
    };
    // Each row becomes one command that calls its member function on the manager found at run
    // time. A new row needs a BleManager method that takes nothing and returns void.
    for (const auto& [decl, action] : kBleActions) {
        registry.add_async(decl, [action](CommandContext& ctx, Reply reply) {
            answer_blocking(ctx, reply, [action](ConnectionState& state, const WindowRef&) {
                (*ble_of(state).*action)();
                return Json(nullptr);
            });
        });
    }

    registry.add_async({"list_ble_characteristics", CommandMode::Task}, [](CommandContext& ctx, Reply reply) {
        answer_blocking(ctx, reply, [](ConnectionState& state, const WindowRef& caller) {
            std::vector<OrderedJson> out;
            for (const auto& c : ble_of(state)->list_characteristics(caller.label)) {
                out.push_back(ble_characteristic_info_json(c));
            }
            return json_list(out);
        });
    });

    registry.add_async({"ble_write_value", CommandMode::Task, "data:bytes"}, [](CommandContext& ctx, Reply reply) {
        auto data = ctx.args().required<LinkBytes>("data");
        answer_blocking(ctx, reply, [data = std::move(data)](ConnectionState& state, const WindowRef& caller) {
            // The checks run from general to specific: some connection, then the right kind, then
            // the size. The kind is read through active, so the empty check has to come first.
            const auto active = state.active_of(caller.label);
            if (!active) throw CommandError("Not connected to any device");
            if (*active != kBluetoothKind)
                throw CommandError(fmt::format("ble_write_value on a {} connection", *active));
            // An oversized value is refused whole, neither split nor truncated, and nothing is
            // written. An empty value passes this check.
            if (data.size() > kBleSingleWriteLimit) {
                throw CommandError(fmt::format("BLE value of {} B exceeds the {} B single-write limit", data.size(),
                                               kBleSingleWriteLimit));
            }
            ble_of(state)->write_value(caller.label, data);
            return Json(nullptr);
        });
    });
}

}  // namespace

void install_ble(CommandRegistry& commands, LinkPlugins& plugins) {
    register_commands(commands);
    // The manager is looked up when the callback runs, not at install time, so it need not be
    // registered yet here. The result is null if there is none.
    plugins.shared.push_back(SharedLinkKind{kBluetoothKind, [](AppHandle& app) -> std::shared_ptr<SharedLinks> {
                                                return app.states().try_get<BleManager>();
                                            }});
    plugins.device_lists.push_back(DeviceList{"Bluetooth", ble_candidates});
}

}  // namespace zuno
