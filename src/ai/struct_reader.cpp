/*
 * Reads a record's fields from JSON given either as an object or as an array in declared order.
 * The constructor settles the overall shape, get finds a field in both forms, and the typed
 * readers build on get. Wrong input throws std::invalid_argument with a text that names the
 * problem.
 */
#include "ai/struct_reader.h"

#include <algorithm>
#include <stdexcept>

namespace zuno::ai {

namespace {

// One lasting null, so that get can return a reference for a field that is not there.
const Json& null_json() {
    static const Json null;
    return null;
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            // Invalid UTF-8 is replaced, so that building an error text does not itself throw.
            return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

}  // namespace

std::string invalid_type_text(const Json& value, const std::string& expected) {
    return "invalid type: " + describe(value) + ", expected " + expected;
}

StructReader::StructReader(std::string name, std::vector<std::string> fields, const Json& value)
    : name_(std::move(name)), fields_(std::move(fields)), value_(value) {
    if (!value_.is_object() && !value_.is_array()) {
        throw std::invalid_argument(invalid_type_text(value_, "struct " + name_));
    }
    // A shorter list is allowed, its missing tail reading as null; six values for five fields are
    // refused.
    if (value_.is_array() && value_.size() > fields_.size()) {
        throw std::invalid_argument("invalid length " + std::to_string(value_.size()) + ", expected struct " + name_ +
                                    " with " + std::to_string(fields_.size()) + " elements");
    }
}

// Keys of an object that are not declared fields are simply never asked for, and cause no error.
const Json& StructReader::get(const std::string& field) const {
    if (value_.is_object()) {
        auto it = value_.find(field);
        return it == value_.end() ? null_json() : *it;
    }
    // With five fields and three values, the fourth field has position 3 and reads as null. An
    // undeclared name gets position 5, which the constructor's length check keeps past the end.
    const auto pos = std::find(fields_.begin(), fields_.end(), field) - fields_.begin();
    return static_cast<std::size_t>(pos) < value_.size() ? value_[static_cast<std::size_t>(pos)] : null_json();
}

const Json& StructReader::required(const std::string& field) const {
    const Json& v = get(field);
    // An explicit null counts as missing; an empty string does not.
    if (v.is_null()) throw std::invalid_argument("missing field `" + field + "`");
    return v;
}

std::string StructReader::required_string(const std::string& field) const {
    const Json& v = required(field);
    if (!v.is_string()) throw std::invalid_argument(invalid_type_text(v, "a string"));
    return v.get<std::string>();
}

// Absent and null both give none, but a value of another type still throws.
std::optional<std::string> StructReader::optional_string(const std::string& field) const {
    const Json& v = get(field);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw std::invalid_argument(invalid_type_text(v, "a string"));
    return v.get<std::string>();
}

// An empty array gives an empty list, not none. A single item that is not a string fails the whole
// field.
std::optional<std::vector<std::string>> StructReader::optional_strings(const std::string& field) const {
    const Json& v = get(field);
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) throw std::invalid_argument(invalid_type_text(v, "a sequence"));
    std::vector<std::string> out;
    for (const auto& item : v) {
        if (!item.is_string()) throw std::invalid_argument(invalid_type_text(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace zuno::ai
