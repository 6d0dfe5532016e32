// Construction of the state objects whose modules have no behaviour of their
// own yet: each module replaces its factory here with its own when it grows one.
#include "audio_state.h"
#include "lab_e2e.h"
#include "shell/logging.h"
#include "signal_state.h"
#include "startup_factories.h"

namespace zuno {

void run_lab_e2e(const std::string& output_dir, AppHandle&) {
    logging::get("app_lib::lab_e2e")->warn("[LAB-E2E] self-test requested for {} but no measurement engine is built", output_dir);
}

}  // namespace zuno
