#pragma once

#include "links/connection/connection_state.h"
#include "links/hid/hid_backend.h"
#include "measurement/operations/sweep_lifecycle.h"
#include "shell/application.h"
#include "shell/command_registry.h"
#include "shell/window_release.h"

#include <functional>
#include <memory>
#include <string>

namespace zuno {

// What the application consists of: every area's commands, the steps of a
// window's release, what the link modules plug into the connection state and
// the sweep engine. compose() installs them in one visible order.
struct Composition {
    CommandRegistry commands;
    std::shared_ptr<ReleaseSteps> release_steps = std::make_shared<ReleaseSteps>();
    LinkPlugins links;
    std::function<std::shared_ptr<SweepEngine>()> sweep_engine;
    // The USB HID library the Quella link opens devices with.
    std::function<std::shared_ptr<HidBackend>()> hid_backend;
};

struct CompositionOptions {
    // The end-to-end test commands and release-step log lines.
    bool test_commands = false;
    // In test mode, a simulated HID device behind this Unix socket stands in
    // for the HID library (ZUNO_TEST_HID_SOCKET); empty: the library.
    std::string test_hid_socket;
};

Composition compose(const CompositionOptions& options = {});

// The application as the shell runs it: the composition, the setup step and
// the window hooks (test commands when ZUNO_TEST_COMMANDS=1).
Application make_application();

}  // namespace zuno
