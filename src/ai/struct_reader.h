#pragma once

// Reading a command's argument record the way the page may send it: an object
// with camel-case keys (unknown keys ignored) or a list of the values in the
// record's field order. Failures read "missing field `prompt`", "invalid type:
// string \"x\", expected struct AiSendArgs" and the like.

#include "shell/json.h"

#include <optional>
#include <string>
#include <vector>

namespace zuno::ai {

// "invalid type: integer `5`, expected a string"
std::string invalid_type_text(const Json& value, const std::string& expected);

class StructReader {
public:
    // Throws std::invalid_argument when `value` is neither an object nor a
    // list, or a list longer than the field list.
    StructReader(std::string name, std::vector<std::string> fields, const Json& value);

    // The value of a field, or null when absent (a short list leaves the last fields absent).
    const Json& get(const std::string& field) const;
    const Json& required(const std::string& field) const;
    std::string required_string(const std::string& field) const;
    std::optional<std::string> optional_string(const std::string& field) const;
    std::optional<std::vector<std::string>> optional_strings(const std::string& field) const;

private:
    std::string name_;
    std::vector<std::string> fields_;
    const Json& value_;
};

}  // namespace zuno::ai
