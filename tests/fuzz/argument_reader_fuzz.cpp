// The command argument reader: the body parse (nesting bound, duplicate keys)
// and the typed reads of every kind a command asks for.
#include "base/command_error.h"
#include "shell/args.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Reads one key as optional and as required, in separate try blocks so that a refusal by the first
// does not skip the second. CommandError is an accepted answer; another exception escapes and is
// reported as a crash.
template <class T>
void read_as(const zuno::Args& args, std::string_view key) {
    try {
        (void)args.optional<T>(key);
    } catch (const zuno::CommandError&) {}
    try {
        (void)args.required<T>(key);
    } catch (const zuno::CommandError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    zuno::Json parsed;
    try {
        // A refused body is a normal outcome, and there is nothing left to read from it.
        parsed = zuno::parse_command_arguments("fuzz", body);
    } catch (const zuno::CommandError&) {
        return 0;
    }
    const zuno::Args args("fuzz", parsed);
    // The keys come from the parsed body itself, so the typed reads meet values that exist, mostly
    // of a kind other than the one asked for.
    for (const auto& [key, value] : parsed.items()) {
        (void)value;
        read_as<bool>(args, key);
        read_as<std::string>(args, key);
        read_as<double>(args, key);
        read_as<std::int32_t>(args, key);
        read_as<std::uint8_t>(args, key);
        read_as<std::uint64_t>(args, key);
        read_as<zuno::Args::Bytes>(args, key);
        read_as<std::vector<double>>(args, key);
        read_as<std::vector<std::uint32_t>>(args, key);
        read_as<std::vector<std::string>>(args, key);
        read_as<std::vector<bool>>(args, key);
    }
    return 0;
}
