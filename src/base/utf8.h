#pragma once

// UTF-8 checks for texts that arrive as bytes (request headers, tool output,
// device paths, file names).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zuno::utf8 {

// Where a byte string stops being valid UTF-8.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    // Length of the invalid sequence; none when the text ends inside a sequence.
    std::optional<std::size_t> error_len;
    // "invalid utf-8 sequence of 1 bytes from index 0" or
    // "incomplete utf-8 byte sequence from index 3".
    std::string message() const;
};

// Nothing when bytes are valid UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
std::optional<Utf8Error> validate(std::string_view bytes);

// The text with every invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// Decodes a byte stream that arrives in pieces: each piece comes out as text
// with invalid sequences replaced by U+FFFD, except that a sequence cut off at
// the end of a piece is held back and completed by the next one, so a
// character split between two reads arrives whole.
class StreamDecoder {
public:
    std::string feed(std::string_view piece);
    // The held-back bytes of a stream that ended inside a sequence (as U+FFFD).
    std::string finish();

private:
    std::string pending_;
};

// Length of the valid UTF-8 sequence at bytes[i], or 0 when there is none.
std::size_t sequence_length(std::string_view bytes, std::size_t i);

// A text in double quotes with quotes, backslashes and control characters
// escaped (\", \\, \n, \r, \t, \0, \u{7f}); other characters as they are.
std::string quoted(std::string_view text);
// One character (a whole UTF-8 sequence) in single quotes, escaped likewise.
std::string quoted_char(std::string_view character);

}  // namespace zuno::utf8
