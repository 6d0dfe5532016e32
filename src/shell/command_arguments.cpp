/*
 * Checks a call's JSON arguments against a compact text declaration. Both entry points walk the
 * same "key:type" items through for_each_shape: check_argument_shapes tests the declaration
 * itself, and check_command_arguments reads each declared key through an Args, so errors carry
 * that reader's wording. Keys that are not declared are ignored.
 */
#include "shell/command_arguments.h"

#include "shell/args.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuno {

namespace {

// Each name here needs a branch in check_command_arguments; a name without one would pass
// registration and its argument would then go unchecked.
constexpr std::array<std::string_view, 12> kTypes = {"string", "integer",  "number",  "boolean",  "bytes",   "object",
                                                     "list",   "integers", "numbers", "booleans", "channel", "any"};

// The views point into the shapes text, which must outlive the item. A trailing "?" on the type
// sets nullable and is not part of type.
struct Shape {
    std::string_view key;
    std::string_view type;
    bool nullable = false;
};

// Calls `fn` with each "key:type" item of the shapes text.
template <class Fn>
void for_each_shape(std::string_view rest, Fn fn) {
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        // "id:integer note:string?" yields id/integer, then note/string with nullable set. Without
        // a blank left, find gives npos and substr takes the whole remainder.
        std::string_view item = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (item.empty()) continue;
        const auto colon = item.find(':');
        Shape shape;
        shape.key = item.substr(0, colon);
        shape.type = colon == std::string_view::npos ? std::string_view() : item.substr(colon + 1);
        shape.nullable = !shape.type.empty() && shape.type.back() == '?';
        if (shape.nullable) shape.type.remove_suffix(1);
        fn(shape);
    }
}

}  // namespace

void check_argument_shapes(std::string_view command, std::string_view shapes) {
    for_each_shape(shapes, [command](const Shape& shape) {
        bool known = false;
        for (auto type : kTypes) known = known || type == shape.type;
        if (shape.key.empty() || !known) {
            throw std::logic_error("command " + std::string(command) + " declares an unknown argument shape: " +
                                   std::string(shape.key) + ":" + std::string(shape.type));
        }
    });
}

void check_command_arguments(std::string_view command, std::string_view shapes, const Json& args) {
    Args reader{std::string(command), args};
    for_each_shape(shapes, [&](const Shape& shape) {
        const std::string key(shape.key);
        const std::string_view type = shape.type;
        const bool nullable = shape.nullable;
        // A required "any" must be present but may be null, hence has() and not required(), which
        // refuses null.
        if (type == "any") {
            if (!nullable && !reader.has(key)) reader.fail_missing(key);
            return;
        }
        // The tag only carries the type to decode. The decoded value is discarded; the read is
        // done for the error it throws.
        auto read = [&](auto tag) {
            using T = decltype(tag);
            if (nullable)
                (void)reader.optional<T>(key);
            else
                (void)reader.required<T>(key);
        };
        if (type == "string")
            read(std::string());
        else if (type == "integer")
            read(std::int64_t());
        else if (type == "number")
            read(double());
        else if (type == "boolean")
            read(bool());
        else if (type == "bytes")
            read(Args::Bytes());
        else if (type == "integers")
            read(std::vector<std::int64_t>());
        else if (type == "numbers")
            read(std::vector<double>());
        else if (type == "booleans")
            read(std::vector<bool>());
        else if (type == "list")
            read(std::vector<Json>());
        else if (type == "object" || type == "channel") {
            // The reader settles presence and null first; decoding as Json accepts any kind, so
            // the kind is tested below.
            const auto v = nullable ? reader.optional<Json>(key) : std::optional<Json>(reader.required<Json>(key));
            if (v && !v->is_null()) {
                if (type == "object" && !v->is_object()) reader.fail_invalid(key, "expected an object");
                // Only the kind is tested here; Channel::from_argument parses the text of a string
                // reference.
                if (type == "channel" && !v->is_string() && !v->is_number_unsigned()) {
                    reader.fail_invalid(key, "expected a channel reference");
                }
            }
        }
    });
}

}  // namespace zuno
