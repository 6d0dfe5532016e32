// The UTF-8 helpers: validation, lossy repair, sequence lengths and quoting
// agree with each other on any bytes.
#include "base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace utf8 = zuno::utf8;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto error = utf8::validate(bytes);
    const std::string repaired = utf8::lossy(bytes);
    if (utf8::validate(repaired)) std::abort();     // the repair is always valid
    if (!error && repaired != bytes) std::abort();  // valid text is kept as it is
    if (error && error->valid_up_to > size) std::abort();
    // Walking by sequence lengths reaches the first error exactly.
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t len = utf8::sequence_length(bytes, pos);
        if (len == 0) break;
        if (pos + len > size) std::abort();
        pos += len;
    }
    if ((pos == size) != !error) std::abort();
    if (error && pos != error->valid_up_to) std::abort();
    const std::string quoted = utf8::quoted(repaired);
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"' || utf8::validate(quoted)) std::abort();
    if (!error && size > 0) (void)utf8::quoted_char(bytes.substr(0, utf8::sequence_length(bytes, 0)));
    return 0;
}
