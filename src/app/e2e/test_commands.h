#pragma once

#include "app/composition.h"
#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// Commands that let end-to-end tests exercise the command, event and channel
// paths of the real application. Installed only when ZUNO_TEST_COMMANDS=1.
void install_test_commands(CommandRegistry& registry);

// Release steps that log each step of a destroyed window's release (while
// test commands are enabled), so the order can be checked from outside.
void install_test_release_steps(ReleaseSteps& release);

bool test_commands_enabled();

// What the end-to-end binary adds to the application when ZUNO_TEST_COMMANDS=1:
// the test commands and release-step log lines, and the simulated HID device
// behind ZUNO_TEST_HID_SOCKET in place of the HID library.
CompositionExtension e2e_extension();

}  // namespace zuno
