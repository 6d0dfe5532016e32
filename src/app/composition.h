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

// Adds to a composition after every area installed its part: the end-to-end
// binary's test commands and stand-ins (app/e2e/), which the production binary
// does not link.
using CompositionExtension = std::function<void(Composition&)>;

Composition compose(const CompositionExtension& extend = {});

// The application as the shell runs it: the composition (with the extension,
// if any), the setup step and the window hooks.
Application make_application(const CompositionExtension& extend = {});

}  // namespace zuno
