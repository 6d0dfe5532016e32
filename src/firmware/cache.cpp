/*
 * Keeps downloaded firmware images on disk and hands one back only after its bytes hash to the
 * value recorded beside them. A store checks names, size and digest, writes the image and its JSON
 * record to temporary files in the target folder, then renames both under one process-wide mutex
 * that loading and version removal also take. These operations open their folder starting from the
 * parent of the cache root and then name files relative to that descriptor. Listing walks the tree
 * by path instead and reads only the records, hashing nothing. Low-level errors arrive as errno
 * values or std::system_error and leave as CommandError text that starts with the failed step.
 */
#include "firmware/cache.h"

#include "base/utf8.h"

#include "base/beneath.h"
#include "base/command_error.h"
#include "shell/args.h"
#include "shell/json.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zuno::firmware_cache {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kKinds = {"firmware", "bootloader", "bundle"};

// Publishing an artifact (its two renames), loading it and removing a version
// folder take this lock, so a load never pairs one store's bytes with another
// store's metadata and never removes an entry that a store is publishing.
std::mutex& publish_mutex() {
    // A function-local static is constructed on first use, and C++ makes that construction
    // thread-safe. The one mutex covers every root and artifact, but only within this process.
    static std::mutex m;
    return m;
}

// Being noreturn lets callers use an optional or a descriptor directly after the check that calls
// this, with no return statement in between.
[[noreturn]] void fail(std::string message) { throw CommandError(message); }

std::string errno_text(int err) { return std::strerror(err); }

// Explicit ranges keep the locale out of the decision. Path separators and NUL are not in the set,
// so an accepted value stays a single path component.
bool is_allowed_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Used for hexadecimal digests, whose letter case may differ between sources. The length test
// comes first so that the loop can index both views with one counter.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string entry_label(std::string_view model, std::string_view channel, std::string_view version,
                        std::string_view kind) {
    return std::string(model) + "/" + std::string(channel) + "/v" + std::string(version) + "/" + std::string(kind);
}

// Reads a whole file of `dir` (a link is never followed); nullopt with the errno.
std::optional<std::string> read_text_at(int dir, const std::string& name, int* err = nullptr) {
    // O_NOFOLLOW makes a link in the last position fail with ELOOP, which load reports as not
    // cached.
    beneath::Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (err) *err = errno;
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A signal may interrupt the read before any data arrives; the same read is simply tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (err) *err = errno;
            return std::nullopt;
        }
        // Zero means end of file, so an empty file yields an empty string rather than nullopt.
        // Text gathered before a failed read is dropped, never returned as a short result.
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// AT_FDCWD makes openat resolve the path as an ordinary one, absolute or relative to the working
// directory.
std::optional<std::string> read_text_file(const fs::path& path) { return read_text_at(AT_FDCWD, path.string()); }

// A folder of the cache (relative to its root), reached from the data folder
// that holds the root without following any link, so nothing done in the
// cache leaves the app's data tree. Throws std::system_error.
beneath::Fd open_in_cache(const fs::path& root, const fs::path& relative, bool create) {
    // The anchor is the parent, so the cache folder's own name is opened as part of the inner
    // path. With root /data/firmware-cache and relative m1/stable/v1.2, the anchor is /data and
    // the inner path is firmware-cache/m1/stable/v1.2.
    const beneath::Fd anchor = beneath::open_root(root.parent_path(), create);
    fs::path inside = root.filename();
    // The manifest functions pass an empty path; appending it would leave a trailing separator on
    // the folder name.
    if (!relative.empty()) inside /= relative;
    return beneath::open_dir(anchor.get(), inside, create);
}

// Groups the errors that callers treat as a refused path rather than an I/O failure: load answers
// "Not cached" and remove_version gives its own message.
bool is_link_refusal(int err) { return err == ELOOP || err == ENOTDIR || err == EACCES; }

// Writes the bytes to a fresh file in `dir` beside `target` (a unique name,
// created exclusively so no link is followed, owner-only), flushed to disk.
// Returns its name; on failure removes it and throws "<step>: <error>".
std::string write_temp_beside(int dir, const std::string& target, std::span<const std::uint8_t> bytes,
                              std::string_view step) {
    beneath::NewFile temp;
    try {
        // The temporary file shares the target's folder, so the later rename stays within one file
        // system and can replace the target in a single step.
        temp = beneath::create_unique(dir, target + ".tmp-");
    } catch (const std::system_error& e) {
        fail(std::string(step) + ": " + errno_text(e.code().value()));
    }
    const int fd = temp.fd.get();
    // The error number is passed by value, so it is captured before unlinkat can overwrite errno.
    auto give_up = [&](int err) {
        ::unlinkat(dir, temp.name.c_str(), 0);
        fail(std::string(step) + ": " + errno_text(err));
    };
    std::size_t written = 0;
    // A write may accept only part of the data: if 60000 of 100000 bytes go out, the next call
    // starts at offset 60000 with 40000 left. Empty input skips the loop and leaves an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            give_up(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushing comes before the rename, so the final name is not given to data that has yet to
    // reach the disk.
    if (::fsync(fd) != 0) give_up(errno);
    // release() gives up ownership first, so the destructor cannot close the same descriptor
    // number again. The result is checked because close can still report a failed write.
    if (::close(temp.fd.release()) != 0) give_up(errno);
    return temp.name;
}

void rename_into_place(int dir, const std::string& tmp, const std::string& target, std::string_view step) {
    if (::renameat(dir, tmp.c_str(), dir, target.c_str()) != 0) {
        // Saved at once, because the cleanup below may change errno before the message is built.
        const int err = errno;
        ::unlinkat(dir, tmp.c_str(), 0);
        fail(std::string(step) + ": " + errno_text(err));
    }
}

// This is a view without a copy, so the text must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::uint64_t system_epoch_secs() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which would turn into a huge number if
    // converted to unsigned.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

void ensure_safe(std::string_view name, std::string_view value) {
    if (value.empty()) fail("Empty " + std::string(name));
    if (value.size() > kMaxComponentLength) fail(std::string(name) + " too long: " + utf8::quoted(value));
    auto invalid = [&](std::string_view character) {
        fail("Invalid char " + utf8::quoted_char(character) + " in " + std::string(name) + " " + utf8::quoted(value));
    };
    for (std::size_t pos = 0; pos < value.size();) {
        // Steps by whole UTF-8 sequences so that the message quotes a complete character: a
        // two-byte é is reported once, as é. A length of 0 marks bytes that form no valid
        // sequence, shown as the replacement character.
        const std::size_t len = utf8::sequence_length(value, pos);
        if (len == 0) invalid("\uFFFD");
        if (len != 1 || !is_allowed_char(static_cast<unsigned char>(value[pos]))) invalid(value.substr(pos, len));
        pos += len;
    }
    // "." and ".." would name the current or the parent folder.
    if (value.find_first_not_of('.') == std::string_view::npos) invalid(".");
}

void check_components(std::string_view model, std::string_view channel, std::string_view version,
                      std::string_view kind) {
    ensure_safe("model", model);
    ensure_safe("channel", channel);
    ensure_safe("version", version);
    // The kind needs no character check, since it must equal one of the fixed names exactly, case
    // included.
    for (auto k : kKinds) {
        if (kind == k) return;
    }
    fail("Invalid kind " + utf8::quoted(kind) + ", expected firmware|bootloader|bundle");
}

fs::path cache_root(const AppHandle& app) {
    fs::path data;
    try {
        data = app.app_data_dir();
    } catch (const std::exception& e) {
        fail(std::string("app_data_dir: ") + e.what());
    }
    // An empty path would make the cache root relative, placing it in whatever the working
    // directory happens to be.
    if (data.empty()) fail("app_data_dir: no application data folder");
    return data / kCacheFolderName;
}

fs::path version_dir(const fs::path& root, std::string_view model, std::string_view channel, std::string_view version) {
    // Version 1.2 of model m1 on channel stable gives root/m1/stable/v1.2.
    return root / fs::path(std::string(model)) / fs::path(std::string(channel)) / ("v" + std::string(version));
}

fs::path entry_bin_path(const fs::path& root, std::string_view model, std::string_view channel,
                        std::string_view version, std::string_view kind) {
    return version_dir(root, model, channel, version) / (std::string(kind) + ".bin");
}

fs::path entry_meta_path(const fs::path& bin_path) {
    fs::path meta = bin_path;
    // Only the extension of the last component changes, so firmware.bin becomes firmware.json and
    // the dots in a folder such as v1.2 stay.
    meta.replace_extension("json");
    return meta;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // The buffer has room for the longest digest the library knows; length receives the size
    // actually written, 32 bytes for SHA-256.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        fail("sha256: digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first, so byte 0xA7 becomes "a7".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

// load applies this before comparing digests, so a malformed hash in a record means "not cached"
// instead of a mismatch that deletes the files.
bool is_sha256_text(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::string serialize_entry(const CachedEntry& entry) {
    // The ordered type keeps insertion order, so the order of these assignments is the key order
    // in the file.
    OrderedJson j;
    j["model"] = entry.model;
    j["channel"] = entry.channel;
    j["version"] = entry.version;
    j["kind"] = entry.kind;
    j["size"] = entry.size;
    j["sha256"] = entry.sha256;
    j["cached_at_epoch_secs"] = entry.cached_at_epoch_secs;
    return j.dump();
}

std::optional<CachedEntry> parse_entry(std::string_view text) {
    Json j;
    try {
        // The argument parser refuses repeated keys, which a plain parse would hide.
        j = parse_command_arguments("firmware metadata", text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto text_field = [&](const char* key, std::string& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    auto count_field = [&](const char* key, std::uint64_t& out) {
        auto it = j.find(key);
        // Negative and fractional numbers fail this test, so -5 or 1.5 makes the record invalid
        // instead of being converted.
        if (it == j.end() || !it->is_number_unsigned()) return false;
        out = it->get<std::uint64_t>();
        return true;
    };
    CachedEntry e;
    if (!text_field("model", e.model) || !text_field("channel", e.channel) || !text_field("version", e.version) ||
        !text_field("kind", e.kind) || !count_field("size", e.size) || !text_field("sha256", e.sha256) ||
        !count_field("cached_at_epoch_secs", e.cached_at_epoch_secs)) {
        return std::nullopt;
    }
    return e;
}

CachedEntry store_download(const fs::path& root, std::string_view model, std::string_view channel,
                           std::string_view version, std::string_view kind, std::span<const std::uint8_t> bytes,
                           std::optional<std::uint64_t> expected_size, std::string_view expected_sha256,
                           const EpochClock& clock) {
    check_components(model, channel, version, kind);
    // An absent size and a size of 0 both mean unknown, leaving the digest as the only check on
    // the content.
    if (expected_size && *expected_size != 0 && bytes.size() != *expected_size) {
        fail("Size mismatch: got " + std::to_string(bytes.size()) + ", expected " + std::to_string(*expected_size));
    }
    const std::string computed = sha256_hex(bytes);
    if (expected_sha256.empty()) fail("Missing expected SHA-256: firmware is only cached when its checksum is known");
    // The expected digest may use either case; the record keeps the computed lower-case form.
    if (!equals_ignore_ascii_case(computed, expected_sha256)) {
        fail("SHA-256 mismatch: got " + computed + ", expected " + std::string(expected_sha256));
    }

    CachedEntry entry{std::string(model),
                      std::string(channel),
                      std::string(version),
                      std::string(kind),
                      bytes.size(),
                      computed,
                      clock()};
    const std::string meta_text = serialize_entry(entry);
    const fs::path folder = version_dir(root, model, channel, version);
    beneath::Fd dir;
    try {
        // lexically_relative works on the text alone, without touching the disk, and turns the
        // full folder path back into model/channel/version form for the descriptor-based open.
        dir = open_in_cache(root, folder.lexically_relative(root), true);
    } catch (const std::system_error& e) {
        fail("mkdir " + folder.string() + ": " + errno_text(e.code().value()));
    }
    const std::string bin_name = std::string(kind) + ".bin";
    const std::string meta_name = std::string(kind) + ".json";

    // Both files are written and flushed before the mutex is taken, so a large image on a slow
    // disk does not hold up loads.
    const std::string bin_tmp = write_temp_beside(dir.get(), bin_name, bytes, "write bin");
    std::string meta_tmp;
    try {
        meta_tmp = write_temp_beside(dir.get(), meta_name, as_bytes(meta_text), "write meta");
    } catch (...) {
        ::unlinkat(dir.get(), bin_tmp.c_str(), 0);
        throw;
    }
    std::lock_guard lock(publish_mutex());
    try {
        // Between the two renames the new image sits beside the previous record. The lock hides
        // that moment from load, which would otherwise see a mismatch and delete the entry.
        rename_into_place(dir.get(), bin_tmp, bin_name, "rename bin");
    } catch (...) {
        ::unlinkat(dir.get(), meta_tmp.c_str(), 0);
        throw;
    }
    rename_into_place(dir.get(), meta_tmp, meta_name, "rename meta");
    return entry;
}

std::vector<std::uint8_t> load(const fs::path& root, std::string_view model, std::string_view channel,
                               std::string_view version, std::string_view kind) {
    const fs::path folder = version_dir(root, model, channel, version);
    const std::string bin = std::string(kind) + ".bin";
    const std::string meta = std::string(kind) + ".json";
    const std::string label = entry_label(model, channel, version, kind);

    // Held through reading, hashing and any deletion, so the files removed on a mismatch are the
    // same pair that was read.
    std::lock_guard lock(publish_mutex());
    beneath::Fd dir;
    try {
        dir = open_in_cache(root, folder.lexically_relative(root), false);
    } catch (const std::system_error& e) {
        if (e.code().value() == ENOENT || is_link_refusal(e.code().value())) fail("Not cached: " + label);
        fail("read: " + errno_text(e.code().value()));
    }
    int err = 0;
    auto content = read_text_at(dir.get(), bin, &err);
    if (!content) {
        if (err == ENOENT || err == ELOOP) fail("Not cached: " + label);
        fail("read: " + errno_text(err));
    }

    // Without an intact record there is no hash to check the bytes against, so
    // the artifact does not count as cached.
    auto meta_text = read_text_at(dir.get(), meta);
    // An unreadable record and an unparsable one both end up as nullopt and share the answer
    // below.
    std::optional<CachedEntry> entry = meta_text ? parse_entry(*meta_text) : std::nullopt;
    if (!entry || !is_sha256_text(entry->sha256)) fail("Not cached: " + label);

    std::vector<std::uint8_t> bytes(content->begin(), content->end());
    if (!equals_ignore_ascii_case(sha256_hex(bytes), entry->sha256)) {
        ::unlinkat(dir.get(), bin.c_str(), 0);
        ::unlinkat(dir.get(), meta.c_str(), 0);
        fail(
            "Cached firmware failed its integrity check (checksum mismatch) \u2014 the cache entry was removed, "
            "please re-download: " +
            label);
    }
    return bytes;
}

std::vector<CachedEntry> list(const fs::path& root) {
    std::vector<CachedEntry> out;
    // A root that does not exist yet also fails this test, so a cache never used lists as empty
    // rather than as an error.
    std::error_code ec;
    // A linked cache folder is never followed out of the data folder.
    if (fs::symlink_status(root, ec).type() != fs::file_type::directory) return out;

    // Folders only, never through a link, skipping what cannot be read.
    auto subfolders = [](const fs::path& dir) {
        std::vector<fs::path> dirs;
        std::error_code err;
        fs::directory_iterator it(dir, err);
        if (err) return dirs;
        for (const auto& e : it) {
            std::error_code type_err;
            // symlink_status examines the entry itself, so a link to a folder has the link type
            // and is skipped.
            if (e.symlink_status(type_err).type() == fs::file_type::directory && !type_err) dirs.push_back(e.path());
        }
        return dirs;
    };

    // The top level is opened apart from the helper because an unreadable root is reported, while
    // an unreadable folder further down is passed over.
    fs::directory_iterator top(root, ec);
    if (ec) fail("read root: " + ec.message());
    std::vector<fs::path> models;
    for (const auto& e : top) {
        std::error_code type_err;
        if (e.symlink_status(type_err).type() == fs::file_type::directory && !type_err) models.push_back(e.path());
    }
    for (const auto& model : models) {
        for (const auto& channel : subfolders(model)) {
            for (const auto& version : subfolders(channel)) {
                std::error_code err;
                fs::directory_iterator files(version, err);
                if (err) continue;
                for (const auto& f : files) {
                    const std::string name = utf8::lossy(f.path().filename().string());
                    // The length test protects the subtraction: for a four-character name, size()
                    // - 5 would wrap around. The manifest has the same ending but lies directly in
                    // the root, above the level scanned here.
                    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
                    auto text = read_text_file(f.path());
                    if (!text) continue;
                    if (auto entry = parse_entry(*text)) out.push_back(std::move(*entry));
                }
            }
        }
    }
    return out;
}

void remove_version(const fs::path& root, std::string_view model, std::string_view channel, std::string_view version) {
    // The names are checked before any path is built, because what follows deletes recursively and
    // a part such as ".." would point it at another folder.
    ensure_safe("model", model);
    ensure_safe("channel", channel);
    ensure_safe("version", version);
    std::lock_guard lock(publish_mutex());
    beneath::Fd channel_dir;
    try {
        // Opens the parent of the version folder, since removing an entry is done through the
        // folder that contains it.
        channel_dir = open_in_cache(root, fs::path(std::string(model)) / std::string(channel), false);
    } catch (const std::system_error& e) {
        const int err = e.code().value();
        if (err == ENOENT) return;
        if (is_link_refusal(err)) fail("remove_dir_all: refused to follow a link out of the firmware cache");
        fail("remove_dir_all: " + errno_text(err));
    }
    // The version folder goes with everything in it; links inside are
    // removed, never followed.
    try {
        beneath::remove_tree(channel_dir.get(), "v" + std::string(version));
    } catch (const std::system_error& e) {
        fail("remove_dir_all: " + errno_text(e.code().value()));
    }
}

std::optional<std::string> read_manifest(const fs::path& root) {
    beneath::Fd dir;
    try {
        dir = open_in_cache(root, {}, false);
    } catch (const std::system_error& e) {
        // A missing cache folder and a missing manifest file both mean that nothing is cached;
        // other errors are raised.
        if (e.code().value() == ENOENT) return std::nullopt;
        fail("read: " + errno_text(e.code().value()));
    }
    int err = 0;
    auto text = read_text_at(dir.get(), kManifestFileName, &err);
    if (!text && err == ENOENT) return std::nullopt;
    if (!text) fail("read: " + errno_text(err));
    return text;
}

void write_manifest(const fs::path& root, std::string_view text) {
    beneath::Fd dir;
    try {
        dir = open_in_cache(root, {}, true);
    } catch (const std::system_error& e) {
        fail("mkdir " + root.string() + ": " + errno_text(e.code().value()));
    }
    // Each writer gets its own temporary file, so concurrent writers do not mix their text and the
    // last rename decides the content. A reader opens either the old file or the new one, which is
    // why no lock is needed.
    const std::string tmp = write_temp_beside(dir.get(), kManifestFileName, as_bytes(text), "write tmp");
    rename_into_place(dir.get(), tmp, kManifestFileName, "rename");
}

}  // namespace zuno::firmware_cache
