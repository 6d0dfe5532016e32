#pragma once

#include "shell/application.h"

#include <functional>

namespace zuno {

// The host's entry: builds the application context on its own thread, sets up
// logging and the shell with what `compose` returns, and runs the event loop
// until the application exits.
int run(int argc, char** argv, const std::function<Application()>& compose);

}  // namespace zuno
