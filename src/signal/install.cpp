/*
 * Installs the signal generator commands by forwarding to their one module.
 */
#include "signal/install.h"

namespace zuno {

void install_signal(CommandRegistry& commands, ReleaseSteps& release) { install_signal_commands(commands, release); }

}  // namespace zuno
