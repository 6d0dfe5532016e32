#pragma once

#include "shell/command_registry.h"

namespace zuno {

// The sweep measurement commands: the four runs, cancel and continue.
void install_sweep_lifecycle_commands(CommandRegistry& commands);

}  // namespace zuno
