#pragma once

// Text forms of link traffic for the debug log. Secrets never reach the log:
// the payload (and checksum) of a QZ frame that carries the Bluetooth PIN
// (command code 228 in the GET, SET and notification classes) or of a
// reliable-transfer fragment (class 2, code 210, which may wrap such a frame),
// and the hexadecimal digest after "Password?" of the Quella text protocol,
// are shown as "**" (hex) or "*" (text). A mask keeps its state between the
// chunks of one direction of one link (received and sent alike), so a frame
// split over two reads or writes is still masked. Every sync pair starts a
// possible frame, inside another frame's payload too, and each possible frame
// is followed by its structure (header, then exactly the payload and checksum
// its length announces): a sync pair in noise or in a payload never hides the
// real frame that follows; at worst a few more bytes are masked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zuno {

class TrafficMask {
public:
    // One flag per byte of `chunk`: true where the byte is secret.
    std::vector<bool> scan(const std::vector<std::uint8_t>& chunk);

private:
    void step(std::uint8_t byte, bool& secret);

    // A possible QZ frame, from a sync pair on.
    struct Frame {
        int header_pos = 0;  // 0..5 while reading the header hi, lo, dlc, node, seq, seq; -1 after
        std::uint8_t header[6] = {};
        std::size_t body_left = 0;  // payload and checksum bytes still to come
        bool secret = false;
    };
    bool after_sync_byte_ = false;
    std::vector<Frame> frames_;
    // Quella password digest tracking.
    std::size_t password_match_ = 0;
    std::size_t digest_left_ = 0;
};

// Bytes in hexadecimal, two digits each, separated by blanks; masked bytes as "**".
std::string hex_text(const std::vector<std::uint8_t>& bytes, const std::vector<bool>& mask = {});

// True when every byte is printable ASCII (0x20..0x7E), a line feed or a carriage return.
bool is_log_text(const std::vector<std::uint8_t>& bytes);

// The bytes as text with LF and CR written as \n and \r (and, when `quote` is
// set, quote and backslash escaped and the whole in quotes); masked bytes as "*".
std::string escaped_text(const std::vector<std::uint8_t>& bytes, const std::vector<bool>& mask, bool quote);

// A time limit as the messages print it: whole seconds as "3s", else "500ms".
std::string duration_text(std::chrono::milliseconds limit);
// A time limit in seconds without unit: "12", or "0.25" for a fraction.
std::string seconds_text(std::chrono::milliseconds limit);

}  // namespace zuno
