/*
 * Marks the secret bytes of a traffic stream and renders bytes and time limits as text.
 * TrafficMask::scan feeds a chunk byte by byte to step, which runs two independent trackers, one
 * for the password digest and one for possible binary frames; a byte is secret if either says so.
 * Their state stays in the object, so chunks must be scanned once each and in stream order. The
 * resulting flags go to hex_text or escaped_text together with the same bytes.
 */
#include "links/connection/connection_traffic_log.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace zuno {

namespace {

constexpr std::uint8_t kSync0 = 0xAA;
constexpr std::uint8_t kSync1 = 0x55;
constexpr std::uint8_t kPinCode = 228;      // GET/SET BlePIN and their answers
constexpr std::uint8_t kReliableClass = 2;  // reliable-transfer fragments wrap whole frames
constexpr std::uint8_t kReliableCode = 210;
constexpr std::uint8_t kMinDlc = 5;  // DLC = payload length + 5
constexpr std::size_t kCrcBytes = 2;
constexpr std::string_view kPasswordMark = "Password?";
constexpr std::size_t kMaxDigestChars = 64;
constexpr std::size_t kMaxFrames = 32;  // possible frames followed at once

// Code 228 is secret in classes 0, 1 and 2, code 210 in class 2 alone.
bool secret_command(std::uint8_t cmd_class, std::uint8_t code) {
    return (code == kPinCode && cmd_class <= 2) || (cmd_class == kReliableClass && code == kReliableCode);
}

}  // namespace

void TrafficMask::step(std::uint8_t byte, bool& secret) {
    // Quella "checkPassword?<digest>" / "setPassword?<digest>".
    if (digest_left_ > 0 && std::isxdigit(byte)) {
        secret = true;
        --digest_left_;
    } else {
        digest_left_ = 0;
    }
    if (byte == static_cast<std::uint8_t>(kPasswordMark[password_match_])) {
        if (++password_match_ == kPasswordMark.size()) {
            password_match_ = 0;
            digest_left_ = kMaxDigestChars;
        }
    } else {
        // On a mismatch the byte may itself begin the mark: in "PPassword?" the second P restarts
        // the match at 1. No longer fallback is needed, as P occurs only at the start of the mark.
        password_match_ = byte == static_cast<std::uint8_t>(kPasswordMark[0]) ? 1 : 0;
    }

    // QZ frames, each possible one followed by its structure.
    for (auto& f : frames_) {
        if (f.header_pos >= 0) {
            f.header[f.header_pos++] = byte;
            if (f.header_pos == 6) {
                f.header_pos = -1;
                const std::uint8_t dlc = f.header[2];
                // A DLC of 8 means 3 payload bytes plus 2 checksum bytes, so 5 are still to come.
                // A DLC below 5 cannot be a real length; the frame gets no body and is dropped
                // below, which also avoids a wrapped subtraction.
                f.body_left = dlc >= kMinDlc ? (dlc - kMinDlc) + kCrcBytes : 0;
                f.secret = secret_command(f.header[0], f.header[1]);
            }
        } else if (f.body_left > 0) {
            // Possible frames may overlap, so one secret frame is enough to mask the byte, and a
            // plain one never clears the flag.
            secret = secret || f.secret;
            --f.body_left;
        }
    }
    std::erase_if(frames_, [](const Frame& f) { return f.header_pos < 0 && f.body_left == 0; });
    if (after_sync_byte_ && byte == kSync1) {
        // Noise full of sync pairs: the oldest possible frames that carry no secret give way.
        if (frames_.size() >= kMaxFrames) {
            // A frame whose header is not complete yet still counts as plain here. If all are
            // secret, the oldest one goes.
            auto plain = std::find_if(frames_.begin(), frames_.end(), [](const Frame& f) { return !f.secret; });
            frames_.erase(plain == frames_.end() ? frames_.begin() : plain);
        }
        // Added after the loop above, so the sync byte itself is not taken as the first header
        // byte.
        frames_.emplace_back();
        after_sync_byte_ = false;
        return;
    }
    // In AA AA 55 the second AA arms the pair again, so the frame is still found.
    after_sync_byte_ = byte == kSync0;
}

std::vector<bool> TrafficMask::scan(const std::vector<std::uint8_t>& chunk) {
    std::vector<bool> mask(chunk.size(), false);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        bool secret = false;
        step(chunk[i], secret);
        mask[i] = secret;
    }
    return mask;
}

std::string hex_text(const std::vector<std::uint8_t>& bytes, const std::vector<bool>& mask) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(' ');
        // A mask shorter than the data, such as the empty default, leaves the remaining bytes
        // unmasked.
        if (i < mask.size() && mask[i]) {
            out += "**";
        } else {
            out.push_back(kDigits[bytes[i] >> 4]);
            out.push_back(kDigits[bytes[i] & 0x0F]);
        }
    }
    return out;
}

// Empty input counts as text, while a single tab is enough to send a write to the hex form.
bool is_log_text(const std::vector<std::uint8_t>& bytes) {
    for (auto b : bytes) {
        if (!((b >= 0x20 && b <= 0x7E) || b == '\n' || b == '\r')) return false;
    }
    return true;
}

std::string escaped_text(const std::vector<std::uint8_t>& bytes, const std::vector<bool>& mask, bool quote) {
    std::string out;
    if (quote) out.push_back('"');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (i < mask.size() && mask[i]) {
            out.push_back('*');
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (quote && (c == '"' || c == '\\')) {
            out.push_back('\\');
            out.push_back(c);
        } else {
            out.push_back(c);
        }
    }
    if (quote) out.push_back('"');
    return out;
}

std::string duration_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    // 3000 gives "3s", 1500 gives "1500ms", and zero is kept out of the seconds form to give
    // "0ms".
    if (ms != 0 && ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    return std::to_string(ms) + "ms";
}

std::string seconds_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        // Adding 1000 keeps the leading zeros: for 12050 the rest 50 becomes "1050", then "050",
        // then "05", giving "12.05". The rest is not zero here, so the trimming stops at a digit.
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

}  // namespace zuno
