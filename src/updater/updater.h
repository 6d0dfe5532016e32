#pragma once

// The application's updater: asks the update server for the description of
// the newest release, and when it names a version above the running one,
// downloads the archive, checks its signature against the configured key and
// hands it to the installer. Nothing is installed unless every check passed.

#include "updater/installer.h"
#include "updater/transfer.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zuno::updater {

struct UpdaterOptions {
    std::string endpoint;    // the description's URL; empty: no update server, no check
    std::string public_key;  // Base64 text of the minisign public key
    std::string current_version;
    std::string platform;  // the description's platform key, e.g. "linux-x86_64"
    std::filesystem::path download_dir;
    TransferOptions description{std::chrono::seconds(15), 1u << 20, {}};
    TransferOptions archive{std::chrono::minutes(10), 512ull << 20, {}};
};

// The platform key of this build ("linux-" and the processor).
std::string this_platform();

struct UpdateInfo {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;
};

// Reads an update description for `platform`; throws UpdateError.
UpdateInfo parse_description(const std::string& text, const std::string& platform);

class Updater {
public:
    Updater(UpdaterOptions options, std::unique_ptr<Installer> installer);

    // The newer release, or nothing when the running version is the newest
    // (or no update server is configured). Throws UpdateError.
    std::optional<UpdateInfo> check();
    // Downloads and verifies the release the last check found. Throws UpdateError.
    void download(const DownloadProgress& progress);
    // Installs the downloaded release (its signature checked again first).
    void install();

private:
    // One operation at a time.
    class Busy;
    std::filesystem::path archive_path(const UpdateInfo& info) const;
    void verify(const UpdateInfo& info, const std::filesystem::path& file) const;

    UpdaterOptions options_;
    std::unique_ptr<Installer> installer_;
    std::mutex mutex_;
    bool busy_ = false;
    std::optional<UpdateInfo> pending_;
    bool downloaded_ = false;
};

}  // namespace zuno::updater
