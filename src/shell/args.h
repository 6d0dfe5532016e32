#pragma once

#include "base/command_error.h"
#include "shell/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuno {

// Parses a command's argument body: a JSON object whose keys are unique.
// Throws CommandError naming the command on malformed text, a non-object or a
// duplicate key (a duplicate would otherwise silently keep one of the values).
Json parse_command_arguments(std::string_view command, std::string_view body);

// Reads a command's named arguments (camel-case keys) from its JSON object.
//  - required<T>(key): a missing key (or null) gives the missing-key error;
//  - optional<T>(key): a missing key or null gives nullopt;
//  - a present value of the wrong type gives the invalid-argument error.
// Supported T: bool, std::string, integral types (range-checked), double,
// Json, Bytes (array of 0..255), and std::vector of the scalar types.
class Args {
public:
    using Bytes = std::vector<std::uint8_t>;

    Args(std::string command, const Json& object);

    template <class T>
    T required(std::string_view key) const;
    template <class T>
    std::optional<T> optional(std::string_view key) const;

    bool has(std::string_view key) const;
    const std::string& command() const { return command_; }
    const Json& object() const { return object_; }

    [[noreturn]] void fail_missing(std::string_view key) const;
    [[noreturn]] void fail_invalid(std::string_view key, const std::string& detail) const;

private:
    const Json* find(std::string_view key) const;

    std::string command_;
    const Json& object_;
};

// Decoding of one JSON value into T; throws std::invalid_argument with a
// description of the mismatch.
template <class T>
T decode_json_value(const Json& value);

template <class T>
T Args::required(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) fail_missing(key);
    try {
        return decode_json_value<T>(*v);
    } catch (const std::invalid_argument& e) {
        fail_invalid(key, e.what());
    }
}

template <class T>
std::optional<T> Args::optional(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    try {
        return decode_json_value<T>(*v);
    } catch (const std::invalid_argument& e) {
        fail_invalid(key, e.what());
    }
}

}  // namespace zuno
