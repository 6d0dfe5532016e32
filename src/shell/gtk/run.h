#pragma once

namespace zuno {

// The host's entry: builds the application context on its own thread, sets up
// logging and the shell, and runs the event loop until the application exits.
int run(int argc, char** argv);

}  // namespace zuno
