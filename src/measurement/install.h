#pragma once

#include "shell/command_registry.h"

namespace zuno {

// The measurements: sweep lifecycle, time alignment and virtual-measurement files.
void install_measurement(CommandRegistry& commands);

// Its modules, in the order it installs them.
void install_sweep_lifecycle_commands(CommandRegistry& commands);
namespace time_alignment {
void install_commands(CommandRegistry& commands);
}  // namespace time_alignment
namespace virtual_measurement {
void install_commands(CommandRegistry& commands);
}  // namespace virtual_measurement

}  // namespace zuno
