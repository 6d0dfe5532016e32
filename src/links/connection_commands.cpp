// The link commands of the windows: listing, connecting, writing, closing and
// inspecting device links, and the release of a destroyed window's link.
#include "base/command_error.h"
#include "base/path_argument.h"
#include "links/ble_manager.h"
#include "links/connection_state.h"
#include "links/connection_traffic_log.h"
#include "links/install.h"
#include "links/serial_manager.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/runtime.h"
#include "shell/window_release.h"

#include <fmt/format.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

namespace zuno {

namespace {

// Only ble_write_value tests this limit. write_data passes data of any size on to the state.
constexpr std::size_t kBleSingleWriteLimit = 69;

std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::connection_commands"); }

// Throws instead of returning null, so a caller can use the result at once. Inside a body run by
// answer_blocking, the throw becomes the command's error reply.
std::shared_ptr<BleManager> ble_of(const ConnectionState& state) {
    if (!state.ble()) throw CommandError("No BLE adapter found");
    return state.ble();
}

// Runs a command body that may wait on a device on the blocking pool, so the
// runtime's threads stay free for the read loops.
// Runs body on the blocking pool and answers with its value; records built as
// ordered JSON keep their key order.
template <class Body>
void answer_blocking(CommandContext& ctx, Reply reply, Body body) {
    // The job may run after this function has returned, so it takes the state, the caller and the
    // reply by value and keeps nothing of ctx. A body gets only the state and the caller, so a
    // command must read its arguments from ctx before it calls this.
    auto state = ctx.state<ConnectionState>();
    ctx.app().runtime().post_blocking([state, caller = ctx.caller(), reply, body = std::move(body)] {
        try {
            // The test is for exactly OrderedJson. A body with another return type goes through
            // the Json conversion below, so a list command must return OrderedJson to keep its key
            // order.
            if constexpr (std::is_same_v<std::invoke_result_t<Body&, ConnectionState&, const WindowRef&>,
                                         OrderedJson>) {
                reply.ok_ordered(body(*state, caller));
            } else {
                reply.ok(Json(body(*state, caller)));
            }
        } catch (const std::exception& e) {
            // The exception's own text becomes the error the window sees, so messages thrown in
            // the bodies are user-visible.
            reply.fail(e.what());
        }
    });
}

// Serial devices come first, then BLE devices. A failure on either side is only logged, so the
// result may be partial or empty but the command still succeeds.
std::vector<OrderedJson> list_all_devices(ConnectionState& state) {
    auto& lg = *log();
    lg.info("[CMD] list_devices called");
    std::vector<OrderedJson> entries;
    // Log lines are collected here, one per entry, so that they can follow the total count at the
    // end.
    std::vector<std::string> forms;
    try {
        for (const auto& d : SerialManager::list_devices(state.serial_config())) {
            entries.push_back(serial_device_info_json(d));
            forms.push_back("Serial(" + entries.back().dump() + ")");
        }
    } catch (const std::exception& e) {
        lg.warn("Failed to list serial devices: {}", e.what());
    }

    // The adapter gets a fixed time to answer; a late answer is dropped.
    const auto limit = state.timings().ble_list_limit;
    using Result = std::vector<BleDeviceInfo>;
    // Shared with the thread because the thread can outlive this call: after a time-out it still
    // sets its result, and that needs a live promise. The future of a std::promise does not wait
    // in its destructor, unlike one from std::async, so returning early really is early.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    try {
        // The thread is detached, so it captures copies only and no reference to this frame. The
        // deadline is taken here, before the thread starts, so a slow start uses up part of the
        // time.
        std::thread([ble = state.ble(), promise, deadline = ble::Clock::now() + limit] {
            try {
                // Thrown inside the thread's own try, so a missing adapter reaches the waiting
                // side through the promise and is logged like a failed listing.
                if (!ble) throw CommandError("No BLE adapter found");
                promise->set_value(ble->list_devices(deadline));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        }).detach();
    } catch (const std::exception& e) {
        // If the thread could not be started, nobody else would fill the promise. Filling it here
        // makes the wait below end at once instead of running to the limit.
        promise->set_exception(std::make_exception_ptr(CommandError(e.what())));
    }
    if (future.wait_for(limit) == std::future_status::ready) {
        try {
            // A future is also ready when it holds an exception. get() rethrows it here, which is
            // why this loop has its own try.
            for (const auto& d : future.get()) {
                entries.push_back(ble_device_info_json(d));
                forms.push_back("Bluetooth(" + entries.back().dump() + ")");
            }
        } catch (const std::exception& e) {
            lg.warn("Failed to list BLE devices: {}", e.what());
        }
    } else {
        lg.warn("BLE adapter query timed out — skipping BLE enumeration");
    }

    lg.info("[CMD] list_devices found {} devices", entries.size());
    for (const auto& form : forms) lg.info("[CMD]   device: {}", form);
    return entries;
}

// The sent stream of each window's link, followed across writes for the
// debug log (a PIN frame or digest split over two writes is still masked).
std::mutex tx_masks_mutex;
// Keyed by window label. An entry appears with the window's first logged write and stays until the
// window is released. Writes run on pool threads, so each access takes tx_masks_mutex.
std::map<std::string, TrafficMask> tx_masks;

void log_outgoing(const std::string& window, const LinkBytes& data) {
    auto lg = log();
    // With debug logging off, neither the scan nor the formatting is done, so a mask follows only
    // the writes made while debug is on.
    if (!lg->should_log(spdlog::level::debug)) return;
    std::vector<bool> secret;
    {
        std::lock_guard lock(tx_masks_mutex);
        // The scan changes the stored mask, so it runs under the lock along with the lookup. The
        // formatting below needs only the local result and runs unlocked.
        secret = tx_masks[window].scan(data);
    }
    if (is_log_text(data)) {
        lg->debug("[CMD] write_data: {} bytes ascii={}", data.size(), escaped_text(data, secret, true));
    } else {
        lg->debug("[CMD] write_data: {} bytes hex={}", data.size(), hex_text(data, secret));
    }
}

OrderedJson json_list(const std::vector<OrderedJson>& items) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    OrderedJson out = OrderedJson::array();
    for (const auto& item : items) out.push_back(item);
    return out;
}

void install(CommandRegistry& registry) {
    registry.add_async("list_devices", CommandMode::Task, [](CommandContext& ctx, Reply reply) {
        answer_blocking(ctx, reply,
                        [](ConnectionState& state, const WindowRef&) { return json_list(list_all_devices(state)); });
    });

    registry.add_async("list_serial_devices", CommandMode::Task, [](CommandContext& ctx, Reply reply) {
        answer_blocking(ctx, reply, [](ConnectionState& state, const WindowRef&) {
            log()->info("[CMD] list_serial_devices called");
            std::vector<OrderedJson> out;
            // Unlike in list_devices, an exception from the serial listing is not caught here, so
            // it fails the whole command.
            for (const auto& d : SerialManager::list_devices(state.serial_config()))
                out.push_back(serial_device_info_json(d));
            return json_list(out);
        });
    });

    registry.add_async("connect_serial", CommandMode::Task, [](CommandContext& ctx, Reply reply) {
        const auto port = ctx.args().required<std::string>("portName");
        require_clean_path_argument(port);
        const auto baud = ctx.args().required<std::uint32_t>("baudRate");
        answer_blocking(ctx, reply, [port, baud](ConnectionState& state, const WindowRef& caller) {
            log()->info("[CMD] connect_serial called by {}: port={}, baud={}", caller.label, port, baud);
            // Set by the connect step and used by the undo step, so it lives outside both. The
            // undo step relies on the connect step having run first. Both hold references to
            // locals of this body and must not be kept after it returns.
            std::shared_ptr<SerialManager> serial;
            state.connect_link(
                caller, kSerialKind,
                [&](const WindowLinks& links) {
                    serial = links.serial;
                    serial->connect(port, baud);
                },
                [&] { serial->disconnect(); });
            return Json(nullptr);
        });
    });

    registry.add_async("connect_ble", CommandMode::Task, [](CommandContext& ctx, Reply reply) {
        const auto device = ctx.args().required<std::string>("deviceId");
        const auto tx = ctx.args().optional<std::string>("txCharacteristicUuid");
        const auto rx = ctx.args().optional<std::string>("rxCharacteristicUuid");
        answer_blocking(ctx, reply, [device, tx, rx](ConnectionState& state, const WindowRef& caller) {
            log()->info("[CMD] connect_ble called by {}: device={}", caller.label, device);
            // Fetched before connect_link, so a missing adapter fails the command before the
            // window's link state is touched.
            auto ble = ble_of(state);
            state.connect_link(
                caller, kBluetoothKind,
                [&](const WindowLinks&) {
                    try {
                        ble->connect(caller.label, device, tx, rx);
                    } catch (const std::exception& e) {
                        log()->warn("[CMD] connect_ble failed for {}: {}", caller.label, e.what());
                        // Rethrown so that connect_link also sees the failure. This handler only
                        // adds the log line.
                        throw;
                    }
                },
                [&] { ble->disconnect(caller.label); });
            return Json(nullptr);
        });
    });

    registry.add_async("write_data", CommandMode::Task, [](CommandContext& ctx, Reply reply) {
        auto data = ctx.args().required<LinkBytes>("data");
        answer_blocking(ctx, reply, [data = std::move(data)](ConnectionState& state, const WindowRef& caller) {
            // Logged before the write, so the debug log also shows data whose write then fails.
            log_outgoing(caller.label, data);
            state.write(caller, data);
            return Json(nullptr);
        });
    });

    registry.add_async("disconnect", CommandMode::Task, [](CommandContext& ctx, Reply reply) {
        answer_blocking(ctx, reply, [](ConnectionState& state, const WindowRef& caller) {
            state.release_owner(caller);
            return Json(nullptr);
        });
    });

    registry.add("is_connected", CommandMode::Task, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        auto state = ctx.state<ConnectionState>();
        // This gives only the recorded kind of link, which does not prove that the link still
        // works, so the state is asked a second time. A window without a link answers false.
        auto active = state->active_of(ctx.window());
        return Json(active ? state->active_still_live(ctx.caller(), *active) : false);
    });

    registry.add("get_connection_type", CommandMode::Task, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        // Reports the recorded kind without a liveness check, so it can name a kind while
        // is_connected answers false. Without a link the answer is null.
        auto active = ctx.state<ConnectionState>()->active_of(ctx.window());
        return active ? Json(*active) : Json(nullptr);
    });

    registry.add_ordered("list_connections", CommandMode::Task, [](CommandContext& ctx) {
        std::vector<OrderedJson> out;
        for (const auto& info : ctx.state<ConnectionState>()->live_connections())
            out.push_back(connection_info_json(info));
        return json_list(out);
    });

    // The Bluetooth commands without arguments or result.
    static constexpr std::pair<const char*, void (BleManager::*)()> kBleActions[] = {
        {"start_ble_scan", &BleManager::start_scan},
        {"stop_ble_scan", &BleManager::stop_scan},
        {"start_ble_event_monitor", &BleManager::start_event_monitor},
    };
    for (const auto& [name, action] : kBleActions) {
        registry.add_async(name, CommandMode::Task, [action](CommandContext& ctx, Reply reply) {
            // The unary star binds before the member-pointer operator, so the action is called on
            // the manager itself. The temporary shared pointer keeps the manager alive until the
            // call ends.
            answer_blocking(ctx, reply, [action](ConnectionState& state, const WindowRef&) {
                (*ble_of(state).*action)();
                return Json(nullptr);
            });
        });
    }

    registry.add_async("list_ble_characteristics", CommandMode::Task, [](CommandContext& ctx, Reply reply) {
        answer_blocking(ctx, reply, [](ConnectionState& state, const WindowRef& caller) {
            std::vector<OrderedJson> out;
            for (const auto& c : ble_of(state)->list_characteristics(caller.label)) {
                out.push_back(ble_characteristic_info_json(c));
            }
            return json_list(out);
        });
    });

    registry.add_async("ble_write_value", CommandMode::Task, [](CommandContext& ctx, Reply reply) {
        auto data = ctx.args().required<LinkBytes>("data");
        answer_blocking(ctx, reply, [data = std::move(data)](ConnectionState& state, const WindowRef& caller) {
            // The checks run in a fixed order: no link, wrong kind, then size. An oversized value
            // from an unconnected window therefore reports the missing connection.
            const auto active = state.active_of(caller.label);
            if (!active) throw CommandError("Not connected to any device");
            if (*active != kBluetoothKind)
                throw CommandError(fmt::format("ble_write_value on a {} connection", *active));
            // 69 bytes pass. 70 bytes fail with "BLE value of 70 B exceeds the 69 B single-write
            // limit", before the adapter is used.
            if (data.size() > kBleSingleWriteLimit) {
                throw CommandError(fmt::format("BLE value of {} B exceeds the {} B single-write limit", data.size(),
                                               kBleSingleWriteLimit));
            }
            ble_of(state)->write_value(caller.label, data);
            return Json(nullptr);
        });
    });
}

// A destroyed window's link goes first in its release.
ReleaseStep release_step() {
    // The state may not exist, and then only the mask is dropped. Erasing a label that never
    // logged a write does nothing. A later window with the same label starts with a fresh mask.
    return ReleaseStep{ReleaseOrder::Links, "device links", [](AppHandle& app, const WindowRef& window) {
                           if (auto state = app.states().try_get<ConnectionState>()) {
                               state->release_window(window);
                           }
                           std::lock_guard lock(tx_masks_mutex);
                           tx_masks.erase(window.label);
                       }};
}

}  // namespace

// The commands and the release step belong together: write_data adds masks to tx_masks, and only
// this step removes them.
void install_connection_commands(CommandRegistry& commands, ReleaseSteps& release) {
    install(commands);
    release.add(release_step());
}

}  // namespace zuno
