#pragma once

// The host's sweep reporter: a run's progress and segments as `sweep-progress`
// and `sweep-segment` events to every window, each in an envelope with the
// run's operation id.

#include "measurement/analysis/sweep_engine_records.h"
#include "shell/app_handle.h"

#include <string>

namespace zuno::sweep_engine {

// A failed emission is ignored: a measurement never fails because an event
// was not delivered.
SweepReporter events_reporter(AppHandle& app, std::string operation_id);

}  // namespace zuno::sweep_engine
