#pragma once

#include <string>

namespace zuno {

// Name of the bridge object the shim installs on every page's window.
inline constexpr const char* kBridgeObjectName = "__ZUNO_HOST__";

// The script injected at document start into every frame of a web view: it
// installs the bridge object through which the page calls commands (POSTs to
// <scheme>://localhost/ipc/<command>) and receives events and channel messages
// (the host calls its __event/__channel functions).
std::string ipc_shim_script(const std::string& window_label, const std::string& scheme);

}  // namespace zuno
