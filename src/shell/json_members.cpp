/*
 * Splits a JSON object into decoded keys and raw value slices, and rebuilds an object text with
 * one member replaced. A scanner walks the text once with a single position that its checking
 * methods advance; the first fault throws with that position. Values are checked but not built, so
 * each result is a view into the caller's text, which must outlive the member list. Replacing a
 * member scans the object first, then joins the kept slices into a new string.
 */
#include "shell/json_members.h"

#include "base/utf8.h"

#include <stdexcept>
#include <unordered_set>

namespace zuno {

namespace {

// One pass over the text that checks it and finds where each value ends.
class Scanner {
public:
    Scanner(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

    // Accepts one object with optional blanks around it; an empty object gives an empty list.
    std::vector<JsonMember> object_members() {
        skip_blanks();
        if (peek() != '{') fail("expected an object");
        std::vector<JsonMember> members;
        std::unordered_set<std::string> seen;
        ++pos_;
        skip_blanks();
        if (peek() == '}') {
            ++pos_;
        } else {
            for (;;) {
                skip_blanks();
                JsonMember member;
                member.key = key();
                if (!seen.insert(member.key).second) fail("repeated key " + member.key);
                skip_blanks();
                expect(':');
                skip_blanks();
                // Blanks are already skipped here and `value` stops right behind the value, so the
                // slice carries none at either end.
                const std::size_t start = pos_;
                // The outer object is level 1, so a container found here is level 2: with
                // max_depth 1, `{"a":[]}` is refused.
                value(2);
                member.value = text_.substr(start, pos_ - start);
                members.push_back(std::move(member));
                skip_blanks();
                if (peek() == ',') {
                    // After a comma the loop demands another key, so a trailing comma as in
                    // `{"a":1,}` fails at the closing brace.
                    ++pos_;
                    continue;
                }
                expect('}');
                break;
            }
        }
        skip_blanks();
        if (pos_ != text_.size()) fail("text after the object");
        return members;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument("invalid JSON at byte " + std::to_string(pos_) + ": " + what);
    }
    // The end of the text reads as a NUL, which no grammar rule accepts, so callers can test the
    // next character without a bounds check of their own.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++pos_;
    }
    void skip_blanks() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // `depth` counts the arrays and objects open around (and including) this value's own.
    void value(std::size_t depth) {
        switch (peek()) {
            case '{':
            case '[':
                container(depth);
                return;
            case '"':
                string();
                return;
            case 't':
                literal("true");
                return;
            case 'f':
                literal("false");
                return;
            case 'n':
                literal("null");
                return;
            default:
                number();
        }
    }

    void container(std::size_t depth) {
        // Checked before going further in, which bounds the recursion between `value` and
        // `container` by max_depth_.
        if (depth > max_depth_) fail(json_too_deep_message(max_depth_));
        // The closer is picked from the opener, so `[1}` fails at the brace.
        const char close = peek() == '{' ? '}' : ']';
        const bool object = close == '}';
        ++pos_;
        skip_blanks();
        if (peek() == close) {
            ++pos_;
            return;
        }
        for (;;) {
            skip_blanks();
            if (object) {
                string();
                skip_blanks();
                expect(':');
                skip_blanks();
            }
            value(depth + 1);
            skip_blanks();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            expect(close);
            return;
        }
    }

    // What follows the word is left to the caller: in `truex` the literal passes, and the `x` then
    // fails where a comma or closer is due.
    void literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) fail("unknown literal");
        pos_ += word.size();
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }
    void digits() {
        if (!digit(peek())) fail("expected a digit");
        while (digit(peek())) ++pos_;
    }
    void number() {
        if (peek() == '-') ++pos_;
        // A leading zero ends the integer part. In `01` the number stops after the 0, and the
        // caller rejects the 1.
        if (peek() == '0') {
            ++pos_;
        } else {
            digits();
        }
        if (peek() == '.') {
            ++pos_;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            digits();
        }
    }

    static bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // Checks one string; true when it holds an escape.
    bool string() {
        // Every pass of the loop below either moves past a whole character or escape, returns at
        // the closing quote, or throws.
        expect('"');
        bool escaped = false;
        for (;;) {
            if (pos_ >= text_.size()) fail("unterminated string");
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return escaped;
            }
            if (c < 0x20) fail("control character in a string");
            if (c == '\\') {
                escaped = true;
                // A backslash at the very end gives a NUL here and so fails as a bad escape.
                const char e = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
                if (e == 'u') {
                    // Offsets 2 to 5 are the four hex digits behind the backslash and the `u`, six
                    // bytes in all.
                    for (std::size_t i = 2; i < 6; ++i) {
                        if (pos_ + i >= text_.size() || !hex(text_[pos_ + i])) fail("bad \\u escape");
                    }
                    pos_ += 6;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                           e == 't') {
                    pos_ += 2;
                } else {
                    fail("bad escape");
                }
            } else if (c < 0x80) {
                ++pos_;
            } else {
                // The whole sequence is stepped over at once; a length of zero is taken as
                // invalid.
                const std::size_t length = utf8::sequence_length(text_, pos_);
                if (length == 0) fail("invalid UTF-8");
                pos_ += length;
            }
        }
    }

    std::string key() {
        const std::size_t start = pos_;
        const bool escaped = string();
        const std::string_view token = text_.substr(start, pos_ - start);
        if (!escaped) return std::string(token.substr(1, token.size() - 2));
        try {
            return Json::parse(token).get<std::string>();
        } catch (const std::exception&) {
            pos_ = start;
            fail("bad key");
        }
    }

    std::string_view text_;
    std::size_t max_depth_;
    std::size_t pos_ = 0;
};

}  // namespace

std::vector<JsonMember> json_object_members(std::string_view text, std::size_t max_depth) {
    return Scanner(text, max_depth).object_members();
}

// A linear search returning the first match. The view still points into the text that was scanned.
std::optional<std::string_view> find_member(const std::vector<JsonMember>& members, std::string_view key) {
    for (const auto& m : members) {
        if (m.key == key) return m.value;
    }
    return std::nullopt;
}

// Setting `a` to 3 in `{"a":1,"b":2}` gives `{"b":2,"a":3}`. Kept values are copied as written,
// while keys are escaped anew because the list holds them decoded. `value_json` goes in unchecked,
// so it must itself be valid JSON.
std::string with_member(std::string_view object_text, std::string_view key, std::string_view value_json) {
    const auto first = object_text.find_first_not_of(" \t\r\n");
    // Decides by the first non-blank character, so an array, a scalar or blank text is returned
    // before the scanner could throw on it.
    if (first == std::string_view::npos || object_text[first] != '{') return std::string(object_text);
    const auto members = json_object_members(object_text);
    std::string out;
    out.reserve(object_text.size() + key.size() + value_json.size() + 8);
    out += '{';
    for (const auto& m : members) {
        if (m.key == key) continue;
        out += Json(m.key).dump();
        out += ':';
        out += m.value;
        // Each kept member can end in a comma because the new member always follows.
        out += ',';
    }
    out += Json(std::string(key)).dump();
    out += ':';
    out += value_json;
    out += '}';
    return out;
}

}  // namespace zuno
