#include "firmware/cache.h"

#include "base/utf8.h"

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
    static std::mutex m;
    return m;
}

[[noreturn]] void fail(std::string message) { throw CommandError(message); }

std::string errno_text(int err) { return std::strerror(err); }

bool is_allowed_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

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

std::optional<std::string> read_text_file(const fs::path& path, int* err = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (err) *err = errno;
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        if (err) *err = errno ? errno : EIO;
        return std::nullopt;
    }
    return buffer.str();
}

// Writes the bytes to a fresh file beside `target` (a unique name, created
// exclusively so no link is followed, owner-only), flushed to disk. Returns
// its path; on failure removes it and throws "<step>: <error>".
fs::path write_temp_beside(const fs::path& target, std::span<const std::uint8_t> bytes, std::string_view step) {
    std::string pattern = target.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) fail(std::string(step) + ": " + errno_text(errno));
    const fs::path tmp = pattern;
    auto give_up = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        fail(std::string(step) + ": " + errno_text(err));
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            give_up(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) give_up(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(std::string(step) + ": " + errno_text(err));
    }
    return tmp;
}

void rename_into_place(const fs::path& tmp, const fs::path& target, std::string_view step) {
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(std::string(step) + ": " + errno_text(err));
    }
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::uint64_t system_epoch_secs() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

void ensure_safe(std::string_view name, std::string_view value) {
    if (value.empty()) fail("Empty " + std::string(name));
    if (value.size() > kMaxComponentLength) fail(std::string(name) + " too long: " + utf8::quoted(value));
    auto invalid = [&](std::string_view character) {
        fail("Invalid char " + utf8::quoted_char(character) + " in " + std::string(name) + " " + utf8::quoted(value));
    };
    for (std::size_t pos = 0; pos < value.size();) {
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
    if (data.empty()) fail("app_data_dir: no application data folder");
    return data / kCacheFolderName;
}

fs::path version_dir(const fs::path& root, std::string_view model, std::string_view channel, std::string_view version) {
    return root / fs::path(std::string(model)) / fs::path(std::string(channel)) / ("v" + std::string(version));
}

fs::path entry_bin_path(const fs::path& root, std::string_view model, std::string_view channel,
                        std::string_view version, std::string_view kind) {
    return version_dir(root, model, channel, version) / (std::string(kind) + ".bin");
}

fs::path entry_meta_path(const fs::path& bin_path) {
    fs::path meta = bin_path;
    meta.replace_extension("json");
    return meta;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        fail("sha256: digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

bool is_sha256_text(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::string serialize_entry(const CachedEntry& entry) {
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

CachedEntry store_download(const fs::path& bin_path, std::string_view model, std::string_view channel,
                           std::string_view version, std::string_view kind, std::span<const std::uint8_t> bytes,
                           std::optional<std::uint64_t> expected_size, std::string_view expected_sha256,
                           const EpochClock& clock) {
    if (expected_size && *expected_size != 0 && bytes.size() != *expected_size) {
        fail("Size mismatch: got " + std::to_string(bytes.size()) + ", expected " + std::to_string(*expected_size));
    }
    const std::string computed = sha256_hex(bytes);
    if (expected_sha256.empty()) fail("Missing expected SHA-256: firmware is only cached when its checksum is known");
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
    const fs::path meta_path = entry_meta_path(bin_path);

    const fs::path bin_tmp = write_temp_beside(bin_path, bytes, "write bin");
    fs::path meta_tmp;
    try {
        meta_tmp = write_temp_beside(meta_path, as_bytes(meta_text), "write meta");
    } catch (...) {
        ::unlink(bin_tmp.c_str());
        throw;
    }
    std::lock_guard lock(publish_mutex());
    try {
        rename_into_place(bin_tmp, bin_path, "rename bin");
    } catch (...) {
        ::unlink(meta_tmp.c_str());
        throw;
    }
    rename_into_place(meta_tmp, meta_path, "rename meta");
    return entry;
}

std::vector<std::uint8_t> load(const fs::path& root, std::string_view model, std::string_view channel,
                               std::string_view version, std::string_view kind) {
    const fs::path bin = entry_bin_path(root, model, channel, version, kind);
    const fs::path meta = entry_meta_path(bin);
    const std::string label = entry_label(model, channel, version, kind);

    std::lock_guard lock(publish_mutex());
    std::error_code ec;
    if (!fs::exists(bin, ec)) fail("Not cached: " + label);
    int err = 0;
    auto content = read_text_file(bin, &err);
    if (!content) fail("read: " + errno_text(err));

    // Without an intact record there is no hash to check the bytes against, so
    // the artifact does not count as cached.
    auto meta_text = read_text_file(meta);
    std::optional<CachedEntry> entry = meta_text ? parse_entry(*meta_text) : std::nullopt;
    if (!entry || !is_sha256_text(entry->sha256)) fail("Not cached: " + label);

    std::vector<std::uint8_t> bytes(content->begin(), content->end());
    if (!equals_ignore_ascii_case(sha256_hex(bytes), entry->sha256)) {
        fs::remove(bin, ec);
        fs::remove(meta, ec);
        fail(
            "Cached firmware failed its integrity check (checksum mismatch) \u2014 the cache entry was removed, "
            "please re-download: " +
            label);
    }
    return bytes;
}

std::vector<CachedEntry> list(const fs::path& root) {
    std::vector<CachedEntry> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;

    // Folders only, never through a link, skipping what cannot be read.
    auto subfolders = [](const fs::path& dir) {
        std::vector<fs::path> dirs;
        std::error_code err;
        fs::directory_iterator it(dir, err);
        if (err) return dirs;
        for (const auto& e : it) {
            std::error_code type_err;
            if (e.symlink_status(type_err).type() == fs::file_type::directory && !type_err) dirs.push_back(e.path());
        }
        return dirs;
    };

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
    const fs::path dir = version_dir(root, model, channel, version);
    std::lock_guard lock(publish_mutex());
    std::error_code ec;
    const auto status = fs::symlink_status(dir, ec);
    if (ec || status.type() == fs::file_type::not_found) return;
    fs::remove_all(dir, ec);
    if (ec) fail("remove_dir_all: " + ec.message());
}

std::optional<std::string> read_manifest(const fs::path& root) {
    const fs::path file = root / kManifestFileName;
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    int err = 0;
    auto text = read_text_file(file, &err);
    if (!text) fail("read: " + errno_text(err));
    return text;
}

void write_manifest(const fs::path& root, std::string_view text) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) fail("mkdir " + root.string() + ": " + ec.message());
    const fs::path file = root / kManifestFileName;
    const fs::path tmp = write_temp_beside(file, as_bytes(text), "write tmp");
    rename_into_place(tmp, file, "rename");
}

}  // namespace zuno::firmware_cache
