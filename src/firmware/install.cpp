/*
 * Installs the firmware feature by passing the registry to its commands.
 */
#include "firmware/install.h"

namespace zuno {

void install_firmware(CommandRegistry& commands) { firmware_cache::install_commands(commands); }

}  // namespace zuno
