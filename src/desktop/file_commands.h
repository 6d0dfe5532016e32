#pragma once

// File writes asked for by pages: whole files saved in chunks (the bytes are
// the commands' raw bodies), and firmware backups in the app's data folder.
//
// A page may write only a path that the host's save dialog returned to that
// window, or a path inside the app's data folder. A save never destroys the
// old file when it fails: its chunks go to a temporary file beside the target,
// which replaces the target only when the last chunk has been written.

#include "shell/app_handle.h"
#include "shell/save_grants.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace zuno {

// The largest body the front end sends in one chunk.
inline constexpr std::size_t kSaveChunkBytes = 524288;

// Request headers of a chunk.
inline constexpr const char* kSavePathHeader = "x-save-path";
inline constexpr const char* kSaveTruncateHeader = "x-save-truncate";
// "1": more chunks of this save follow, keep the target untouched until the
// chunk without it. Absent or "0": this chunk completes the save.
inline constexpr const char* kSaveContinuesHeader = "x-save-continues";

using HeaderMap = std::map<std::string, std::string>;

// The decoded target path of a chunk; CommandError with the header's fault.
std::string decode_save_path_header(const HeaderMap& headers);
// The truncate flag ("1" / "0"); CommandError otherwise.
bool decode_save_truncate_header(const HeaderMap& headers);
// The continues flag (absent means "0"); CommandError for other values.
bool decode_save_continues_header(const HeaderMap& headers);

// Opens the file for writing (created with 0666 before the mask if missing),
// truncated or appended to, writes every byte and closes it. CommandError
// "Failed to open file '<path>': ..." or "Failed to write file '<path>': ...".
void write_file_chunk(const std::string& path, std::span<const std::uint8_t> bytes, bool truncate);

// Where pages may write: the paths that the save dialog returned to their
// window (the managed save grants, when there are any) and the app's data folder.
struct WritePlaces {
    std::shared_ptr<const SaveGrants> grants;
    std::filesystem::path data_dir;
};

// Whether the window may write path: chosen in its save dialog, or inside the data folder.
bool may_write_path(const WindowRef& window, const std::filesystem::path& path, const WritePlaces& places);

// The saves in progress of every window (managed state): the temporary file
// of each and the first failure, by window and target path.
class PendingSaves {
public:
    PendingSaves();
    ~PendingSaves();
    PendingSaves(const PendingSaves&) = delete;
    PendingSaves& operator=(const PendingSaves&) = delete;
    // Drops the unfinished saves of a window (their temporary files are deleted).
    void drop_window(const WindowRef& window);

    struct Table;  // file_commands.cpp
    Table& table() { return *table_; }

private:
    std::unique_ptr<Table> table_;
};

// One chunk of a save by a window (after the permission check). A truncating
// chunk starts a new save in a temporary file; appending chunks extend the
// save in progress (or, with none, the file itself); a chunk that does not
// continue completes the save by renaming the temporary file onto the target.
void save_file_chunk(PendingSaves& saves, const WindowRef& window, const std::string& path,
                     std::span<const std::uint8_t> bytes, bool truncate, bool continues, const WritePlaces& places);
// Replaces the file with an empty one (ending any save of it in progress).
void truncate_save_file(PendingSaves& saves, const WindowRef& window, const std::string& path,
                        const WritePlaces& places);

// Writes json to <data_dir>/firmware-backups/<filename> through <filename>.tmp;
// the final path. CommandError with the name rule or the step that failed.
std::string fw_backup_write(const std::filesystem::path& data_dir, const std::string& filename,
                            const std::string& json);

}  // namespace zuno
