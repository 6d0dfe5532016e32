#pragma once

#include "shell/command_registry.h"

namespace zuno {

// The signal generator commands.
void install_signal(CommandRegistry& commands);

// Its modules, in the order it installs them.
void install_signal_commands(CommandRegistry& commands);

}  // namespace zuno
