/*
 * Feeds JSON text to CallArgs::parse() and reads it back through ArgReader, comparing values and
 * complete error texts. Parsing settles syntax, nesting depth and escapes for the whole call; a
 * wrong type, a missing key or a repeated key shows up when a reader asks for that key.
 * decode_string_map() and record_fields() are called on Json directly, so their messages lack the
 * "invalid args" prefix. Byte arrays can also be streamed during parsing, and one test holds both
 * ways to the same results.
 */
#include <gtest/gtest.h>

#include "framework/args.hpp"

using namespace quillora::framework;
using quillora::Json;

namespace {
// For texts that must parse. A failure is recorded with the text, and an empty CallArgs is
// returned so that the test can go on without dereferencing an empty result.
CallArgs parse(const std::string& text) {
    auto a = CallArgs::parse(text);
    EXPECT_TRUE(a) << text;
    return a ? *a : CallArgs{};
}
}  // namespace

TEST(Args, StringsBooleansAndUnsignedNumbers) {
    // The u64 rows mark the limits. 18446744073709551615 is 2^64 - 1 and fits; one more no longer
    // fits an integer, is parsed as floating point, and is reported as such. 1.0 is refused
    // although it is whole, because the written form decides. -1 is an "invalid value", an integer
    // out of range, where the others are an "invalid type". Keys match by exact case, so "K"
    // leaves "k" missing.
    struct Case {
        std::string args;
        const char* kind;  // "string", "bool" or "u64"
        std::string expect;  // "ok:<value>" or the whole error
    } cases[] = {
        {R"({"k":"text"})", "string", "ok:text"},
        {R"({"k":""})", "string", "ok:"},
        {R"({"k":5})", "string", "invalid args `k` for command `cmd`: invalid type: integer `5`, expected a string"},
        {R"({"k":null})", "string", "invalid args `k` for command `cmd`: invalid type: unit value, expected a string"},
        {R"({})", "string", "invalid args `k` for command `cmd`: command cmd missing required key k"},
        {R"({"K":"x"})", "string", "invalid args `k` for command `cmd`: command cmd missing required key k"},
        {R"({"k":true})", "bool", "ok:1"},
        {R"({"k":1})", "bool", "invalid args `k` for command `cmd`: invalid type: integer `1`, expected a boolean"},
        {R"({"k":"true"})", "bool", "invalid args `k` for command `cmd`: invalid type: string \"true\", expected a boolean"},
        {R"({"k":0})", "u64", "ok:0"},
        {R"({"k":18446744073709551615})", "u64", "ok:18446744073709551615"},
        {R"({"k":18446744073709551616})", "u64",
         "invalid args `k` for command `cmd`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {R"({"k":-1})", "u64", "invalid args `k` for command `cmd`: invalid value: integer `-1`, expected u64"},
        {R"({"k":1.5})", "u64", "invalid args `k` for command `cmd`: invalid type: floating point `1.5`, expected u64"},
        {R"({"k":1.0})", "u64", "invalid args `k` for command `cmd`: invalid type: floating point `1.0`, expected u64"},
        {R"({"k":"12"})", "u64", "invalid args `k` for command `cmd`: invalid type: string \"12\", expected u64"},
        {R"({"k":[1]})", "u64", "invalid args `k` for command `cmd`: invalid type: sequence, expected u64"},
        {R"({"k":1,"k":2})", "u64", "invalid args `k` for command `cmd`: duplicate field `k`"},
        {R"({"k":3,"other":{"a":1,"a":2}})", "u64", "ok:3"},  // repeats under an ignored key do not matter
    };
    for (const Case& c : cases) {
        const CallArgs args = parse(c.args);
        ArgReader in(args, "cmd");
        std::string got;
        if (std::string(c.kind) == "string") {
            auto v = in.string("k");
            got = v ? "ok:" + *v : v.error();
        } else if (std::string(c.kind) == "bool") {
            auto v = in.boolean("k");
            // std::to_string() has no bool overload, so true is promoted to int and prints as 1,
            // as the table expects.
            got = v ? "ok:" + std::to_string(*v) : v.error();
        } else {
            auto v = in.u64("k");
            got = v ? "ok:" + std::to_string(*v) : v.error();
        }
        EXPECT_EQ(got, c.expect) << c.args;
    }
}

TEST(Args, OptionalTextAbsentAndNullAlike) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({})", "none"},
        {R"({"s":null})", "none"},
        {R"({"s":"x"})", "x"},
        {R"({"s":""})", ""},
        {R"({"s":1})", "invalid args `s` for command `write_auth`: invalid type: integer `1`, expected a string"},
        {R"({"s":{}})", "invalid args `s` for command `write_auth`: invalid type: map, expected a string"},
    };
    for (auto& [args, expect] : cases) {
        const CallArgs parsed = parse(args);
        auto v = ArgReader(parsed, "write_auth").optional_string("s");
        // Two layers are unwrapped: the outer one says whether the read succeeded, the inner one
        // whether there was a string. An empty string is present and so stays distinct from
        // "none".
        EXPECT_EQ(v ? (*v ? **v : std::string("none")) : v.error(), expect) << args;
    }
}

TEST(Args, AnyValueTakesNullButNotAbsence) {
    auto any = [](const std::string& text) {
        const CallArgs args = parse(text);
        return ArgReader(args, "w").any("value");
    };
    EXPECT_EQ(*any(R"({"value":null})"), Json(nullptr));
    EXPECT_EQ(*any(R"({"value":[1,"a"]})"), Json::parse(R"([1,"a"])"));
    EXPECT_EQ(any(R"({})").error(), "invalid args `value` for command `w`: command w missing required key value");
    // The search for repeated keys goes down into the value being read and names the inner key, b.
    // In the first test a repeat under an unread key passed unnoticed.
    EXPECT_EQ(any(R"({"value":{"a":{"b":1,"b":2}}})").error(),
              "invalid args `value` for command `w`: duplicate field `b`");
}

TEST(Args, StringMapsAndRecords) {
    EXPECT_EQ(decode_string_map(Json::parse(R"({"a":"x","b":"y"})"))->size(), 2u);
    EXPECT_EQ(decode_string_map(Json::parse(R"({"a":1})")).error(), "invalid type: integer `1`, expected a string");
    EXPECT_EQ(decode_string_map(Json::parse(R"(["a"])")).error(), "invalid type: sequence, expected a map");

    // The second member marks b as one that may be absent.
    static constexpr RecordField fields[] = {{"a"}, {"b", true}};
    // The result follows the order of fields, not that of the JSON: a is 1, the absent b becomes
    // null, and the unknown key x is dropped.
    EXPECT_EQ(*record_fields(Json::parse(R"({"a":1,"x":9})"), "R", fields), (std::vector<Json>{1, nullptr}));
    EXPECT_EQ(*record_fields(Json::parse(R"([1,2])"), "R", fields), (std::vector<Json>{1, 2}));
    // An array is matched by position and needs one element per field. The leave to omit b holds
    // for objects, not here.
    EXPECT_EQ(record_fields(Json::parse(R"([1])"), "R", fields).error(),
              "invalid length 1, expected struct R with 2 elements");
    EXPECT_EQ(record_fields(Json::parse(R"({"b":1})"), "R", fields).error(), "missing field `a`");
    EXPECT_EQ(record_fields(Json::parse(R"("x")"), "R", fields).error(),
              "invalid type: string \"x\", expected struct R");
}

TEST(Args, NonObjectArgumentsReadAsEmptyAndBadJsonFails) {
    // Arguments that are valid JSON but no object do not fail the call; a required key is then
    // reported as missing when it is read.
    EXPECT_TRUE(parse("[1,2]").object.empty());
    EXPECT_TRUE(parse("null").object.empty());
    EXPECT_FALSE(CallArgs::parse("{\"a\":"));
    // Balanced and well-formed, so it is the 300 levels of nesting that are refused.
    EXPECT_FALSE(CallArgs::parse(std::string(300, '[') + std::string(300, ']')));
}

// A byte array streamed while parsing must read exactly like the same array
// decoded from the tree: same bytes, same error texts, same precedence of
// repeated keys, and the other keys untouched.
TEST(Args, StreamedByteArrayReadsLikeTheTree) {
    const std::string prefix = "invalid args `bytes` for command `cmd`: ";
    // The first bad element decides the error: [1,2,-5,999] reports -5, and [[1],300] reports the
    // inner sequence, not 300. Repeated keys come before type errors: [{"a":1,"a":2}] reports the
    // duplicate a, while [{"a":1}] reports a map.
    struct Case {
        std::string args;
        std::string expect;  // "ok:<comma-separated bytes>" or the whole error
    } cases[] = {
        {R"({"bytes":[0,1,255]})", "ok:0,1,255"},
        {R"({"bytes":[]})", "ok:"},
        {R"({"x":{"y":[1,{"z":2}]},"bytes":[7],"after":"kept"})", "ok:7"},
        {R"({"bytes":[1,256]})", prefix + "invalid value: integer `256`, expected u8"},
        {R"({"bytes":[-1]})", prefix + "invalid value: integer `-1`, expected u8"},
        {R"({"bytes":[1.5]})", prefix + "invalid type: floating point `1.5`, expected u8"},
        {R"({"bytes":["7"]})", prefix + "invalid type: string \"7\", expected u8"},
        {R"({"bytes":[null]})", prefix + "invalid type: unit value, expected u8"},
        {R"({"bytes":[[1],300]})", prefix + "invalid type: sequence, expected u8"},
        {R"({"bytes":[{"a":1}]})", prefix + "invalid type: map, expected u8"},
        {R"({"bytes":[1,2,-5,999]})", prefix + "invalid value: integer `-5`, expected u8"},
        {R"({"bytes":"AAE="})", prefix + "invalid type: string \"AAE=\", expected a sequence"},
        {R"({"bytes":{"0":1}})", prefix + "invalid type: map, expected a sequence"},
        {R"({"bytes":null})", prefix + "invalid type: unit value, expected a sequence"},
        {R"({})", prefix + "command cmd missing required key bytes"},
        {R"({"bytes":[1],"bytes":[2]})", prefix + "duplicate field `bytes`"},
        {R"({"bytes":[{"a":1,"a":2}]})", prefix + "duplicate field `a`"},
    };
    for (const Case& c : cases) {
        for (const bool streamed : {false, true}) {
            // The second argument names the key to stream. Each case runs both ways against the
            // same expected text, so a change to one path must be made in the other too.
            auto args = CallArgs::parse(c.args, streamed ? "bytes" : "");
            ASSERT_TRUE(args) << c.args;
            auto bytes = ArgReader(*args, "cmd").bytes("bytes");
            std::string got;
            if (bytes) {
                got = "ok:";
                // The comma goes before each element but the first, so 0, 1 and 255 become
                // "0,1,255".
                for (std::size_t i = 0; i < bytes->size(); ++i) got += (i ? "," : "") + std::to_string((*bytes)[i]);
            } else {
                got = bytes.error();
            }
            EXPECT_EQ(got, c.expect) << c.args << (streamed ? " (streamed)" : " (tree)");
            // Just one case has this key. It follows the streamed array, so reading it shows that
            // parsing carried on normally after the array ended.
            if (streamed && c.args.find("\"after\"") != std::string::npos)
                EXPECT_EQ(*ArgReader(*args, "cmd").string("after"), "kept");
        }
    }
    // Only the named top-level key streams; a nested key of that name stays in the tree.
    auto nested = CallArgs::parse(R"({"x":{"bytes":[1,2]}})", "bytes");
    ASSERT_TRUE(nested);
    // Nothing was streamed, so the array must be found in the tree, which the next check confirms.
    EXPECT_FALSE(nested->streamed_bytes);
    EXPECT_EQ(nested->object["x"]["bytes"], Json::array({1, 2}));
    // Depth limits and syntax errors still fail the whole call.
    EXPECT_FALSE(CallArgs::parse("{\"bytes\":[" + std::string(300, '[') + std::string(300, ']') + "]}", "bytes"));
    // The array breaks off after 1 and 2. The bytes already streamed must not be handed out as a
    // result.
    EXPECT_FALSE(CallArgs::parse(R"({"bytes":[1,2)", "bytes"));
}

// A text cut inside an emoji reaches the host with a lone half of a
// surrogate pair; the call is read with U+FFFD in that half's place (keys
// too), while whole pairs, other escapes and an escaped backslash followed by
// "ud83d" are read as they are.
TEST(Args, LoneSurrogateEscapesReadAsTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string grin = "\xF0\x9F\x98\x80";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"t":"a\ud83d"})", "a" + fffd},
        {R"({"t":"\ud83dz"})", fffd + "z"},
        {R"({"t":"\ude00a"})", fffd + "a"},
        {R"({"t":"\ude00\ud83d"})", fffd + fffd},
        {R"({"t":"\ud83d\u0041"})", fffd + "A"},
        {R"({"t":"\uD83D\uD83D\uDE00"})", fffd + grin},
        {R"({"t":"\ud83d\ude00"})", grin},
        {R"({"t":"\\ud83d"})", "\\ud83d"},
        {R"({"t":"\\\ud83d"})", "\\" + fffd},
        {R"({"t":"\u00e9\n\"\/"})", "\xC3\xA9\n\"/"},
    };
    for (const auto& [text, expected] : cases) {
        const CallArgs args = parse(text);
        // The default keeps a lost key apart from an empty string.
        EXPECT_EQ(args.object.value("t", std::string("<none>")), expected) << text;
    }
    EXPECT_EQ(parse(R"({"\udbff":1})").object, (Json{{fffd, 1}}));
    // The escape is mended, the grammar is not: broken escapes still fail.
    for (const char* bad : {R"({"t":"\ud83"})", R"({"t":"\uZZZZ"})", R"({"t":"\ud83d)"}) {
        // These are an escape with three hex digits, one with letters that are not hex, and a
        // string that is never closed.
        EXPECT_FALSE(CallArgs::parse(bad)) << bad;
    }
}
