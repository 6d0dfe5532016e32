#pragma once

#include "shell/command_registry.h"

namespace zuno {

// The measurements: sweep lifecycle, time alignment and virtual-measurement
// files, installed in this order (install.cpp).
void install_measurement(CommandRegistry& commands);

}  // namespace zuno
