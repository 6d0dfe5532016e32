#pragma once

#include "app/composition.h"

#include <vector>

namespace zuno::testing {

// The application's composition (without the test commands), built once.
inline const Composition& app_composition() {
    static const Composition parts = compose();
    return parts;
}

// Every area's commands, as the application installs them.
inline CommandRegistry all_commands() { return app_composition().commands; }

// Every area's window release steps, in release order.
inline std::vector<ReleaseStep> all_release_steps() { return app_composition().release_steps->ordered(); }

}  // namespace zuno::testing
