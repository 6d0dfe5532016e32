#pragma once

#include "links/connection_state.h"
#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The device links: connection commands, TCP with the Wi-Fi list and the probe, USB HID; the stream kinds and
// connection sources they plug into the connection state.
void install_links(CommandRegistry& commands, ReleaseSteps& release, LinkPlugins& plugins);

// Its modules, in the order it installs them.
void install_connection_commands(CommandRegistry& commands, ReleaseSteps& release);
void install_tcp(CommandRegistry& commands, LinkPlugins& plugins);
void install_wifi_list(CommandRegistry& commands);
void install_morvik_probe(CommandRegistry& commands);
void install_hid(CommandRegistry& commands, ReleaseSteps& release, LinkPlugins& plugins);

}  // namespace zuno
