/*
 * Turns a command's JSON argument text into typed C++ values and words the errors for bad input.
 * The text is first parsed into one object, refusing repeated keys; an Args then looks keys up in
 * that object and passes each value to the decode_json_value specialization for the requested
 * type. The decoders know neither key nor command, so they throw std::invalid_argument, which
 * Args::required and Args::optional turn into a CommandError through fail_invalid.
 */
#include "shell/args.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>

namespace zuno {

namespace {

std::string type_of(const Json& v) {
    if (v.is_number_integer()) return "an integer";
    if (v.is_number_float()) return "a number";
    if (v.is_string()) return "a string";
    if (v.is_boolean()) return "a boolean";
    if (v.is_array()) return "a list";
    if (v.is_object()) return "an object";
    return "null";
}

// Supplies only the detail part of the final message, such as "expected a string, found an
// integer"; the key and command are added by Args.
[[noreturn]] void mismatch(const char* expected, const Json& v) {
    throw std::invalid_argument(std::string("expected ") + expected + ", found " + type_of(v));
}

template <class I>
I decode_integer(const Json& v) {
    if (!v.is_number_integer()) {
        // An integral float (2.0) is still refused: the caller sent the wrong type.
        mismatch("an integer", v);
    }
    // The parser stores non-negative integers as unsigned. Values above the int64_t maximum fit
    // only that form, so it is read and compared as uint64_t.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            throw std::invalid_argument("integer " + std::to_string(u) + " is out of range");
        }
        return static_cast<I>(u);
    }
    const auto s = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<I>) {
        if (s < 0) throw std::invalid_argument("integer " + std::to_string(s) + " is out of range");
        if (static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            throw std::invalid_argument("integer " + std::to_string(s) + " is out of range");
        }
    } else {
        if (s < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            s > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
            throw std::invalid_argument("integer " + std::to_string(s) + " is out of range");
        }
    }
    return static_cast<I>(s);
}

// All or nothing: the first bad element ends the decoding. Null elements are not skipped, so a
// null in a list of integers is a mismatch.
template <class E>
std::vector<E> decode_list(const Json& v) {
    if (!v.is_array()) mismatch("a list", v);
    std::vector<E> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        try {
            out.push_back(decode_json_value<E>(v[i]));
        } catch (const std::invalid_argument& e) {
            // Adds the zero-based position: [1, 300] read as bytes gives "item 1: integer 300 is
            // out of range".
            throw std::invalid_argument("item " + std::to_string(i) + ": " + e.what());
        }
    }
    return out;
}

}  // namespace

template <>
bool decode_json_value<bool>(const Json& v) {
    if (!v.is_boolean()) mismatch("a boolean", v);
    return v.get<bool>();
}
template <>
std::string decode_json_value<std::string>(const Json& v) {
    if (!v.is_string()) mismatch("a string", v);
    return v.get<std::string>();
}
// Integers are accepted too, so 3 reads as 3.0; beyond 2^53 the conversion may round.
template <>
double decode_json_value<double>(const Json& v) {
    if (!v.is_number()) mismatch("a number", v);
    return v.get<double>();
}
// Passes any value through, so a list of Json keeps its null elements.
template <>
Json decode_json_value<Json>(const Json& v) {
    return v;
}
template <>
std::int64_t decode_json_value<std::int64_t>(const Json& v) {
    return decode_integer<std::int64_t>(v);
}
template <>
std::int32_t decode_json_value<std::int32_t>(const Json& v) {
    return decode_integer<std::int32_t>(v);
}
template <>
std::uint64_t decode_json_value<std::uint64_t>(const Json& v) {
    return decode_integer<std::uint64_t>(v);
}
template <>
std::uint32_t decode_json_value<std::uint32_t>(const Json& v) {
    return decode_integer<std::uint32_t>(v);
}
template <>
std::uint16_t decode_json_value<std::uint16_t>(const Json& v) {
    return decode_integer<std::uint16_t>(v);
}
template <>
std::uint8_t decode_json_value<std::uint8_t>(const Json& v) {
    return decode_integer<std::uint8_t>(v);
}
template <>
Args::Bytes decode_json_value<Args::Bytes>(const Json& v) {
    return decode_list<std::uint8_t>(v);
}
template <>
std::vector<double> decode_json_value<std::vector<double>>(const Json& v) {
    return decode_list<double>(v);
}
template <>
std::vector<std::int64_t> decode_json_value<std::vector<std::int64_t>>(const Json& v) {
    return decode_list<std::int64_t>(v);
}
template <>
std::vector<std::uint32_t> decode_json_value<std::vector<std::uint32_t>>(const Json& v) {
    return decode_list<std::uint32_t>(v);
}
template <>
std::vector<std::int32_t> decode_json_value<std::vector<std::int32_t>>(const Json& v) {
    return decode_list<std::int32_t>(v);
}
template <>
std::vector<std::uint64_t> decode_json_value<std::vector<std::uint64_t>>(const Json& v) {
    return decode_list<std::uint64_t>(v);
}
template <>
std::vector<bool> decode_json_value<std::vector<bool>>(const Json& v) {
    return decode_list<bool>(v);
}
template <>
std::vector<std::string> decode_json_value<std::vector<std::string>>(const Json& v) {
    return decode_list<std::string>(v);
}
template <>
std::vector<Json> decode_json_value<std::vector<Json>>(const Json& v) {
    return decode_list<Json>(v);
}

// Only a reference to the object is kept, so the object must outlive this reader; the command name
// is owned.
Args::Args(std::string command, const Json& object) : command_(std::move(command)), object_(object) {}

// The pointer refers into the caller's object. Arguments that are not an object hold no keys, so a
// required key is then reported as missing.
const Json* Args::find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

// A key holding null counts as present here, whereas required and optional treat it as absent.
bool Args::has(std::string_view key) const { return find(key) != nullptr; }

void Args::fail_missing(std::string_view key) const {
    throw CommandError("command " + command_ + " is missing the required key " + std::string(key));
}

void Args::fail_invalid(std::string_view key, const std::string& detail) const {
    throw CommandError("invalid argument " + std::string(key) + " for command " + command_ + ": " + detail);
}

Json parse_command_arguments(std::string_view command, std::string_view body) {
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
    // Checked before parsing, so text nested too deeply never reaches the parser.
    if (!json_depth_within(body)) {
        throw CommandError("invalid arguments for command " + std::string(command) + ": " + json_too_deep_message());
    }
    // One set of seen keys per open object, so a repeated key is caught at any depth.
    std::vector<std::unordered_set<std::string>> seen;
    std::string duplicate;
    auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        (void)depth;
        switch (event) {
            case Json::parse_event_t::object_start:
                seen.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                if (!seen.empty()) seen.pop_back();
                break;
            case Json::parse_event_t::key:
                // The innermost set belongs to the object being read: {"a":{"b":1},"b":2} passes,
                // while {"a":1,"a":2} records "a". Only the first repeat is kept for the message.
                if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default:
                break;
        }
        // True keeps the parsed element; false would drop it from the result.
        return true;
    };
    Json parsed;
    try {
        parsed = Json::parse(body.begin(), body.end(), callback);
    } catch (const Json::exception& e) {
        // A syntax error, or a number too large for a double ("1e999").
        throw CommandError("invalid arguments for command " + std::string(command) + ": " + e.what());
    }
    // Reported after the parse, so malformed text gives the syntax error even if a key was
    // repeated before it.
    if (!duplicate.empty()) {
        throw CommandError("invalid arguments for command " + std::string(command) + ": duplicate key " + duplicate);
    }
    // A body of null means no arguments, just like a blank one.
    if (parsed.is_null()) return Json::object();
    if (!parsed.is_object()) {
        throw CommandError("invalid arguments for command " + std::string(command) + ": expected an object");
    }
    return parsed;
}

}  // namespace zuno
