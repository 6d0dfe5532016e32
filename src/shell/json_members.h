#pragma once

// Reading a JSON object's top-level members without building them: each value
// stays the text it was written as, so the host can pass a payload it only
// forwards (a page-to-page event) on as it came, without parsing and writing
// it again. The whole text is still checked against the JSON grammar, UTF-8
// and the nesting limit, so what is forwarded is always a well-formed value.

#include "shell/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuno {

struct JsonMember {
    std::string key;         // decoded
    std::string_view value;  // the value's text, without surrounding blanks
};

// The members of the object `text`, in the order written. Throws
// std::invalid_argument naming the fault when `text` is not one well-formed
// JSON object, nests deeper than max_depth or repeats a key.
std::vector<JsonMember> json_object_members(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The value of `key` among members, if present.
std::optional<std::string_view> find_member(const std::vector<JsonMember>& members, std::string_view key);

// An object text with the member `key` set to the JSON text `value_json`:
// any member of that name is dropped and the new one goes last. Any other
// value text comes back unchanged. `object_text` must be well-formed.
std::string with_member(std::string_view object_text, std::string_view key, std::string_view value_json);

}  // namespace zuno
