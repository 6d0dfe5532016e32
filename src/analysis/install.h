#pragma once

#include "analysis/commands.h"
#include "shell/command_registry.h"

namespace zuno {

// The analysis maths: the audio_compute command.
void install_analysis(CommandRegistry& commands);

}  // namespace zuno
