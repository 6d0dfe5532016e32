/*
 * Passes the command registry on to the analysis module's register_commands.
 */
#include "analysis/install.h"

namespace zuno {

void install_analysis(CommandRegistry& commands) { audio_compute::register_commands(commands); }

}  // namespace zuno
