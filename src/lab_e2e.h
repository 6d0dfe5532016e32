#pragma once

#include "shell/app_handle.h"

#include <string>

namespace zuno {

// The lab end-to-end self-test, run on the "lab-e2e" thread with its output folder.
void run_lab_e2e(const std::string& output_dir, AppHandle& app);

}  // namespace zuno
