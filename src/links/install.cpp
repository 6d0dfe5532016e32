/*
 * Calls the installers of the link kinds in a fixed order and builds the connection state from the
 * plugins they fill. The serial settings and the Bluetooth manager go into the app's managed
 * states first, because the serial kind looks its SerialConfig up there whenever it lists ports or
 * creates a link.
 */
#include "links/install.h"

#include "links/ble/ble_central_bluez.h"
#include "links/ble/ble_manager.h"
#include "links/ble/install.h"
#include "links/connection/commands.h"
#include "links/hid/install.h"
#include "links/serial/install.h"
#include "links/tcp/install.h"

namespace zuno {

void install_links(CommandRegistry& commands, ReleaseSteps& release, LinkPlugins& plugins) {
    install_connection_commands(commands, release);
    install_serial(commands, plugins);
    install_ble(commands, plugins);
    install_tcp(commands, plugins);
    install_wifi_list(commands);
    install_morvik_probe(commands);
    install_hid(commands, release, plugins);
}

std::shared_ptr<ConnectionState> create_connection_state(AppHandle& app, LinkPlugins plugins) {
    app.states().manage(std::make_shared<SerialConfig>(serial_config_from_environment()));
    app.states().manage(BleManager::create(app, std::make_shared<ble::BluezCentral>()));
    return std::make_shared<ConnectionState>(app, std::move(plugins));
}

}  // namespace zuno
