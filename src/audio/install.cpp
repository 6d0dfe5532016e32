/*
 * Single entry point for the audio module, which passes both registries on to its command
 * installer.
 */
#include "audio/install.h"

namespace zuno {

void install_audio(CommandRegistry& commands, ReleaseSteps& release) { install_audio_commands(commands, release); }

}  // namespace zuno
