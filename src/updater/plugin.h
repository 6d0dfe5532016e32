#pragma once

// The shell's update plug-in: the operations "updater|check", "updater|download",
// "updater|install" and "updater|download_and_install" on the application's
// updater, run off the windowing thread. The download reports on the caller's
// channel (`onEvent`): {"event":"Started","data":{"contentLength":n|null}},
// then {"event":"Progress","data":{"chunkLength":n}} per piece, then
// {"event":"Finished"}.

#include "shell/app_context.h"
#include "shell/application.h"
#include "updater/updater.h"

#include <functional>
#include <memory>

namespace zuno::updater {

// The updater of this installation: the configured endpoint and key, the
// running version, downloads kept in the data folder, the folder installer on
// the folder of the running executable.
std::shared_ptr<Updater> make_installed_updater(const UpdaterSettings& settings, AppHandle& app);

// The plug-in over the updater that `make` builds on first use.
ShellPluginHandler make_updater_plugin(std::function<std::shared_ptr<Updater>(AppHandle&)> make);

}  // namespace zuno::updater
