#pragma once

#include "links/connection/connection_state.h"
#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The link commands of the windows (listing, connecting, writing, closing,
// inspecting) and the release of a destroyed window's link.
void install_connection_commands(CommandRegistry& commands, ReleaseSteps& release);

}  // namespace zuno
