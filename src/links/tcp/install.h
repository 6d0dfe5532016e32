#pragma once

#include "links/connection/connection_state.h"
#include "shell/command_registry.h"

namespace zuno {

// TCP as the "wifi" stream kind, with connect_tcp.
void install_tcp(CommandRegistry& commands, LinkPlugins& plugins);
// The Wi-Fi network list.
void install_wifi_list(CommandRegistry& commands);
// The network family's TCP probe.
void install_morvik_probe(CommandRegistry& commands);

}  // namespace zuno
