/*
 * Replaces the application's folder with the contents of an update archive. The archive is
 * unpacked into a sibling folder ending in ".new", entries that would leave it are refused, and
 * the executable is checked there, all while the installed folder is untouched. The swap is two
 * renames: the first parks the old contents under ".old", so they can be renamed back if the
 * second fails. The siblings lie in the installation's parent folder because a rename cannot cross
 * file systems.
 */
#include "updater/installer.h"

#include "updater/signature.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <system_error>

namespace zuno::updater {

namespace {

namespace fs = std::filesystem;

// Read and write handles have separate free functions in libarchive, hence two deleters; they also
// release the handles when unpacking throws.
struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// A path inside the archive that stays inside the folder: relative, without
// "..", not empty.
bool contained(const fs::path& p) {
    if (p.empty() || p.is_absolute()) return false;
    for (const auto& part : p) {
        // Expects a normalised path, in which ".." survives only at the front: "a/../b" has
        // already become "b", while "a/../../b" is "../b" and is refused.
        if (part == "..") return false;
    }
    return true;
}

// A link target that, read from the link's own folder, stays inside the folder.
bool contained_link(const fs::path& entry, const std::string& target) {
    if (target.empty() || fs::path(target).is_absolute()) return false;
    // Counts how deep the walk is below the folder. For the entry "lib/a", the target "../bin/x"
    // goes 1, 0, 1, 2 and passes; "../../x" goes 1, 0, -1 and is refused as soon as it drops below
    // zero.
    int depth = 0;
    for (const auto& part : entry.parent_path() / target) {
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return true;
}

// Best effort: a path that cannot be opened is skipped and the result of fsync is dropped, so
// flushing never makes an install fail.
void sync_path(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

class FolderInstaller final : public Installer {
public:
    FolderInstaller(fs::path dir, std::string executable) : dir_(std::move(dir)), executable_(std::move(executable)) {}

    void install(const fs::path& archive_path) override {
        const fs::path staging = fs::path(dir_.string() + ".new");
        const fs::path old = fs::path(dir_.string() + ".old");
        std::error_code ec;
        // Leftovers of an earlier attempt would otherwise mix with the new files, since unpack
        // accepts an existing folder. The error code overload keeps a failed removal from
        // throwing.
        fs::remove_all(staging, ec);
        fs::remove_all(old, ec);
        try {
            unpack(archive_path, staging);
            const fs::path exe = staging / executable_;
            // symlink_status does not follow links, so a link in the executable's place is refused
            // even when it points to a runnable file.
            if (!fs::is_regular_file(fs::symlink_status(exe)) || ::access(exe.c_str(), X_OK) != 0) {
                throw UpdateError("the update archive holds no executable " + executable_);
            }
            sync_path(staging);
            if (std::rename(dir_.c_str(), old.c_str()) != 0) {
                throw UpdateError("the installed application in " + dir_.string() +
                                  " cannot be replaced: " + std::error_code(errno, std::generic_category()).message());
            }
            if (std::rename(staging.c_str(), dir_.c_str()) != 0) {
                // Saved first because the rename that restores the old folder may overwrite errno
                // before the message is built.
                const int error = errno;
                std::rename(old.c_str(), dir_.c_str());
                throw UpdateError("the update cannot be moved into " + dir_.string() + ": " +
                                  std::error_code(error, std::generic_category()).message());
            }
            // The renames changed entries of the parent folder, so that is the folder to flush.
            sync_path(dir_.parent_path());
        } catch (...) {
            fs::remove_all(staging, ec);
            throw;
        }
        // The new version is already in place here, so a failed removal is ignored; the next
        // install tries again.
        fs::remove_all(old, ec);
    }

private:
    void unpack(const fs::path& archive_path, const fs::path& staging) {
        std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
        std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
        archive_read_support_filter_gzip(in.get());
        archive_read_support_format_tar(in.get());
        // Entries are checked above and written under the staging folder's absolute
        // path; libarchive still refuses ".." and writing through links.
        archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                      ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                      ARCHIVE_EXTRACT_SECURE_SYMLINKS);
        if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
            throw UpdateError("the update archive is not a gzip-compressed tar file");
        }
        fs::create_directories(staging);
        archive_entry* entry = nullptr;
        // Counts folders and links as well as files, but not the entry for the root itself, so an
        // archive holding only "." is reported as empty.
        int files = 0;
        while (true) {
            const int r = archive_read_next_header(in.get(), &entry);
            if (r == ARCHIVE_EOF) break;
            // Strict on purpose of the comparison: libarchive's warnings also differ from
            // ARCHIVE_OK and end the install.
            if (r != ARCHIVE_OK) throw UpdateError("the update archive is damaged: " + error_of(in.get()));
            const fs::path name = fs::path(archive_entry_pathname(entry)).lexically_normal();
            if (name == "." || name == "./") continue;
            if (!contained(name))
                throw UpdateError("the update archive names a path outside its folder: " + name.string());
            const auto type = archive_entry_filetype(entry);
            if (type == AE_IFLNK) {
                const char* target = archive_entry_symlink(entry);
                // A missing target is passed as empty text, which contained_link refuses.
                if (!contained_link(name, target ? target : "")) {
                    throw UpdateError("the update archive holds a link that leaves its folder: " + name.string());
                }
            } else if (type != AE_IFREG && type != AE_IFDIR) {
                throw UpdateError("the update archive holds an entry of an unsupported kind: " + name.string());
            }
            if (archive_entry_hardlink(entry)) {
                throw UpdateError("the update archive holds a hard link: " + name.string());
            }
            // Redirects the entry into staging. This must follow the checks, which work on the
            // archive's own relative name; a link's target is left as it was.
            archive_entry_set_pathname(entry, (staging / name).c_str());
            if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
                throw UpdateError("the update cannot be unpacked: " + error_of(out.get()));
            }
            if (type == AE_IFREG) {
                const void* buffer = nullptr;
                std::size_t size = 0;
                la_int64_t offset = 0;
                while (true) {
                    // Blocks carry their offset, which is passed on to the writer so that gaps in
                    // sparse files keep their place.
                    const int d = archive_read_data_block(in.get(), &buffer, &size, &offset);
                    if (d == ARCHIVE_EOF) break;
                    if (d != ARCHIVE_OK) throw UpdateError("the update archive is damaged: " + error_of(in.get()));
                    if (archive_write_data_block(out.get(), buffer, size, offset) != ARCHIVE_OK) {
                        throw UpdateError("the update cannot be unpacked: " + error_of(out.get()));
                    }
                }
            }
            if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
                throw UpdateError("the update cannot be unpacked: " + error_of(out.get()));
            }
            ++files;
        }
        // Closed explicitly because libarchive applies postponed folder permissions and times at
        // this point, and the deleter would drop an error.
        if (archive_write_close(out.get()) != ARCHIVE_OK) {
            throw UpdateError("the update cannot be unpacked: " + error_of(out.get()));
        }
        if (files == 0) throw UpdateError("the update archive is empty");
    }

    static std::string error_of(archive* a) {
        const char* text = archive_error_string(a);
        // libarchive returns null when it has no message, and a std::string must not be built from
        // null.
        return text ? text : "unknown error";
    }

    fs::path dir_;
    std::string executable_;
};

}  // namespace

std::unique_ptr<Installer> make_folder_installer(std::filesystem::path install_dir, std::string executable_name) {
    return std::make_unique<FolderInstaller>(std::move(install_dir), std::move(executable_name));
}

}  // namespace zuno::updater
