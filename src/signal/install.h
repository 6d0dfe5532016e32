#pragma once

#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The signal generator commands.
void install_signal(CommandRegistry& commands, ReleaseSteps& release);

// Its modules, in the order it installs them.
void install_signal_commands(CommandRegistry& commands, ReleaseSteps& release);

}  // namespace zuno
