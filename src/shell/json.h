#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zuno {
using Json = nlohmann::json;
// Records whose keys keep a declared order use this one.
using OrderedJson = nlohmann::ordered_json;

// An optional record field: the value, or null.
template <class T>
OrderedJson optional_json(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// How deeply arrays and objects may nest in JSON that comes from outside
// (MCP messages, command bodies, files the host reads). Copying, comparing and
// writing a value recurse once per level, so deeper input could exhaust a
// thread's stack; it is refused before it is parsed.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when no array or object in the text nests deeper than max_depth. Reads
// the text once without recursion; malformed text is left to the parser.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// "JSON nests deeper than 256 levels"
std::string json_too_deep_message(std::size_t max_depth = kMaxJsonDepth);

}  // namespace zuno
