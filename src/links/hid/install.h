#pragma once

#include "links/connection/connection_state.h"
#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The USB-HID commands, their window release and their `list_connections` source.
void install_hid(CommandRegistry& commands, ReleaseSteps& release, LinkPlugins& plugins);

}  // namespace zuno
