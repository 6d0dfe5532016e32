#pragma once

// Text forms of link traffic for the debug log. Secrets never reach the log:
// the payload (and checksum) of a QZ frame that carries the Bluetooth PIN
// (command code 228 in the GET, SET and notification classes) or of a
// reliable-transfer fragment (class 2, code 210, which may wrap such a frame),
// and the hexadecimal digest after "Password?" of the Quella text protocol,
// are shown as "**" (hex) or "*" (text). A mask keeps its state between the
// chunks of one direction of one link, so a frame split over two reads is
// still masked. Frames are followed by their structure (header, then exactly
// the payload and checksum that its length announces), so bytes inside a
// payload that look like a frame start never lose track of the next frame.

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

    // QZ frame tracking: bytes of the header seen after a sync pair.
    bool after_sync_byte_ = false;
    int header_pos_ = -1;  // -1: not in a header; 0..5: header bytes hi, lo, dlc, node, seq, seq
    std::uint8_t header_[6] = {};
    std::size_t body_left_ = 0;  // payload and checksum bytes of the current frame still to come
    bool body_secret_ = false;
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
