// The save-path header decoder and the write-permission check that follows it.
// A decoded path never holds NUL or control characters, is valid UTF-8, and
// is only permitted inside the data folder (no grant is given here).
#include "base/command_error.h"
#include "base/path_argument.h"
#include "base/utf8.h"
#include "desktop/file_commands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    std::string path;
    try {
        path = zuno::decode_save_path_header({{zuno::kSavePathHeader, header}});
    } catch (const zuno::CommandError&) {
        return 0;
    }
    if (!zuno::is_clean_path_argument(path) || zuno::utf8::validate(path)) std::abort();
    const zuno::WritePlaces places{nullptr, "/nonexistent-zuno-fuzz/data"};
    if (zuno::may_write_path(zuno::WindowRef{"main", 1}, path, places)) {
        const auto rel = std::filesystem::path(path).lexically_normal().lexically_relative(places.data_dir);
        if (rel.empty() || *rel.begin() == "..") std::abort();
    }
    return 0;
}
