/*
 * Runs the three desktop installers in turn; only the last two receive the release steps.
 */
#include "desktop/install.h"

namespace zuno {

void install_desktop(CommandRegistry& commands, ReleaseSteps& release) {
    install_window_commands(commands);
    install_critical_operations(commands, release);
    install_file_commands(commands, release);
}

}  // namespace zuno
