#include "signal/install.h"

namespace zuno {

void install_signal(CommandRegistry& commands) { install_signal_commands(commands); }

}  // namespace zuno
