#pragma once

#include "links/connection/connection_state.h"
#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The device links: connection commands, TCP with the Wi-Fi list and the
// probe, USB HID, installed in this order (install.cpp); the stream kinds and
// connection sources they plug into the connection state.
void install_links(CommandRegistry& commands, ReleaseSteps& release, LinkPlugins& plugins);

}  // namespace zuno
