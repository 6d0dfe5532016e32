#pragma once

#include "links/connection/connection_state.h"
#include "shell/command_registry.h"

namespace zuno {

// The Bluetooth kind: the managed BleManager as the shared links of every
// window, its `list_devices` candidates and its commands.
void install_ble(CommandRegistry& commands, LinkPlugins& plugins);

}  // namespace zuno
