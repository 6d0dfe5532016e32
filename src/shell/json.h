#pragma once

#include <nlohmann/json.hpp>

namespace zuno {
using Json = nlohmann::json;
// Records whose keys keep a declared order use this one.
using OrderedJson = nlohmann::ordered_json;
}  // namespace zuno
