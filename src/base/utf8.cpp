/*
 * Checks, repairs and escapes UTF-8 text. The strict checking sits in scan, which judges one
 * sequence at a given index; validate stops at its first misfit, while lossy writes U+FFFD and
 * goes on. StreamDecoder builds on both: it keeps an unfinished tail in pending_ between calls and
 * passes the rest to lossy, so finish must follow the last feed or that tail is lost.
 */
#include "base/utf8.h"

#include <fmt/format.h>

namespace zuno::utf8 {

namespace {

struct Scan {
    std::size_t length = 0;   // bytes of a valid sequence (0: invalid or incomplete)
    std::size_t matched = 0;  // bytes that fit a sequence before the first misfit
    bool incomplete = false;  // the text ended inside a sequence that fit so far
};

// Requires i to be inside bytes, since the lead byte is read unchecked. The lead sets the length
// and, for some leads, a narrower range for the second byte; later bytes need only be 0x80 to
// 0xBF.
Scan scan(std::string_view bytes, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) return {1, 1, false};
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        // E0 80 80 would be an overlong form, ED A0 80 a surrogate, F0 80 80 80 overlong again and
        // F4 90 80 80 above U+10FFFF, so these four leads narrow the second byte.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= bytes.size()) return {0, k, true};
        const unsigned char c = at(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) return {0, k, false};
    }
    return {need, need, false};
}

void escape_into(std::string& out, std::string_view text, char quote) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += quote;
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

std::string Utf8Error::message() const {
    if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::size_t sequence_length(std::string_view bytes, std::size_t i) {
    return i < bytes.size() ? scan(bytes, i).length : 0;
}

std::optional<Utf8Error> validate(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        Scan s = scan(bytes, i);
        if (s.length == 0) {
            Utf8Error e;
            e.valid_up_to = i;
            // For "a" followed by FF this gives index 1 and length 1; for "a" followed by E2 82 it
            // gives index 1 and no length, as more bytes could still complete it.
            if (!s.incomplete) e.error_len = s.matched;
            return e;
        }
        i += s.length;
    }
    return std::nullopt;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        Scan s = scan(bytes, i);
        if (s.length > 0) {
            out.append(bytes.substr(i, s.length));
            i += s.length;
        } else {
            out += "\xEF\xBF\xBD";
            // Both cases advance by at least one byte, so the loop ends; E2 82 41 becomes one
            // U+FFFD and then "A".
            i += s.incomplete ? bytes.size() - i : s.matched;
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    escape_into(out, text, '"');
    out += '"';
    return out;
}

std::string quoted_char(std::string_view character) {
    std::string out = "'";
    escape_into(out, character, '\'');
    out += '\'';
    return out;
}

std::string StreamDecoder::feed(std::string_view piece) {
    pending_.append(piece);
    // Hold back a tail that is the start of a sequence still missing bytes.
    std::size_t keep = 0;
    const std::size_t n = pending_.size();
    // Three bytes back are enough, because a four-byte sequence that is still incomplete has at
    // most three. After E2 82 the loop passes 82, finds E2 and keeps 2 bytes; when AC arrives the
    // whole sequence is decoded.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const std::size_t i = n - back;
        const unsigned char c = static_cast<unsigned char>(pending_[i]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        if (c >= 0xC2) {
            const Scan s = scan(pending_, i);
            if (s.incomplete) keep = back;
        }
        break;
    }
    std::string out = lossy(std::string_view(pending_).substr(0, n - keep));
    pending_.erase(0, n - keep);
    return out;
}

std::string StreamDecoder::finish() {
    std::string out = lossy(pending_);
    pending_.clear();
    return out;
}

}  // namespace zuno::utf8
