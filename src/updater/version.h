#pragma once

// Semantic versions (major.minor.patch, an optional pre-release after "-",
// optional build metadata after "+"), compared by precedence: the build
// metadata plays no part, a pre-release ranks below its release.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::updater {

struct Version {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers

    // Nothing when the text is not a semantic version (a leading "v" is accepted).
    static std::optional<Version> parse(std::string_view text);
    std::string text() const;
};

std::strong_ordering compare(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
inline bool operator>(const Version& a, const Version& b) { return compare(a, b) > 0; }
inline bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }

}  // namespace zuno::updater
