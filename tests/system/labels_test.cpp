/*
 * Runs one table of label texts through sanitize_tray_label, with "DEFAULT" as the fallback for
 * texts that have nothing visible left.
 */
#include <gtest/gtest.h>

#include <string>

#include "system/tray.hpp"

namespace quillora::system {
namespace {

// Here n counts units, not bytes: 80 of the four-byte emoji make 320 bytes, which shows that the
// limit of 80 is on characters.
std::string repeat(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

TEST(SanitizeTrayLabel, TableOfCases) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
    // Some texts are split into adjacent literals because a hex escape takes every hex digit after
    // it: "\x7Fb" would read the b as part of the escape.
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain text stays", "Open", "Open"},
        {"empty gives the default", "", "DEFAULT"},
        {"blanks only give the default", "   ", "DEFAULT"},
        {"unicode white space only gives the default", "\xE3\x80\x80\xC2\xA0 ", "DEFAULT"},
        {"control characters only give the default", "\t\n\x1F", "DEFAULT"},
        {"tab before and line feed after are removed", "\tQuit\n", "Quit"},
        {"C1 controls and DEL are removed", "a\x7F" "b\xC2\x80" "c\xC2\x9F" "d", "abcd"},
        {"U+00A0 is not a control character", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"blanks around a word stay", " Quit ", " Quit "},
        {"200 characters keep the first 80", repeat("x", 200), repeat("x", 80)},
        {"80 emoji all stay", repeat(emoji, 80), repeat(emoji, 80)},
        {"the 81st emoji is dropped", repeat(emoji, 81), repeat(emoji, 80)},
        {"removed characters do not count", repeat("\x01", 10) + repeat("y", 85), repeat("y", 80)},
        {"invalid UTF-8 bytes are dropped", "ok\xFF\xFE!", "ok!"},
        {"a NUL inside is removed", std::string("a\0b", 3), "ab"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the name says which row failed.
    for (const Case& c : cases) EXPECT_EQ(sanitize_tray_label(c.text, "DEFAULT"), c.expected) << c.name;
}

}  // namespace
}  // namespace quillora::system
