/*
 * Registers the measurement commands by handing one registry to three installers in turn, each
 * adding its own group.
 */
#include "measurement/install.h"

#include "measurement/alignment/time_alignment_commands.h"
#include "measurement/sweep/commands.h"
#include "measurement/virtual/virtual_measurement_commands.h"

namespace zuno {

void install_measurement(CommandRegistry& commands) {
    install_sweep_lifecycle_commands(commands);
    time_alignment::install_commands(commands);
    virtual_measurement::install_commands(commands);
}

}  // namespace zuno
