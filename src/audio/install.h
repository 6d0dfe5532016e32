#pragma once

#include "shell/command_registry.h"
#include "shell/window_release.h"

namespace zuno {

// The audio capture commands and the release of a window's audio interest.
void install_audio(CommandRegistry& commands, ReleaseSteps& release);

// Its modules, in the order it installs them.
void install_audio_commands(CommandRegistry& commands, ReleaseSteps& release);

}  // namespace zuno
