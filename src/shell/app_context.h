#pragma once

#include "shell/asset_provider.h"

#include <string>
#include <vector>

namespace zuno {

struct WindowConfig {
    std::string label;
    std::string page;  // the packed entry page
    std::string title;
    int width = 0, height = 0;  // inner size, logical pixels
    int min_width = 0, min_height = 0;
    bool centered = true;
    bool resizable = true;
    bool visible = true;
    bool focused = true;
    bool file_drop_handled_by_shell = false;  // drops reach the page as HTML events
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string public_key;    // minisign public key (base64)
    std::string install_mode;  // "passive"
};

// The update endpoint's fixed path on the configured update server.
inline constexpr const char* kUpdateEndpointPath = "/updates/revedi/stable/latest.json";

// The updater's settings of this build: one endpoint when an update server is
// configured (none otherwise), the configured key, install mode "passive".
UpdaterSettings configured_updater_settings();

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The application context: everything fixed at build time that the shell
// needs before it opens a window.
struct AppContext {
    std::string product_name;
    std::string version;
    int version_major = 0, version_minor = 0, version_patch = 0;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    std::string dev_server_url;
    std::vector<std::string> icon_files;
    UpdaterSettings updater;
    PackageInfo package;
    AssetProvider assets;
};

// The configured policy: the application's text, plus 'wasm-unsafe-eval' in
// script-src so WebAssembly modules can be compiled.
std::string configured_content_security_policy();

// The launcher and app layouts of `main`.
struct MainLayout {
    int width, height, min_width, min_height;
};
inline constexpr MainLayout kLauncherLayout{700, 600, 500, 500};
inline constexpr MainLayout kAppLayout{1300, 800, 1300, 700};

// Builds the context from constants and the given asset table.
AppContext build_context(AssetProvider assets);

}  // namespace zuno
