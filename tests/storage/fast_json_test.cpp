// The fast reader of the workspace file against nlohmann's strict reader:
// whatever the fast one proves, the strict one must answer the same, and it
// may only step aside (leaving the answer to the strict one) where the table says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "storage/fast_json.hpp"

namespace {
using namespace quillora;
using namespace quillora::storage;

// One kept parser for the whole test, as the storage state keeps one.
JsonScratch& scratch() {
    // Sharing one instance also means that anything left over from one text meets the next, where
    // it would show up as a wrong tree.
    static JsonScratch kept;
    return kept;
}

// Equal values with equal kinds: nlohmann's == takes 2 and 2.0 and 2u as one.
bool same(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        // The walk below tests only ia against its end, so equal sizes must be settled first. Both
        // objects iterate in key order, which lets members be compared pairwise.
        if (a.size() != b.size()) return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !same(*ia, *ib)) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i])) return false;
        }
        return true;
    }
    // Comparing the written text tells -0.0 from 0.0, which == takes as equal.
    if (a.is_number_float()) return a.dump() == b.dump();
    return a == b;
}

// Checks one text both ways; `may_defer` allows the fast reader to decline a
// text the strict reader accepts.
void expect_agreement(const std::string& text, bool may_defer = false) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 200)));
    // Both answers are optional. The strict one is empty when the text does not parse, and
    // otherwise says whether it is a version two document. An empty fast answer means either a bad
    // text or one it declined, so without may_defer the strict reader must have rejected the text
    // as well.
    const auto strict = strict_version_two(text);
    const auto fast = fast_version_two(text);
    if (fast) {
        EXPECT_EQ(strict, fast);
    } else if (!may_defer) {
        EXPECT_EQ(strict, std::nullopt);
    }
    // The canonical text from one parse is what the strict tree of the same
    // value, one level down in a call's arguments, is written as.
    const auto canonical = fast_canonical_version_two(text);
    // The limit is one lower than for strict_tree below, so a document nested right up to the full
    // limit can parse there and still fail here; the canonical writer must then refuse it too.
    const auto value_tree = parse_strict_json(text, kDefaultJsonDepth - 1);
    // is_number_integer shuts out 2.0, which == 2 alone would let through. The contains check
    // comes first because the lookup by name needs the member to exist.
    const bool value_is_two = value_tree && value_tree->is_object() && value_tree->contains("version") &&
                              (*value_tree)["version"].is_number_integer() && (*value_tree)["version"] == 2;
    if (canonical) {
        // Must be an ASSERT, since the next line dereferences value_tree. It leaves only this
        // helper, so the caller's loop carries on unless it checks for failures itself.
        ASSERT_TRUE(value_is_two);
        // Indent -1 gives compact text, false keeps characters beyond ASCII unescaped, and the
        // strict handler throws on invalid UTF-8 instead of replacing it.
        EXPECT_EQ(*canonical, value_tree->dump(-1, ' ', false, Json::error_handler_t::strict));
    } else if (!may_defer) {
        EXPECT_FALSE(value_is_two);
    }
    const auto strict_tree = parse_strict_json(text);
    const auto fast_tree = fast_parse(text, scratch());
    // The yes-or-no check and the tree parser must accept exactly the same texts.
    EXPECT_EQ(strict_tree.has_value(), strict.has_value());
    if (fast_tree) {
        ASSERT_TRUE(strict_tree.has_value());
        EXPECT_TRUE(same(*fast_tree, *strict_tree)) << fast_tree->dump() << " vs " << strict_tree->dump();
    } else if (!may_defer) {
        EXPECT_FALSE(strict_tree.has_value());
    }
}

// nest(2, "[", "0", "]") gives [[0]]. An empty close leaves the brackets open, which makes a
// truncated document.
std::string nest(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) out += open;
    out += inner;
    for (std::size_t i = 0; i < depth; ++i) out += close;
    return out;
}

TEST(FastWorkspaceJson, AgreesWithTheStrictReaderOnTrickyDocuments) {
    // Together with the document's own object these arrays make exactly kDefaultJsonDepth levels
    // of containers; the row after the one that uses them has one more.
    const std::string limit_arrays = nest(kDefaultJsonDepth - 1, "[", "0", "]");
    const std::vector<std::string> texts = {
        "", " ", "\n\t\r ", "{}", "[]", "null", "2", "\"2\"",
        R"({"version":2})", R"( {"version" : 2 } )", R"({"version":2,"version":2})", R"({"version":2,"v\u0065rsion":2})",
        R"({"version":2,"a":{"b":1,"b":2}})", R"({"version":2,"a":[{"x":1},{"x":1}]})",
        R"({"version":2,"a":[{"x":1,"y":2,"z":3,"w":4,"v":5,"u":6,"t":7,"s":8,"r":9,"x":0}]})",
        R"({"version":2,"a":{"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9}})",
        R"({"version":2,"":1,"\u0000":2,"\u0000a":3})", R"({"version":2,"a\u0000":1,"a":2})",
        R"({"version":2.0})", R"({"version":2e0})", R"({"version":20e-1})", R"({"version":"2"})", R"({"version":3})",
        R"({"version":-2})", R"({"version":[2]})", R"({"version":{"version":2}})", R"({"version":null})",
        R"({"version":true})", R"({"version":02})", R"({"version":+2})", R"({"version":2.})", R"({"version":.2})",
        R"({"a":{"version":2}})", R"([{"version":2}])", R"({"version":2}x)", R"({"version":2} {})", R"({"version":2},)",
        R"({"version":2,})", R"({"version":2,"a":[1,]})", R"({"version":2 "a":1})", R"({'version':2})",
        R"({version:2})", R"({"version":2}/*c*/)", "{\"version\":2}\0", R"({"version":2,"n":NaN})",
        R"({"version":2,"n":Infinity})", R"({"version":2,"n":-0.0})",
        R"({"version":2,"n":[0,-1,1,9223372036854775807,9223372036854775808,18446744073709551615]})",
        R"({"version":2,"n":1e-400})", R"({"version":2,"n":[1.5,1e300,1E-300,4.9e-324,2.2250738585072014e-308,0.1]})",
        R"({"version":2,"n":[-9223372036854775808,-1]})", R"({"version":2,"s":"2024-06-11 -0"})",
        R"({"version":2,"s":"\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00"})", R"({"version":2,"s":"\ud800"})",
        R"({"version":2,"s":"\udc00"})", R"({"version":2,"s":"\ud800\u0041"})", R"({"version":2,"s":"\ude00\ud83d"})",
        R"({"version":2,"s":"\x41"})", R"({"version":2,"s":"\u12"})", R"({"version":2,"s":"\uZZZZ"})",
        "{\"version\":2,\"s\":\"a\tb\"}", "{\"version\":2,\"s\":\"a\x01\"}", "{\"version\":2,\"s\":\"\x7f\"}",
        "{\"version\":2,\"s\":\"\xc3\xa9\"}", "{\"version\":2,\"s\":\"\xff\"}", "{\"version\":2,\"s\":\"\xc3\"}",
        "{\"version\":2,\"s\":\"\xed\xa0\x80\"}", "{\"version\":2,\"s\":\"\xc0\xaf\"}",
        "{\"version\":2,\"s\":\"\xf4\x90\x80\x80\"}", "{\"version\":2,\"s\":\"\xf0\x9f\x98\x80\"}",
        "{\"version\":2,\"\xff\":1}", "{\"version\":2}\xff", "\xff{\"version\":2}",
        "{\"version\":2,\"s\":\"unterminated}", "{\"version\":2\f}", "{\"version\":2\v}",
        "{\"version\":2\xc2\xa0}",
        R"({"version":2,"d":)" + limit_arrays + "}",
        R"({"version":2,"d":)" + nest(kDefaultJsonDepth, "[", "0", "]") + "}",
        R"({"version":2,"d":)" + nest(kDefaultJsonDepth - 1, "{\"a\":", "0", "}") + "}",
        R"({"version":2,"d":)" + nest(kDefaultJsonDepth, "{\"a\":", "0", "}") + "}",
        R"({"version":2,"d":)" + nest(kDefaultJsonDepth - 1, "[", "{}", "]") + "}",
        R"({"version":2,"d":)" + nest(5000, "[", "", "]") + "}",
        R"({"version":2,"d":)" + nest(200000, "[", "", "]") + "}",
        R"({"version":2,"d":)" + nest(kDefaultJsonDepth + 10, "[", "", "") ,
    };
    // may_defer stays false, so the fast reader has to settle every row that the strict reader
    // accepts.
    for (const auto& text : texts) expect_agreement(text);

    // The byte order mark, "-0" and integers beyond 64 bits (floats to the
    // strict reader) may be left to the strict reader.
    for (const std::string text : {"\xef\xbb\xbf{\"version\":2}", R"({"version":2,"n":1e400})",
                                   R"({"version":2,"n":-1e400})", R"({"version":2,"n":-0})", R"({"version":-0})",
                                   R"({"version":2,"n":[-9223372036854775809,18446744073709551616]})",
                                   R"({"version":2,"n":123456789012345678901234567890})"}) {
        // Only declining is excused here; an answer that the fast reader does give must still
        // match.
        expect_agreement(text, true);
    }
}

TEST(FastWorkspaceJson, ProvesOrdinaryWorkspacesWithoutTheStrictReader) {
    const std::string text =
        R"({"version":2,"owner":"guest","accounts":{"guest":{"tasks":[{"id":"t1","done":false,"progress":0.5,)"
        R"("priority":3,"tags":["home"],"notes":"caf\u00e9 \ud83d\ude00"}]}},"timer":null,"n":-7})";
    // Demands a present true: an empty optional, the sign of stepping aside, fails as well.
    EXPECT_EQ(fast_version_two(text), std::optional<bool>(true));
    const auto tree = fast_parse(text, scratch());
    ASSERT_TRUE(tree.has_value());
    EXPECT_TRUE(same(*tree, *parse_strict_json(text)));
    EXPECT_TRUE((*tree)["version"].is_number_unsigned());
    // is_number_integer holds for unsigned numbers too, so the second half is what proves that -7
    // was stored as signed.
    EXPECT_TRUE((*tree)["n"].is_number_integer() && !(*tree)["n"].is_number_unsigned());
}

// Random documents from a small alphabet of keys (so repeats are common),
// then damaged by a byte put in, taken out or cut off.
class Generator {
public:
    // A fixed seed makes a failing document come back on the next run with the same standard
    // library; distributions may differ between libraries.
    explicit Generator(std::uint32_t seed) : m_rng(seed) {}

    // Three of the eight version picks are a plain 2, a third of the documents get a second
    // version member, and half are damaged. So about 3/8 * 2/3 * 1/2, one in eight, begin as a
    // sole version 2 and stay undamaged, before the random members are counted.
    std::string document() {
        std::string out = R"({"version":)";
        out += pick({"2", "2", "2", "3", "2.0", "\"2\"", "-0", "[2]"});
        if (coin(3)) out += ",\"version\":2";
        // n is drawn once, when the loop starts, giving zero to three extra members.
        for (int i = 0, n = below(4); i < n; ++i) {
            out += ',' + key() + ':';
            value(out, 0);
        }
        out += '}';
        if (coin(2)) damage(out);
        return out;
    }

private:
    // The distribution includes both ends, hence n - 1; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool coin(int one_in) { return below(one_in) == 0; }
    const char* pick(std::initializer_list<const char*> options) { return options.begin()[below(options.size())]; }

    std::string key() { return pick({"\"a\"", "\"b\"", "\"\\u0061\"", "\"a\\u0000\"", "\"\"", "\"version\"", "\"\xc3\xa9\""}); }

    void value(std::string& out, int depth) {
        // Past depth 6 only kinds 0 to 3 remain, all of them scalars, which is what ends the
        // recursion. Above that, half the values are strings and a third are containers.
        const int kind = depth > 6 ? below(4) : below(6);
        if (kind == 0) {
            out += pick({"0", "-1", "2", "1.5", "-0", "1e2", "18446744073709551615", "18446744073709551616",
                         "-9223372036854775809", "true", "false", "null", "1e999"});
        } else if (kind <= 3) {
            out += pick({"\"\"", "\"x\"", "\"\\ud83d\\ude00\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\u00e9\"",
                         "\"\\n\\\"\"", "\"\xe2\x82\xac\""});
        } else if (kind == 4) {
            out += '[';
            for (int i = 0, n = below(4); i < n; ++i) {
                if (i) out += ',';
                value(out, depth + 1);
            }
            out += ']';
        } else {
            out += '{';
            for (int i = 0, n = below(4); i < n; ++i) {
                if (i) out += ',';
                out += key() + ':';
                value(out, depth + 1);
            }
            out += '}';
        }
    }

    // Needs a non-empty text, since size() - 1 would wrap around at zero; document() always passes
    // at least its opening member. The result may still be valid JSON, for example after a space
    // between tokens, so the expected answer is taken from the strict reader and not from the fact
    // of damage.
    void damage(std::string& out) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, out.size() - 1)(m_rng);
        switch (below(3)) {
            // Inserts a single byte in front of position at; "\xc3" on its own is the first half
            // of a two-byte character.
            case 0: out.insert(out.begin() + at, pick({"\x01", "\xff", "\xc3", ",", "}", "]", "\"", "\\", " ", "\t", "0"})[0]); break;
            case 1: out.erase(at, 1); break;
            // at can be 0, which leaves an empty text.
            default: out.resize(at); break;
        }
    }

    std::mt19937 m_rng;
};

// Integers of 19 digits or more may not fit 64 bits.
bool has_long_digit_run(const std::string& text) {
    // The largest signed value, 9223372036854775807, has 19 digits, so a run of 18 always fits.
    // Digits inside strings or fractions count too, which can only allow more deferring and never
    // demands a wrong answer.
    std::size_t run = 0;
    for (const char c : text) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= 19) return true;
    }
    return false;
}

TEST(FastWorkspaceJson, AgreesWithTheStrictReaderOnRandomDocuments) {
    Generator generator(20240611);
    int proven_sound = 0;
    int proven_damaged = 0;
    for (int i = 0; i < 30000; ++i) {
        const std::string text = generator.document();
        if (const auto fast = fast_version_two(text)) {
            // A present false means that the text parses but is not a version two document,
            // despite the counter's name. Texts without a fast answer enter neither count.
            ++(*fast ? proven_sound : proven_damaged);
        }
        // These are the number forms the fast reader may leave to the strict one, looked up in the
        // raw text after any damage.
        const bool may_defer = text.find("1e999") != std::string::npos || text.find("-0") != std::string::npos ||
                               has_long_digit_run(text);
        expect_agreement(text, may_defer);
        // Stops at the first bad document, so its trace is not buried under thousands of others.
        if (HasFailure()) break;
    }
    // Not a vacuous pass: the fast reader answered a good share by itself.
    EXPECT_GT(proven_sound, 1000);
    // Without these floors a reader that declined or rejected everything could pass unnoticed. By
    // the odds in document(), some 3750 of the 30000 texts start out as sound candidates, well
    // above 1000.
    EXPECT_GT(proven_damaged, 1000);
}

}  // namespace

namespace {

// The reader keeps its buffers between files but gives them back after a very
// large one; answers must not depend on what was read before.
TEST(FastWorkspaceJson, AnswersStayRightAroundAVeryLargeFile) {
    const std::string small = R"({"version":2,"a":[1,{"b":"c"}]})";
    // The padding alone is 17 << 20, or 17825792 bytes.
    const std::string large = R"({"version":2,"pad":")" + std::string(17u << 20, 'x') + R"("})";
    const std::string damaged = R"({"version":2,"a":{"b":1,"b":2}})";
    // The order matters: a small and a damaged text each follow the large one, and the large one
    // comes round twice, so buffers are grown, given back and grown again. Pointers spare copying
    // the large text into the list.
    for (const auto* text : {&small, &large, &small, &damaged, &large, &damaged, &small}) {
        EXPECT_EQ(fast_version_two(*text), strict_version_two(*text));
    }
    EXPECT_EQ(fast_parse(large, scratch())->at("pad").get_ref<const std::string&>().size(), 17u << 20);
    EXPECT_EQ(fast_parse(small, scratch())->dump(), R"({"a":[1,{"b":"c"}],"version":2})");
    // The input is already compact and its padding needs no escapes, so sorting "pad" before
    // "version" moves bytes without changing their number.
    EXPECT_EQ(fast_canonical_version_two(large)->size(), large.size());
    EXPECT_EQ(*fast_canonical_version_two(small), R"({"a":[1,{"b":"c"}],"version":2})");
}

// Members sorted by their bytes at every depth, the escapes nlohmann writes,
// numbers in the tree's own form.
TEST(FastWorkspaceJson, WritesTheCanonicalFormFromOneParse) {
    const std::string text = "{ \"version\" : 2, \"\xc3\xa9\":1, \"z\":{\"b\":[{\"y\":1,\"x\":2}],\"a\":null},"
                             "\"B\":\"\\u001F\\u0001\\/\\u00e9\\t\\ud83d\\ude00\x7f\", \"n\":[1.0,-0.5,1e2,18446744073709551615,-3] }";
    EXPECT_EQ(*fast_canonical_version_two(text),
              "{\"B\":\"\\u001f\\u0001/\xc3\xa9\\t\xf0\x9f\x98\x80\x7f\",\"n\":[1.0,-0.5,100.0,18446744073709551615,-3],"
              "\"version\":2,\"z\":{\"a\":null,\"b\":[{\"x\":2,\"y\":1}]},\"\xc3\xa9\":1}");
}

}  // namespace

namespace {

// Keys whose escaped spelling sorts apart from their bytes ("\u0041" is "A",
// "\"" sorts before "#" but its escape starts with a backslash), members in
// any order at every depth, numbers in every spelling: the stored form from
// one pass is the tree's, the fast path takes every one of these documents
// by itself, and the stored form reads back as sound and already in order.
TEST(FastWorkspaceJson, StoredFormFromOnePassMatchesTheTreeOnLargeShuffledDocuments) {
    std::mt19937 rng(20261215);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const std::vector<std::string> keys = {
        "\"id\"", "\"title\"", "\"\\u0041\"", "\"B\"", "\"\\\"\"", "\"#\"", "\"\\\\\"", "\"]\"", "\"a\\u0000b\"",
        "\"a\"", "\"ab\"", "\"\xc3\xa9\"", "\"\\u00e9t\\u00e9\"", "\"\xe8\xb2\xb7\"", "\"\\ud83d\\ude00\"", "\"\"",
        "\"z\\/\"", "\"\\t\"", "\"k\\u007f\""};
    // Each number stays in range, because this test accepts no deferring: the integers stop at the
    // 64-bit limits, and 1e-400 merely rounds to zero.
    const std::vector<std::string> scalars = {
        "0", "-0", "17", "-42", "18446744073709551615", "-9223372036854775808", "1.5", "-0.0", "1e2", "1E-7",
        "2.5e+10", "0.1", "1e-400", "4.9e-324", "true", "false", "null", "\"\"", "\"plain text\"",
        "\"\\n\\r\\t\\b\\f\\u0001\\u001F\\/\"", "\"\xe8\xb2\xb7\xe7\x89\x9b\xe5\xa5\xb6 \xe2\x9c\x93\"", "\"\\u20ac\\u00E9\"",
        "\"\x7f\""};
    // Maps each key's spelling in the text to its decoded bytes, which the sort below compares.
    std::map<std::string, std::string> decoded;
    for (const auto& key : keys) decoded[key] = parse_strict_json(key)->get<std::string>();
    // A std::function, since the lambda has to call itself by name through the captured reference.
    std::function<void(std::string&, int)> value = [&](std::string& out, int depth) {
        // Beyond depth 4 the kind is fixed at a scalar, which ends the recursion. Otherwise two in
        // five values are scalars, one is an array and two are objects.
        const std::size_t kind = depth > 4 ? 0 : below(5);
        if (kind <= 1) {
            out += scalars[below(scalars.size())];
        } else if (kind == 2) {
            out += '[';
            for (std::size_t i = 0, n = below(5); i < n; ++i) {
                // Two times in three the separator is tight; the rest carry whitespace that the
                // stored form must drop.
                if (i) out += below(3) ? "," : ", ";
                value(out, depth + 1);
            }
            out += ']';
        } else {
            // Shuffling all the keys and keeping a prefix gives a random selection in random order
            // with no key twice. The cut leaves 0 to 18 of the 19 keys.
            std::vector<std::string> chosen = keys;
            std::shuffle(chosen.begin(), chosen.end(), rng);
            chosen.resize(below(keys.size()));
            // Some objects come already in order.
            if (below(4) == 0) {
                std::sort(chosen.begin(), chosen.end(), [&](const std::string& a, const std::string& b) {
                    return decoded.at(a) < decoded.at(b);
                });
            }
            out += '{';
            for (std::size_t i = 0; i < chosen.size(); ++i) {
                if (i) out += below(3) ? "," : " ,\n ";
                out += chosen[i] + (below(3) ? ":" : " : ");
                value(out, depth + 1);
            }
            out += '}';
        }
    };
    int taken = 0;
    for (int round = 0; round < 200; ++round) {
        // The top level is deliberately out of order, with settings after version, so even a
        // document with no tasks has members to move.
        std::string text = R"({"accounts":{"guest":{"tasks":[)";
        for (int t = 0, n = static_cast<int>(below(12)); t < n; ++t) {
            if (t) text += ',';
            value(text, 2);
        }
        text += R"(]}},"version":2,"settings":)";
        value(text, 1);
        text += '}';
        SCOPED_TRACE(text.substr(0, 300));
        // The same reduced depth that expect_agreement uses for the tree it compares with the
        // canonical text.
        const auto tree = parse_strict_json(text, kDefaultJsonDepth - 1);
        ASSERT_TRUE(tree.has_value()) << tree.error().message;
        const auto stored = fast_canonical_version_two(text);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, tree->dump(-1, ' ', false, Json::error_handler_t::strict));
        EXPECT_EQ(fast_version_two(*stored), std::optional<bool>(true));
        // Writing the stored form again must change nothing, so a file that is saved repeatedly
        // keeps its bytes.
        EXPECT_EQ(*fast_canonical_version_two(*stored), *stored);
        if (HasFailure()) break;
        ++taken;
    }
    // Counts only rounds that ended without a failure, so an early break shows here as well.
    EXPECT_EQ(taken, 200);
}

}  // namespace
