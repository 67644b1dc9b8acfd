/*
 * Checks that strict parsing keeps number kinds apart and refuses repeated keys, malformed text
 * and too deep nesting, and that the compact writers give predictable text. Parsed results are
 * tested with ASSERT before they are dereferenced, which ends the test on a failed parse.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(StrictJson, KeepsIntegerKindsApart) {
    auto v = parse_strict_json(R"({"a":1,"b":-1,"c":1.0,"d":1e2,"e":18446744073709551615})");
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE((*v)["a"].is_number_unsigned());
    // is_number_integer also holds for unsigned numbers, so the next check is what shows that -1
    // is stored as signed.
    EXPECT_TRUE((*v)["b"].is_number_integer());
    EXPECT_FALSE((*v)["b"].is_number_unsigned());
    EXPECT_TRUE((*v)["c"].is_number_float());
    EXPECT_TRUE((*v)["d"].is_number_float());
    EXPECT_EQ((*v)["e"].get<std::uint64_t>(), UINT64_MAX);
}

TEST(StrictJson, RefusesBadInput) {
    struct Case {
        const char* text;
        JsonParseError::Kind kind;
    };
    // In the second case "a" appears at several levels, but only the innermost object repeats it.
    // The last text holds a byte that is not valid UTF-8.
    const Case cases[] = {
        {R"({"a":1,"a":2})", JsonParseError::Kind::DuplicateKey},
        {R"({"x":{"a":1,"b":{"a":2,"a":3}}})", JsonParseError::Kind::DuplicateKey},
        {R"({"a":1,)", JsonParseError::Kind::Syntax},
        {"", JsonParseError::Kind::Syntax},
        {"{} {}", JsonParseError::Kind::Syntax},
        {"[1,]", JsonParseError::Kind::Syntax},
        {"\"\xff\"", JsonParseError::Kind::Syntax},
    };
    for (const auto& c : cases) {
        auto v = parse_strict_json(c.text);
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().kind, c.kind) << c.text;
    }
}

TEST(StrictJson, SameKeyInSiblingObjectsIsFine) {
    auto v = parse_strict_json(R"([{"a":1},{"a":2}])");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((*v)[1]["a"], 2);
}

TEST(StrictJson, LimitsDepth) {
    // The brackets balance, so depth alone is the reason for refusal: 300 levels exceed the
    // default limit but fit within 400.
    std::string deep(300, '[');
    deep += std::string(300, ']');
    auto v = parse_strict_json(deep);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().kind, JsonParseError::Kind::TooDeep);
    EXPECT_TRUE(parse_strict_json(deep, 400).has_value());
}

TEST(StrictJson, CompactDumpSortsKeys) {
    auto v = parse_strict_json(R"({"b": 1, "a": [true, null]})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(dump_compact(*v), R"({"a":[true,null],"b":1})");
}

TEST(ByteArrayText, WritesWhatTheTreeWouldAfterWhatIsThere) {
    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    // The short list sits where the digit count changes, and the empty one has no separators.
    const std::vector<std::vector<std::uint8_t>> cases = {{}, {0}, {9, 10, 99, 100, 255}, all};
    for (const auto& bytes : cases) {
        std::string out = "head:";
        append_byte_array(out, bytes);
        EXPECT_EQ(out, "head:" + dump_compact(Json(bytes)));
    }
}

}  // namespace
}  // namespace quillora
