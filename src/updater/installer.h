#pragma once

// Installing a verified update archive. The updater calls an installer only
// with an archive whose signature it has just checked.

#include <filesystem>
#include <memory>
#include <string>

namespace zuno::updater {

class Installer {
public:
    virtual ~Installer() = default;
    // Installs the archive; throws UpdateError and leaves the installed
    // application as it was on any failure.
    virtual void install(const std::filesystem::path& archive) = 0;
};

// The Linux installation: the application lives in one folder (the folder of
// its executable). The archive is a gzip-compressed tar of that folder's new
// contents; it is unpacked next to it into "<folder>.new" (absolute paths,
// ".." and links that leave the folder refused), must hold the executable
// `executable_name`, and then takes the folder's place by two renames, the
// old contents removed afterwards.
std::unique_ptr<Installer> make_folder_installer(std::filesystem::path install_dir, std::string executable_name);

}  // namespace zuno::updater
