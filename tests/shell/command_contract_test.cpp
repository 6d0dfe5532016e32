// The front end's typed command module against the host's catalogue: every
// command the host registers is in the module with the same mode and argument
// shapes, and the module calls nothing the host does not answer.
#include "shell/command_catalogue.h"
#include "support/composition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace zuno {
namespace {

// Both values are kept exactly as spelled in the TypeScript source and compared as text, so even a
// difference in spacing within args counts as a mismatch.
struct ModuleCommand {
    std::string mode;
    std::string args;
};

// Commands are looked up by name, so their order in the module is free. Events stay in a vector
// because their order is compared too.
struct TypedModule {
    std::map<std::string, ModuleCommand> commands;
    std::vector<std::string> events;
};

// A file that cannot be opened gives an empty text, which shows up later as a command table that
// is too small.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text between `open` and the first `close` after it.
std::string section(const std::string& text, const std::string& open, const std::string& close) {
    const auto start = text.find(open);
    if (start == std::string::npos) return {};
    // The search starts behind the opening text. For "a[b]c" with "[" and "]", start is 1 and end
    // is 3, so one character, "b", is returned. Without a closing text the rest is returned.
    const auto end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end == std::string::npos ? std::string::npos : end - start - open.size());
}

TypedModule read_typed_module() {
    const std::string text = read_text(std::string(ZUNO_SOURCE_DIR) + "/frontend/src/platform/hostCommands.ts");
    TypedModule module;
    const std::string commands = section(text, "export const HOST_COMMANDS = {", "} as const;");
    // Matches a row only if it has mode and then args in single quotes and nothing else; line
    // breaks between them are fine. A row written differently is skipped and later reported as
    // missing from the module.
    static const std::regex row(R"((\w+):\s*\{\s*mode:\s*'(\w+)',\s*args:\s*'([^']*)',?\s*\},?)");
    for (std::sregex_iterator it(commands.begin(), commands.end(), row), end; it != end; ++it) {
        module.commands[(*it)[1]] = {(*it)[2], (*it)[3]};
    }
    const std::string events = section(text, "export const HOST_EVENTS = [", "] as const;");
    static const std::regex event(R"('([^']+)')");
    for (std::sregex_iterator it(events.begin(), events.end(), event), end; it != end; ++it) {
        module.events.push_back((*it)[1]);
    }
    return module;
}

TEST(CommandContract, TheTypedModuleMatchesTheHostCatalogue) {
    const TypedModule module = read_typed_module();
    // Stops early when the file or its table was not found, so that a parsing problem is not
    // reported as a missing command.
    ASSERT_GT(module.commands.size(), 50u) << "the typed module's command table was not found or not read";
    const Json catalogue = catalogue_json(testing::all_commands());
    std::set<std::string> registered;
    for (const auto& c : catalogue.at("commands")) {
        const auto name = c.at("name").get<std::string>();
        registered.insert(name);
        auto it = module.commands.find(name);
        // This has to be a fatal check, since the next lines dereference the iterator.
        ASSERT_NE(it, module.commands.end()) << name << " is registered on the host but missing from hostCommands.ts";
        EXPECT_EQ(it->second.mode, c.at("mode").get<std::string>()) << name;
        EXPECT_EQ(it->second.args, c.at("args").get<std::string>()) << name;
    }
    // The reverse direction: the loop above cannot notice a command that exists in the module
    // alone.
    for (const auto& [name, _] : module.commands) {
        EXPECT_TRUE(registered.count(name)) << name << " is in hostCommands.ts but no area registers a body for it";
    }
    std::vector<std::string> host_events;
    for (const auto& e : catalogue.at("events")) host_events.push_back(e.get<std::string>());
    // Compared as whole lists, so a missing, repeated or reordered event fails.
    EXPECT_EQ(module.events, host_events);
}

}  // namespace
}  // namespace zuno
