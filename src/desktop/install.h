#pragma once

#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The desktop modules: window commands, critical operations and file commands, with their release steps.
void install_desktop(CommandRegistry& commands, ReleaseSteps& release);

// Its modules, in the order it installs them.
void install_window_commands(CommandRegistry& commands);
void install_critical_operations(CommandRegistry& commands, ReleaseSteps& release);
void install_file_commands(CommandRegistry& commands, ReleaseSteps& release);

}  // namespace zuno
