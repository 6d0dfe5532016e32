/*
 * Parses semantic versions and orders them. Version::parse cuts the text from the outside in,
 * first the build part, then the pre-release, then the three numbers, and refuses whatever does
 * not fit by returning nothing. compare relies on the form parse guarantees, notably that numeric
 * identifiers are short enough to convert.
 */
#include "updater/version.h"

#include <algorithm>
#include <cctype>

namespace zuno::updater {

namespace {

// The lambda takes unsigned char because isdigit is undefined for negative values, which a plain
// char may hold.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// Eighteen digits always fit into 64 bits, so the loop cannot overflow. "0" is accepted, "01" is
// not.
std::optional<unsigned long long> number(std::string_view s) {
    // No leading zeros, and no overflow.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18) return std::nullopt;
    unsigned long long v = 0;
    for (char c : s) v = v * 10 + static_cast<unsigned long long>(c - '0');
    return v;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2" and the callers can refuse it. The parts
// are views into s and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) return parts;
        start = pos + 1;
    }
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
    // The build part goes first because it may contain a hyphen itself: in "1.0.0+a-b" the search
    // below would otherwise find a pre-release. It is checked but not stored.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.')) {
            if (!identifier_chars(id)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    std::string_view pre;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    Version v;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (auto id : split(pre, '.')) {
            // An identifier made of digits must also pass number, so "rc.01" is refused while
            // "rc.0a" is fine. This also keeps std::stoull in compare from throwing on parsed
            // versions.
            if (!identifier_chars(id) || (all_digits(id) && !number(id))) return std::nullopt;
            v.pre_release.emplace_back(id);
        }
    }
    return v;
}

// The leading v and the build part are gone: "v1.2.0-rc.1+5" comes back as "1.2.0-rc.1".
std::string Version::text() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) s += (i == 0 ? "-" : ".") + pre_release[i];
    return s;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release ranks above any of its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    // The first differing identifier decides. Two numbers compare by value, so rc.2 ranks below
    // rc.10, where a text comparison would reverse them.
    const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = a.pre_release[i];
        const auto& y = b.pre_release[i];
        const bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            if (auto c = std::stoull(x) <=> std::stoull(y); c != 0) return c;
        } else if (xn != yn) {
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers rank lower
        } else if (auto c = x.compare(y) <=> 0; c != 0) {
            return c;
        }
    }
    // With the shared identifiers equal, the longer list ranks higher: 1.0.0-rc comes before
    // 1.0.0-rc.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace zuno::updater
