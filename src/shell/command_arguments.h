#pragma once

#include "shell/json.h"

#include <string_view>

namespace zuno {

// Throws std::logic_error when a declaration's argument shapes ("key:type"
// separated by blanks, see CommandDecl) name a type the checker does not know
// or an item without a key, so a typo fails at registration, not at a call.
void check_argument_shapes(std::string_view command, std::string_view shapes);

// Checks a call's JSON arguments against its command's shapes, so no body runs
// with a missing or ill-typed argument. Throws CommandError with the argument
// reader's missing-key or invalid-argument text.
void check_command_arguments(std::string_view command, std::string_view shapes, const Json& args);

}  // namespace zuno
