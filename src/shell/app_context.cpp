/*
 * Assembles the application context from the product constants, the launcher layout and the asset
 * table passed in. build_context is the entry point and calls the policy and updater functions to
 * fill their parts. It opens no window and contacts no server; it only describes them.
 */
#include "shell/app_context.h"

#include "product.h"

#include <cstdio>
#include <stdexcept>

namespace zuno {

std::string configured_content_security_policy() {
    return "default-src 'self' ipc: http://ipc.localhost; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: asset: http://asset.localhost; font-src 'self' data:; "
           "connect-src 'self' ipc: http://ipc.localhost ws://localhost:5173 http://localhost:5173; "
           "script-src 'self' 'wasm-unsafe-eval'";
}

UpdaterSettings configured_updater_settings() {
    UpdaterSettings settings;
    std::string host = product::kUpdateHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    // The fixed path starts with a slash, so trailing slashes of the host are removed first to
    // avoid a double one. An empty host, or one made of slashes alone, yields no endpoint.
    if (!host.empty()) settings.endpoints.push_back(host + kUpdateEndpointPath);
    settings.public_key = product::kUpdatePublicKey;
    settings.install_mode = "passive";
    return settings;
}

AppContext build_context(AssetProvider assets) {
    AppContext ctx;
    ctx.product_name = product::kProductName;
    ctx.identifier = product::kIdentifier;

    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    main.title = product::kProductName;
    main.width = kLauncherLayout.width;
    main.height = kLauncherLayout.height;
    main.min_width = kLauncherLayout.min_width;
    main.min_height = kLauncherLayout.min_height;
    ctx.windows.push_back(main);

    ctx.content_security_policy = configured_content_security_policy();
    ctx.dev_server_url = "http://localhost:5173/";
    ctx.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    ctx.updater = configured_updater_settings();

    ctx.version = product::kVersion;
    // sscanf returns how many numbers it stored: "1.2" gives 2 and throws, while "1.2.3" gives 3.
    // Text after the third number is not looked at.
    if (std::sscanf(ctx.version.c_str(), "%d.%d.%d", &ctx.version_major, &ctx.version_minor, &ctx.version_patch) != 3) {
        throw std::logic_error("version is not a semantic version: " + ctx.version);
    }
    ctx.package = {product::kProductName, product::kVersion, "", product::kDescription, product::kPackageName};
    ctx.assets = std::move(assets);
    return ctx;
}

}  // namespace zuno
