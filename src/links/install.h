#pragma once

#include "links/connection/connection_state.h"
#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The device links: connection commands, TCP with the Wi-Fi list and the
// probe, USB HID, installed in this order (install.cpp); the stream kinds and
// connection sources they plug into the connection state.
void install_links(CommandRegistry& commands, ReleaseSteps& release, LinkPlugins& plugins);

// Builds the connection state with what its kinds keep as managed state (the
// serial settings, the Bluetooth manager); Bluetooth is reached lazily, so it
// comes up without an adapter. Throws with the reason when it cannot be built.
std::shared_ptr<ConnectionState> create_connection_state(AppHandle& app, LinkPlugins plugins);

}  // namespace zuno
