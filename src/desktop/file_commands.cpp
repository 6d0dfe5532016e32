/*
 * Writes the files that pages send and the firmware backups; save_file_chunk accepts only
 * dialog-chosen paths and paths in the data folder. A save that starts with a truncating chunk
 * collects its bytes in a temporary file beside the target; PendingSaves remembers its folder and
 * name between calls, and the last chunk renames it over the target. A non-truncating chunk with
 * no such save is appended to the target directly. The commands decode headers or arguments and
 * then call these functions. A release step drops what a destroyed window left unfinished.
 */
#include "desktop/file_commands.h"

#include "base/beneath.h"
#include "base/command_error.h"
#include "base/path_argument.h"
#include "base/utf8.h"
#include "desktop/install.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/save_grants.h"
#include "shell/window_release.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <tuple>

namespace zuno {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> file_log() { return logging::get("app_lib::file_commands"); }

std::string system_text(int error_number) { return std::system_category().message(error_number); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool visible_ascii(const std::string& value) {
    for (unsigned char c : value) {
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
    }
    return true;
}

// A flag header: exactly "1" or "0".
std::optional<bool> flag_value(const std::string& value) {
    if (value == "1") return true;
    if (value == "0") return false;
    return std::nullopt;
}

// Writes every byte to fd; the error number of a failure, 0 on success.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    // write may take fewer bytes than asked, so the loop goes on from done. EINTR means nothing
    // was written and the call is repeated; a return of 0 becomes EIO, as it could otherwise loop
    // forever. Empty input returns 0 without a system call.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The file-creation mask of the process, read without changing it.
mode_t current_umask() {
    // umask() can only report the mask by setting a new one, which would briefly affect files
    // created by other threads, so the value is parsed from procfs. For "Umask:", a tab and
    // "0022", the text after 6 characters is the tab and digits; stoul skips the tab and reads
    // octal 022. A missing or unreadable line falls back to 022.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 022;
}

// The mode a finished file gets: that of the regular file it replaces, or
// the mode of a newly created file (0666 less the mask).
mode_t final_mode(int dir, const std::string& name) {
    // A link at the target is not a regular file, so its mode bits are not copied; the new file
    // then gets the default, for example 0644 from 0666 with mask 022. S_ISREG needs the type
    // bits, and 07777 strips them before fchmod.
    if (auto mode = beneath::entry_mode(dir, name); mode && S_ISREG(*mode)) return *mode & 07777;
    return 0666 & ~current_umask();
}

// Where one page file is written: its folder, opened once, and its name in it.
// Every later step (temporary file, rename, mode) works relative to that
// folder, so what was checked is what is written.
struct Place {
    // Shared because a PendingSave is copied out of the table for each later chunk; the descriptor
    // closes when the last copy goes.
    std::shared_ptr<beneath::Fd> dir;
    std::string name;
    bool in_data_dir = false;
};

// Compares whole path parts after normalising, without touching the disk. With folder /data/app,
// /data/app/x/../f gives f and is inside, while /data/app2/f gives ../app2/f and is outside
// although the text shares a prefix. The folder itself gives "." and does not count.
bool lexically_inside(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    const fs::path rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// The data folder as the host names it, and with its links resolved.
std::optional<fs::path> data_relative(const fs::path& path, const fs::path& data_dir) {
    if (data_dir.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(data_dir, ec);
    // A page may name a file by either spelling of the folder, so both are tried; if resolving
    // fails, the plain spelling is simply tried twice.
    for (const fs::path& base : {data_dir, ec ? data_dir : resolved}) {
        if (lexically_inside(path, base)) return path.lexically_normal().lexically_relative(base.lexically_normal());
    }
    return std::nullopt;
}

[[noreturn]] void refuse_write(const std::string& path, std::string_view why) {
    throw CommandError(fmt::format("Refused to write '{}': {}", path, why));
}

constexpr std::string_view kOnlyGranted =
    "only files chosen in this window's save dialog or inside the app's data folder may be written";

// Opens the folder of a permitted path: a dialog-chosen file's folder as the
// dialog named it, a data-folder file's folder walked from the data folder
// without following any link.
Place open_place(const WindowRef& window, const std::string& path, const WritePlaces& places) {
    require_clean_path_argument(path);
    const fs::path target(path);
    if (target.empty() || !target.is_absolute() || !target.has_filename()) refuse_write(path, kOnlyGranted);
    Place place;
    place.name = target.filename().string();
    if (places.grants && places.grants->granted(window, target)) {
        const fs::path folder = target.lexically_normal().parent_path();
        auto dir = std::make_shared<beneath::Fd>(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!*dir) throw CommandError(fmt::format("Failed to open file '{}': {}", path, system_text(errno)));
        place.dir = std::move(dir);
        return place;
    }
    const auto rel = data_relative(target, places.data_dir);
    // A target ending in "." or ".." normalises to a path with an empty last part, which fails
    // here, so on this route place.name, taken from the raw target, cannot be one of those.
    if (!rel || !beneath::is_plain_name(rel->filename().string())) refuse_write(path, kOnlyGranted);
    try {
        const beneath::Fd root = beneath::open_root(places.data_dir, false);
        place.dir = std::make_shared<beneath::Fd>(beneath::open_dir(root.get(), rel->parent_path(), false));
    } catch (const std::system_error& e) {
        const int err = e.code().value();
        // Opening a link as a folder without following it fails with ELOOP or ENOTDIR, and
        // open_dir uses EACCES for a refused part such as "..", so these are reported as a refusal
        // rather than an open error.
        if (err == ELOOP || err == ENOTDIR || err == EACCES) {
            refuse_write(path, "the path leads through a link out of the app's data folder");
        }
        throw CommandError(fmt::format("Failed to open file '{}': {}", path, system_text(err)));
    }
    place.in_data_dir = true;
    return place;
}

// Gives the finished temporary file its mode and puts it in place of the
// target. The error number of a failure, 0 on success.
int commit_temp(int fd, const Place& place, const std::string& temp) {
    // The mode is set on the descriptor and the data is flushed while the file still has its
    // temporary name, so the target name switches to a file whose contents and mode are already
    // final. The rename stays in one folder, which keeps it atomic: other processes see the old
    // file or the new one.
    if (::fchmod(fd, final_mode(place.dir->get(), place.name)) != 0) return errno;
    if (::fdatasync(fd) != 0) return errno;
    if (::renameat(place.dir->get(), temp.c_str(), place.dir->get(), place.name.c_str()) != 0) return errno;
    return 0;
}

// ---- saves in progress ---------------------------------------------------------

struct PendingSave {
    Place place;                         // the folder checked by the first chunk
    std::string temp;                    // the temporary file's name in it
    std::optional<std::string> failure;  // the first failure; later chunks fail too
};

}  // namespace

// Saves in progress, keyed by window label, window instance and normalised path. Two windows
// saving the same file thus have separate entries and temporary files, while /a/./b and /a/b in
// one window are one save. The mutex covers the map alone; file work happens outside it on copies
// or moved-out entries.
struct PendingSaves::Table {
    using Key = std::tuple<std::string, std::uint64_t, std::string>;
    static Key key(const WindowRef& w, const fs::path& path) {
        return {w.label, w.instance, path.lexically_normal().string()};
    }

    std::optional<PendingSave> get(const Key& k) {
        std::lock_guard lock(mutex_);
        auto it = saves_.find(k);
        if (it == saves_.end()) return std::nullopt;
        return it->second;
    }
    void put(const Key& k, PendingSave s) {
        std::lock_guard lock(mutex_);
        saves_[k] = std::move(s);
    }
    // Removes the entry of a finished save.
    void forget(const Key& k) {
        std::lock_guard lock(mutex_);
        saves_.erase(k);
    }
    // Removes the entry; its temporary file is deleted.
    void drop(const Key& k) {
        // The entry is moved out under the lock and the file is deleted after the lock is
        // released, so slow disk work does not block other saves.
        std::optional<PendingSave> gone;
        {
            std::lock_guard lock(mutex_);
            auto it = saves_.find(k);
            if (it == saves_.end()) return;
            gone = std::move(it->second);
            saves_.erase(it);
        }
        if (!gone->temp.empty() && gone->place.dir) ::unlinkat(gone->place.dir->get(), gone->temp.c_str(), 0);
    }
    void drop_window(const WindowRef& w) {
        // drop takes the same non-recursive mutex and erases from the map, so the keys are copied
        // first and dropped after the lock is released.
        std::vector<Key> keys;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [k, _] : saves_) {
                if (std::get<0>(k) == w.label && std::get<1>(k) == w.instance) keys.push_back(k);
            }
        }
        for (const auto& k : keys) drop(k);
    }

    std::mutex mutex_;
    std::map<Key, PendingSave> saves_;
};

PendingSaves::PendingSaves() : table_(std::make_unique<Table>()) {}
PendingSaves::~PendingSaves() = default;
void PendingSaves::drop_window(const WindowRef& window) { table_->drop_window(window); }

namespace {

using SaveKey = PendingSaves::Table::Key;

void require_write_permission(const WindowRef& window, const std::string& path, const WritePlaces& places) {
    require_clean_path_argument(path);
    if (!may_write_path(window, path, places)) refuse_write(path, kOnlyGranted);
}

// Writes bytes into a save's temporary file; a failure ends the save, and
// while more chunks of it are announced it stays recorded so they fail too.
void write_into_save(PendingSaves::Table& saves, const SaveKey& key, PendingSave save, const std::string& path,
                     std::span<const std::uint8_t> bytes, bool continues, int fd) {
    auto fail = [&](const std::string& message) {
        ::close(fd);
        ::unlinkat(save.place.dir->get(), save.temp.c_str(), 0);
        saves.put(key, PendingSave{save.place, {}, message});
        throw CommandError(message);
    };
    if (int err = write_all(fd, bytes)) fail(fmt::format("Failed to write file '{}': {}", path, system_text(err)));
    // The file descriptor is closed between chunks and only the folder stays open; the next chunk
    // reopens the temporary file by name and appends.
    if (continues) {
        ::close(fd);
        saves.put(key, std::move(save));
        return;
    }
    if (int err = commit_temp(fd, save.place, save.temp))
        fail(fmt::format("Failed to write file '{}': {}", path, system_text(err)));
    ::close(fd);
    saves.forget(key);
}

}  // namespace

// ---- headers -------------------------------------------------------------------

std::string decode_save_path_header(const HeaderMap& headers) {
    auto it = headers.find(kSavePathHeader);
    if (it == headers.end()) throw CommandError("missing x-save-path header");
    const std::string& value = it->second;
    if (!visible_ascii(value)) throw CommandError("invalid x-save-path header: failed to convert header to a str");
    std::string bytes;
    bytes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes += value[i];
            continue;
        }
        // Both digits must lie inside the string; "%4" at the end gives lo = -1 and is refused.
        // For "%C3%A9" the bytes are 12 * 16 + 3 = 0xC3 and 10 * 16 + 9 = 0xA9, which together are
        // "é". The i += 2 below skips the digits and the loop's ++i the percent sign.
        const int hi = i + 1 < value.size() ? hex_value(value[i + 1]) : -1;
        const int lo = i + 2 < value.size() ? hex_value(value[i + 2]) : -1;
        if (hi < 0 || lo < 0) throw CommandError("invalid percent escape in path header: " + utf8::quoted(value));
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (auto error = utf8::validate(bytes)) throw CommandError("path header is not valid UTF-8: " + error->message());
    // An escaped NUL or control character never reaches a check or a file name.
    require_clean_path_argument(bytes);
    return bytes;
}

bool decode_save_truncate_header(const HeaderMap& headers) {
    auto it = headers.find(kSaveTruncateHeader);
    std::optional<bool> flag = it == headers.end() ? std::nullopt : flag_value(it->second);
    if (!flag) throw CommandError("x-save-truncate header must be \"1\" or \"0\"");
    return *flag;
}

bool decode_save_continues_header(const HeaderMap& headers) {
    auto it = headers.find(kSaveContinuesHeader);
    // Absent means this is the last chunk, so a sender that puts the whole file in one call can
    // leave the header out.
    if (it == headers.end()) return false;
    std::optional<bool> flag = flag_value(it->second);
    if (!flag) throw CommandError("x-save-continues header must be \"1\" or \"0\"");
    return *flag;
}

// ---- writes --------------------------------------------------------------------

namespace {

// Writes straight into the named file with no temporary copy, so a failure midway leaves the bytes
// written so far. A new file gets 0666 less the mask.
void write_chunk_at(int dir, const std::string& name, const std::string& path, std::span<const std::uint8_t> bytes,
                    bool truncate, int extra_flags) {
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND) | extra_flags,
                      0666);
    if (fd < 0) throw CommandError(fmt::format("Failed to open file '{}': {}", path, system_text(errno)));
    int err = write_all(fd, bytes);
    // close can report a delayed write error; it counts only when the writes themselves succeeded,
    // so the first error is the one shown.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err) throw CommandError(fmt::format("Failed to write file '{}': {}", path, system_text(err)));
}

}  // namespace

void write_file_chunk(const std::string& path, std::span<const std::uint8_t> bytes, bool truncate) {
    require_clean_path_argument(path);
    write_chunk_at(AT_FDCWD, path, path, bytes, truncate, 0);
}

bool may_write_path(const WindowRef& window, const fs::path& path, const WritePlaces& places) {
    if (path.empty() || !path.is_absolute() || !is_clean_path_argument(path.native())) return false;
    if (places.grants && places.grants->granted(window, path)) return true;
    // Lexically inside the data folder; the folders on the way are opened
    // without following links when the file is written.
    return data_relative(path, places.data_dir).has_value();
}

// Takes one chunk of a save. With truncate and continues as 1/1, 0/1 and 0/0, the first call
// creates the temporary file, the second appends to it, and the third appends and renames it over
// the target; 1/0 does it all in one call. Chunks of one save must arrive in order, as each is
// appended and no offset is sent.
void save_file_chunk(PendingSaves& pending, const WindowRef& window, const std::string& path,
                     std::span<const std::uint8_t> bytes, bool truncate, bool continues, const WritePlaces& places) {
    require_write_permission(window, path, places);
    PendingSaves::Table& saves = pending.table();
    const auto key = PendingSaves::Table::key(window, path);
    if (truncate) {
        saves.drop(key);
        // A save whose first chunk fails stays recorded as failed while more
        // chunks are announced: they are refused, and the old file is kept.
        auto failed = [&](const std::string& message) {
            if (continues) saves.put(key, PendingSave{{}, {}, message});
            throw CommandError(message);
        };
        Place place;
        try {
            place = open_place(window, path, places);
        } catch (const CommandError& e) {
            failed(e.what());
        }
        beneath::NewFile temp;
        try {
            // The temporary file lies in the target's own folder, which commit_temp needs for its
            // rename; for "a.bin" the name starts with ".a.bin.part.".
            temp = beneath::create_unique(place.dir->get(), "." + place.name + ".part.");
        } catch (const std::system_error& e) {
            failed(fmt::format("Failed to open file '{}': {}", path, system_text(e.code().value())));
        }
        // write_into_save closes the raw descriptor itself, so ownership must leave temp.fd first;
        // otherwise its destructor would close the same number a second time.
        const int fd = temp.fd.release();
        write_into_save(saves, key, PendingSave{std::move(place), temp.name, std::nullopt}, path, bytes, continues, fd);
        return;
    }
    std::optional<PendingSave> save = saves.get(key);
    if (!save) {
        // No save in progress: a plain append to the file itself.
        const Place place = open_place(window, path, places);
        // The walk to the folder leaves the last part unchecked, so O_NOFOLLOW refuses a link
        // there; a dialog-chosen file may itself be a link.
        write_chunk_at(place.dir->get(), place.name, path, bytes, false, place.in_data_dir ? O_NOFOLLOW : 0);
        return;
    }
    if (save->failure) {
        // save is a copy, so its message outlives the drop. The record goes with the last
        // announced chunk, after which the path can be used afresh.
        if (!continues) saves.drop(key);
        throw CommandError(*save->failure);
    }
    int fd = ::openat(save->place.dir->get(), save->temp.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const std::string message = fmt::format("Failed to open file '{}': {}", path, system_text(errno));
        saves.drop(key);
        throw CommandError(message);
    }
    write_into_save(saves, key, *save, path, bytes, continues, fd);
}

void truncate_save_file(PendingSaves& pending, const WindowRef& window, const std::string& path,
                        const WritePlaces& places) {
    // An empty chunk that is both first and last: a running save of the path is dropped, and an
    // empty temporary file is renamed over the target.
    save_file_chunk(pending, window, path, {}, true, false, places);
}

// ---- firmware backups ----------------------------------------------------------

std::string fw_backup_write(const fs::path& data_dir, const std::string& filename, const std::string& json) {
    if (filename.empty() || filename.size() > 200) {
        throw CommandError("invalid backup filename length: " + utf8::quoted(filename));
    }
    if (filename.find('/') != std::string::npos || filename.find('\\') != std::string::npos ||
        filename.find("..") != std::string::npos || filename.front() == '.') {
        throw CommandError("unsafe backup filename: " + utf8::quoted(filename));
    }
    for (std::size_t i = 0; i < filename.size();) {
        const unsigned char c = static_cast<unsigned char>(filename[i]);
        if (std::isalnum(c) && c < 0x80) {
            ++i;
            continue;
        }
        if (c == '_' || c == '-' || c == '.') {
            ++i;
            continue;
        }
        // The message shows the whole character: "é" is 2 bytes, and quoting one of them would
        // give broken text. A byte that starts no valid sequence has length 0, which is raised to
        // 1.
        const std::size_t len = std::max<std::size_t>(1, utf8::sequence_length(filename, i));
        throw CommandError(fmt::format("invalid char {} in backup filename {}",
                                       utf8::quoted_char(filename.substr(i, len)), utf8::quoted(filename)));
    }

    // The backups folder is reached from the data folder without following a link.
    const fs::path folder = data_dir / "firmware-backups";
    beneath::Fd dir;
    try {
        const beneath::Fd root = beneath::open_root(data_dir, true);
        dir = beneath::open_dir(root.get(), "firmware-backups", true);
    } catch (const std::system_error& e) {
        throw CommandError(fmt::format("mkdir {}: {}", folder.string(), system_text(e.code().value())));
    }

    const std::string temp = filename + ".tmp";
    // The name is fixed, so O_TRUNC clears what an earlier attempt may have left; 0600 keeps a new
    // file private until its final mode is set.
    int fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw CommandError("write tmp: " + system_text(errno));
    const auto* data = reinterpret_cast<const std::uint8_t*>(json.data());
    if (int err = write_all(fd, std::span<const std::uint8_t>(data, json.size()))) {
        ::close(fd);
        throw CommandError("write tmp: " + system_text(err));
    }
    if (::fchmod(fd, final_mode(dir.get(), filename)) != 0 || ::fdatasync(fd) != 0) {
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(fd);
        throw CommandError("write tmp: " + system_text(err));
    }
    ::close(fd);
    if (::renameat(dir.get(), temp.c_str(), dir.get(), filename.c_str()) != 0) {
        throw CommandError("rename: " + system_text(errno));
    }
    return utf8::lossy((folder / filename).string());
}

// ---- commands ------------------------------------------------------------------

namespace {

// Grants may be absent and app_data_dir may throw; open_place and may_write_path treat a null
// grants pointer and an empty folder as permitting nothing.
WritePlaces write_places_of(AppHandle& app) {
    WritePlaces places{app.states().try_get<SaveGrants>(), {}};
    try {
        places.data_dir = app.app_data_dir();
    } catch (const std::exception&) {
        // then only dialog-chosen paths may be written
    }
    return places;
}

void register_commands(CommandRegistry& registry) {
    using Result = std::variant<Json, Bytes>;

    registry.add({"truncate_save_file", CommandMode::Inline, "path:string"}, [](CommandContext& ctx) -> Result {
        auto path = ctx.args().required<std::string>("path");
        truncate_save_file(*ctx.state<PendingSaves>(), ctx.caller(), path, write_places_of(ctx.app()));
        return Json(nullptr);
    });

    registry.add({"save_file_chunk", CommandMode::Inline}, [](CommandContext& ctx) -> Result {
        const auto& raw = ctx.call().raw;
        if (!raw) throw CommandError("save_file_chunk expects a raw binary invoke body");
        const std::string path = decode_save_path_header(raw->headers);
        const bool truncate = decode_save_truncate_header(raw->headers);
        const bool continues = decode_save_continues_header(raw->headers);
        save_file_chunk(*ctx.state<PendingSaves>(), ctx.caller(), path, raw->bytes, truncate, continues,
                        write_places_of(ctx.app()));
        return Json(nullptr);
    });

    registry.add({"fw_backup_write", CommandMode::Inline, "filename:string json:string"},
                 [](CommandContext& ctx) -> Result {
                     auto filename = ctx.args().required<std::string>("filename");
                     auto json = ctx.args().required<std::string>("json");
                     fs::path dir;
                     try {
                         // Unlike in write_places_of, a missing data folder is an error here,
                         // since a backup has no other place to go.
                         dir = ctx.app().app_data_dir();
                     } catch (const std::exception& e) {
                         throw CommandError(std::string("app_data_dir: ") + e.what());
                     }
                     auto written = fw_backup_write(dir, filename, json);
                     file_log()->info("[CMD] fw_backup_write wrote {}", written);
                     return Json(written);
                 });
}

// Unfinished saves of a destroyed window leave no temporary files behind.
ReleaseStep release_step() {
    return {ReleaseOrder::CriticalOperations, "pending-saves", [](AppHandle& app, const WindowRef& window) {
                if (auto saves = app.states().try_get<PendingSaves>()) saves->drop_window(window);
            }};
}

}  // namespace

void install_file_commands(CommandRegistry& commands, ReleaseSteps& release) {
    register_commands(commands);
    release.add(release_step());
}

}  // namespace zuno
