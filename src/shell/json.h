#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace zuno {
using Json = nlohmann::json;
// Records whose keys keep a declared order use this one.
using OrderedJson = nlohmann::ordered_json;

// An optional record field: the value, or null.
template <class T>
OrderedJson optional_json(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}
}  // namespace zuno
