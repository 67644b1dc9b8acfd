/*
 * Checks which strings are accepted as identifiers and how a list of parts is hashed to hex. The
 * cases sit on both sides of each boundary: length in bytes, dot names, separators, control
 * characters and malformed UTF-8.
 */
#include "storage/identifiers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillora::storage {
namespace {

TEST(IdentifierRule, LengthDotsAndCharacters) {
    const std::string three_byte = "\xE4\xB8\xAD";  // U+4E2D
    std::string eighty, eighty_one;
    // Eighty characters of 3 bytes make exactly 240 bytes; one more makes 243. The limit therefore
    // counts bytes, not characters.
    for (int i = 0; i < 80; ++i) eighty += three_byte;
    eighty_one = eighty + three_byte;
    struct Case {
        std::string text;
        bool valid;
    };
    // The case with an embedded zero passes its length of 3, since a plain literal would end at
    // the zero and test only "a".
    const Case cases[] = {
        {std::string(240, 'a'), true},
        {std::string(241, 'a'), false},
        {eighty, true},
        {eighty_one, false},
        {"", false},
        {".", false},
        {"..", false},
        {"...", true},
        {".hidden", true},
        {"a/b", false},
        {"a\\b", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
        {"a\x7F", false},
        {"a\xC2\x85", false},       // U+0085, a C1 control
        {"a\xC2\xA0", true},        // U+00A0 is not a control
        {"supabase:0b5c8e2a-1f", true},
        {"with space", true},
        {"emoji \xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false},        // overlong "/"
        {"\xED\xA0\x80", false},    // a lone surrogate
        {"\xFF", false},
        {"cut \xE4\xB8", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_identifier(c.text), c.valid) << c.text;
}

TEST(HashParts, LengthPrefixedSha256) {
    EXPECT_EQ(hash_parts_hex({"abc"}), "ce91dc5eec0139adf091900d225971d6ad246a845bad791b5693a9d0d55dd391");
    // Both lists join to "abc"; the length put before each part keeps their hashes apart.
    EXPECT_NE(hash_parts_hex({"ab", "c"}), hash_parts_hex({"a", "bc"}));
    EXPECT_NE(hash_parts_hex({"ab", "c"}), hash_parts_hex({"abc"}));
    EXPECT_NE(hash_parts_hex({"Guest"}), hash_parts_hex({"guest"}));
    // Even an empty list gives a full digest, 32 bytes as 64 hex digits.
    EXPECT_EQ(hash_parts_hex({}).size(), 64u);
}

}  // namespace
}  // namespace quillora::storage
