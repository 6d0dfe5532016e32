#pragma once

#include <stdexcept>
#include <string>

namespace zuno {

// A command failure whose message crosses to the front end unchanged, as a
// plain string. Command bodies throw it; the registry turns it into the
// call's rejection text.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zuno
