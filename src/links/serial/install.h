#pragma once

#include "links/connection/connection_state.h"
#include "links/serial/serial_config.h"
#include "shell/command_registry.h"

namespace zuno {

// The serial settings of this process: the lab path of ZUNO_LAB_PTY_PATH and
// the extra ports listed by ZUNO_EXTRA_SERIAL_PORTS.
SerialConfig serial_config_from_environment();

// The serial kind: a per-window stream link (plugged before the others), its
// `list_devices` candidates and its commands. Links and commands read the
// managed SerialConfig.
void install_serial(CommandRegistry& commands, LinkPlugins& plugins);

}  // namespace zuno
