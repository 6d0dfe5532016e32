#pragma once

// The host's firmware cache: one folder per model, channel and version under
// <app data>/firmware-cache, each artifact stored as <kind>.bin beside its
// metadata record <kind>.json, plus the last accepted remote manifest text.
// The tree on disk is the whole state. Every failure is a CommandError whose
// message reaches the page unchanged.

#include "shell/app_handle.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::firmware_cache {

inline constexpr const char* kCacheFolderName = "firmware-cache";
inline constexpr const char* kManifestFileName = "manifest.json";
inline constexpr std::size_t kMaxComponentLength = 64;

// Metadata of one cached artifact; the field order is the file's key order.
struct CachedEntry {
    std::string model;
    std::string channel;
    std::string version;
    std::string kind;
    std::uint64_t size = 0;
    std::string sha256;
    std::uint64_t cached_at_epoch_secs = 0;

    bool operator==(const CachedEntry&) const = default;
};

// Seconds since the epoch (0 before it); replaceable so tests can pin the time.
using EpochClock = std::function<std::uint64_t()>;
std::uint64_t system_epoch_secs();

// Naming rules for one path part (model, channel or version): non-empty, at
// most 64 bytes of [A-Za-z0-9_.-], and never only full stops.
void ensure_safe(std::string_view name, std::string_view value);
// The naming rules for the three parts, then the kind (firmware|bootloader|bundle).
void check_components(std::string_view model, std::string_view channel, std::string_view version,
                      std::string_view kind);

// <app data>/firmware-cache; "app_data_dir: ..." when the shell names no folder.
std::filesystem::path cache_root(const AppHandle& app);
std::filesystem::path version_dir(const std::filesystem::path& root, std::string_view model, std::string_view channel,
                                  std::string_view version);
std::filesystem::path entry_bin_path(const std::filesystem::path& root, std::string_view model,
                                     std::string_view channel, std::string_view version, std::string_view kind);
std::filesystem::path entry_meta_path(const std::filesystem::path& bin_path);

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
// True for 64 hexadecimal digits in either case.
bool is_sha256_text(std::string_view text);

// The metadata file text: compact JSON with the seven keys in declared order.
std::string serialize_entry(const CachedEntry& entry);
// Parses a metadata text: all seven keys required with their types, a repeated
// key makes it invalid, unknown keys are ignored. nullopt when invalid.
std::optional<CachedEntry> parse_entry(std::string_view text);

// Checks the components, the downloaded bytes against the expected size (0 =
// no size check) and the expected SHA-256 (required), then stores them
// atomically as the artifact under root with its metadata. Nothing is written
// unless the checks pass; concurrent stores of one artifact never mix their
// bytes. The folders are reached from the data folder that holds root without
// following a link.
CachedEntry store_download(const std::filesystem::path& root, std::string_view model, std::string_view channel,
                           std::string_view version, std::string_view kind, std::span<const std::uint8_t> bytes,
                           std::optional<std::uint64_t> expected_size, std::string_view expected_sha256,
                           const EpochClock& clock = system_epoch_secs);

// The artifact's bytes once they match the hash of their metadata. A missing
// or damaged metadata file counts as not cached; a mismatch removes the entry.
std::vector<std::uint8_t> load(const std::filesystem::path& root, std::string_view model, std::string_view channel,
                               std::string_view version, std::string_view kind);
// Every readable metadata record three folder levels below the root.
std::vector<CachedEntry> list(const std::filesystem::path& root);
// Removes one version folder (success when absent); never through a link.
void remove_version(const std::filesystem::path& root, std::string_view model, std::string_view channel,
                    std::string_view version);
// The cached manifest text, or nullopt when none is cached.
std::optional<std::string> read_manifest(const std::filesystem::path& root);
// Replaces the cached manifest text atomically.
void write_manifest(const std::filesystem::path& root, std::string_view text);

}  // namespace zuno::firmware_cache
