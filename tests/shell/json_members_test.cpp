/*
 * Checks a reader that splits a JSON object into its top-level keys and the text of their values,
 * and with_member, which sets one key in such an object. Keys are decoded, but values are only
 * checked and come back as written. Malformed input throws std::invalid_argument.
 */
#include "shell/json_members.h"

#include <gtest/gtest.h>

#include <string>

namespace zuno {
namespace {

TEST(JsonMembers, ValuesComeBackAsTheyWereWritten) {
    const std::string text = R"( { "event" : "a\"b" ,"payload":{"x": [1, 2.5e-3, -0, true, null], "s":"\u00e9\n"},
        "n": -12.75E+2, "ü":"ok" } )";
    const auto members = json_object_members(text);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].key, "event");
    EXPECT_EQ(members[0].value, R"("a\"b")");
    EXPECT_EQ(members[1].value, R"({"x": [1, 2.5e-3, -0, true, null], "s":"\u00e9\n"})");
    EXPECT_EQ(members[2].value, "-12.75E+2");
    EXPECT_EQ(members[3].key, "ü");
    EXPECT_EQ(find_member(members, "n"), "-12.75E+2");
    EXPECT_FALSE(find_member(members, "missing"));
    // Escaped keys are compared decoded.
    EXPECT_EQ(json_object_members(R"({"\u0065vent":1})")[0].key, "event");
    EXPECT_TRUE(json_object_members(" {} ").empty());
}

TEST(JsonMembers, AnythingThatIsNotOneWellFormedObjectIsRefused) {
    // Among the less obvious rows are a raw tab inside a string, a byte that UTF-8 never uses and
    // a UTF-8 sequence cut short.
    const std::string bad[] = {
        "",
        "[1]",
        R"({"a":1} x)",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({"a":01})",
        R"({"a":1.})",
        R"({"a":.5})",
        R"({"a":+1})",
        R"({"a":tru})",
        R"({"a":"x)",
        "{\"a\":\"tab\there\"}",
        R"({"a":"\x"})",
        R"({"a":"\u12G4"})",
        "{\"a\":\"\xff\"}",
        "{\"a\":\"\xc3\"}",
        R"({"a":[1,2})",
        R"({"a":{"b":1]})",
        R"({"a":1,"a":2})",
        R"({a:1})",
        R"({"a":1);alert(1)//"})",
    };
    for (const auto& text : bad) EXPECT_THROW(json_object_members(text), std::invalid_argument) << text;
}

TEST(JsonMembers, NestingIsBoundedBeforeAnyRecursionGoesDeep) {
    auto nested = [](std::size_t levels) {
        // The object is the first level, so the lists add one less: 3 levels give {"p":[[]]}.
        // levels must be at least 1, as 0 would wrap around.
        return "{\"p\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_NO_THROW(json_object_members(nested(kMaxJsonDepth)));
    EXPECT_THROW(json_object_members(nested(kMaxJsonDepth + 1)), std::invalid_argument);
    EXPECT_THROW(json_object_members(nested(100000)), std::invalid_argument);
}

TEST(JsonMembers, WithMemberReplacesOrAppendsTheKey) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A key already present is removed and the new one is added at the end, while the same key in
    // a nested object stays. Text that is no object comes back unchanged.
    const Case cases[] = {
        {"{}", R"({"sender":"w"})"},
        {R"( {"a": [1, 2]} )", R"({"a":[1, 2],"sender":"w"})"},
        {R"({"sender":"forged","b":{"sender":"inner"}})", R"({"b":{"sender":"inner"},"sender":"w"})"},
        {"[1]", "[1]"},
        {"null", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_member(c.in, "sender", R"("w")"), c.out) << c.in;
}

}  // namespace
}  // namespace zuno
