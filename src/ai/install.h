#pragma once

#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The assistant bridge: the agent and HTTP relay commands, the API-key store,
// and the end of a closed window's turns and streams.
void install_ai(CommandRegistry& commands, ReleaseSteps& release);

}  // namespace zuno
