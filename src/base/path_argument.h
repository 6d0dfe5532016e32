#pragma once

// Paths that arrive from a page or a peer. A NUL byte would end the string
// that the system opens early, after a check saw all of it; other control
// characters never belong in a file or device name. Both are refused before
// any other check.

#include "base/command_error.h"
#include "base/utf8.h"

#include <string>
#include <string_view>

namespace zuno {

// True when the path holds no NUL and no other control character (below 0x20, or 0x7F).
inline bool is_clean_path_argument(std::string_view path) {
    for (const unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Throws CommandError "Refused path "<path>": it contains a control character".
inline void require_clean_path_argument(std::string_view path) {
    if (!is_clean_path_argument(path)) {
        throw CommandError("Refused path " + utf8::quoted(path) + ": it contains a control character");
    }
}

}  // namespace zuno
