#include "measurement/install.h"

namespace zuno {

void install_measurement(CommandRegistry& commands) {
    install_sweep_lifecycle_commands(commands);
    time_alignment::install_commands(commands);
    virtual_measurement::install_commands(commands);
}

}  // namespace zuno
