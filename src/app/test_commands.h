#pragma once

#include "shell/command_registry.h"

namespace zuno {

// Commands that let end-to-end tests exercise the command, event and channel
// paths of the real application. Installed only when ZUNO_TEST_COMMANDS=1.
void install_test_commands(CommandRegistry& registry);

bool test_commands_enabled();

}  // namespace zuno
