#pragma once

#include "shell/command_registry.h"

namespace zuno {

// The firmware cache and its downloads.
void install_firmware(CommandRegistry& commands);

// Its modules, in the order it installs them.
namespace firmware_cache {
void install_commands(CommandRegistry& commands);
}  // namespace firmware_cache

}  // namespace zuno
