// The serial kind as it plugs into the connection state, and its commands.
#include "base/command_error.h"
#include "base/path_argument.h"
#include "links/connection/blocking.h"
#include "links/serial/install.h"
#include "links/serial/serial_extra_ports.h"
#include "links/serial/serial_manager.h"
#include "shell/logging.h"

#include <cstdlib>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::connection_commands"); }

// Lets an enumeration failure through as the CommandError of list_devices; each caller decides
// whether to report it or to swallow it.
std::vector<OrderedJson> serial_candidates(AppHandle& app) {
    std::vector<OrderedJson> out;
    for (const auto& d : SerialManager::list_devices(*app.states().get<SerialConfig>()))
        out.push_back(serial_device_info_json(d));
    return out;
}

void register_commands(CommandRegistry& registry) {
    registry.add_async({"list_serial_devices", CommandMode::Task}, [](CommandContext& ctx, Reply reply) {
        answer_blocking(ctx, reply, [](ConnectionState& state, const WindowRef&) {
            log()->info("[CMD] list_serial_devices called");
            return json_list(serial_candidates(state.app()));
        });
    });

    registry.add_async({"connect_serial", CommandMode::Task, "portName:string baudRate:integer"},
                       [](CommandContext& ctx, Reply reply) {
                           const auto port = ctx.args().required<std::string>("portName");
                           // The path is checked before answer_blocking is called, so a refused
                           // one never gets as far as the connection state.
                           require_clean_path_argument(port);
                           const auto baud = ctx.args().required<std::uint32_t>("baudRate");
                           answer_blocking(ctx, reply, [port, baud](ConnectionState& state, const WindowRef& caller) {
                               log()->info("[CMD] connect_serial called by {}: port={}, baud={}", caller.label, port,
                                           baud);
                               // Shared by the two callbacks below: the first sets it to the
                               // window's serial manager and connects it, the second disconnects
                               // that same object.
                               std::shared_ptr<SerialManager> serial;
                               state.connect_link(
                                   caller, kSerialKind,
                                   [&](const WindowLinks& links) {
                                       // The window's links are held by their base type; the cast
                                       // gives null when the entry for this kind is not a
                                       // SerialManager.
                                       serial = std::dynamic_pointer_cast<SerialManager>(links.link(kSerialKind));
                                       if (!serial) throw CommandError("Unknown connection type");
                                       serial->connect(port, baud);
                                   },
                                   [&] { serial->disconnect(); });
                               return Json(nullptr);
                           });
                       });
}

}  // namespace

SerialConfig serial_config_from_environment() {
    SerialConfig config;
    // A variable that is set but empty counts as unset, so the default enumeration and DTR
    // handling stay in place.
    if (const char* extra = std::getenv(serial::kExtraSerialPortsVariable); extra && *extra) {
        // The default enumerator is copied in as the base list. The file is not read here but at
        // each later enumeration.
        config.enumerate = serial::with_extra_ports(config.enumerate, extra);
        // Extra ports are pseudo-terminals, so the DTR step has to change together with the
        // enumerator; other ports still get DTR raised.
        config.raise_dtr = serial::raise_dtr_unless_pty;
    }
    config.lab_path = lab_path_setting(std::getenv(kLabPtyVariable));
    return config;
}

void install_serial(CommandRegistry& commands, LinkPlugins& plugins) {
    register_commands(commands);
    // Inserted at the front, so serial comes before kinds that are already registered, whatever
    // the order of the installers.
    plugins.kinds.insert(
        plugins.kinds.begin(),
        WindowLinkKind{
            kSerialKind,
            [](AppHandle& app, boost::asio::io_context& io, const std::string& owner) -> std::shared_ptr<WindowLink> {
                // The manager takes the configuration by value, so each window works with its own
                // copy from the moment its link is created.
                return std::make_shared<SerialManager>(app, io, owner, *app.states().get<SerialConfig>());
            }});
    // A failed listing becomes a warning and an empty list here, while the list_serial_devices
    // command passes the same error on.
    plugins.device_lists.push_back(DeviceList{"Serial", [](AppHandle& app) {
                                                  try {
                                                      return serial_candidates(app);
                                                  } catch (const std::exception& e) {
                                                      log()->warn("Failed to list serial devices: {}", e.what());
                                                      return std::vector<OrderedJson>{};
                                                  }
                                              }});
}

}  // namespace zuno
