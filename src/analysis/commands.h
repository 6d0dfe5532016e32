#pragma once

namespace zuno {
class CommandRegistry;
}

namespace zuno::audio_compute {

// Adds the audio_compute command (inline) to a registry. The module also
// installs itself through the shell's installer hook.
void register_commands(CommandRegistry& registry);

}  // namespace zuno::audio_compute
