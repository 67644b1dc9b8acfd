// A text command's value sent as runs of the page's last text and new bytes:
// every delta the channel cannot use is refused before anything is made, with
// a refusal the page answers by sending the whole text.
#include "framework/text_delta.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillora::framework {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

KeptText kept(std::string save, std::string_view text) {
    return {std::move(save), std::make_shared<const std::string>(text)};
}

const TextLimit kLimit{64, "Workspace is too large."};

// The text rebuilt into `into` (a buffer that may hold an earlier text).
std::expected<std::string, std::string> rebuild(const Json& args, const KeptText* base, std::string_view fresh,
                                                std::string into = {}) {
    Json object = args;
    auto delta = take_text_delta(object);
    if (!delta) return std::unexpected(delta.error());
    if (!*delta) return std::unexpected(std::string("no delta"));
    const auto f = bytes(fresh);
    auto built = rebuild_text(**delta, base, f, kLimit, into);
    if (!built) return std::unexpected(built.error());
    return into;
}

TEST(TextDelta, RebuildsTheTextFromRunsOfTheKeptOneAndTheNewBytes) {
    const KeptText base = kept("s1", R"({"a":"é1","b":2,"c":3})");
    struct Case {
        const char* what;
        Json runs;
        std::string fresh;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a value replaced in the middle", {0, 0, 8, 1, 9, 14, 0}, "7", R"({"a":"é7","b":2,"c":3})"},
        {"new bytes first and last", {2, 1, 8, 2}, "[{}]", R"([{"a":"é1}])"},
        {"the same run twice (a repeated record) and runs out of order",
         {0, 11, 12, 1, 11, 12, 1, 0, 1, 0},
         ",,",
         R"("b":2,"c":3},"b":2,"c":3},{)"},
        {"nothing copied", {3}, "abc", "abc"},
        {"empty runs and an empty text", {0, 5, 0, 0}, "", ""},
        {"the whole kept text", {0, 0, 23, 0}, "", R"({"a":"é1","b":2,"c":3})"},
    };
    // Into a fresh buffer, and into one that held a longer text before (its memory written over).
    for (const std::string& earlier : {std::string(), std::string(40, '#')}) {
        for (const Case& c : cases) {
            auto text =
                rebuild(Json{{"delta", {{"save", "s2"}, {"base", "s1"}, {"runs", c.runs}}}}, &base, c.fresh, earlier);
            ASSERT_TRUE(text) << c.what << ": " << text.error();
            EXPECT_EQ(*text, c.text) << c.what;
        }
    }
}

TEST(TextDelta, WritesOverTheBufferItIsGivenAndLeavesItOnARefusal) {
    const KeptText base = kept("s1", "0123456789");
    Json object = {{"delta", {{"save", "s2"}, {"base", "s1"}, {"runs", {1, 0, 4, 0}}}}};
    auto delta = take_text_delta(object);
    ASSERT_TRUE(delta && *delta);
    std::string into(30, '#');
    into.reserve(48);
    const char* memory = into.data();
    ASSERT_TRUE(rebuild_text(**delta, &base, bytes("x"), kLimit, into));
    EXPECT_EQ(into, "x0123");
    EXPECT_EQ(into.data(), memory);
    // A buffer too small is made larger.
    std::string small;
    ASSERT_TRUE(rebuild_text(**delta, &base, bytes("x"), kLimit, small));
    EXPECT_EQ(small, "x0123");
    (*delta)->base = "s0";
    EXPECT_EQ(rebuild_text(**delta, &base, bytes("x"), kLimit, into).error(), kDeltaUnknownBase);
    EXPECT_EQ(into, "x0123");
}

TEST(TextDelta, RefusesEveryDeltaItCannotUse) {
    const KeptText base = kept("s1", "0123456789");
    const auto delta = [](Json runs, std::string base_id = "s1") {
        return Json{{"delta", {{"save", "s2"}, {"base", std::move(base_id)}, {"runs", std::move(runs)}}}};
    };
    constexpr std::uint64_t kMax = UINT64_MAX;
    struct Case {
        const char* what;
        Json args;
        const KeptText* kept;
        std::string fresh;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"another base", delta({0, 0, 3, 0}, "s0"), &base, "", kDeltaUnknownBase},
        {"no kept text (a new start, a failed save)", delta({0, 0, 3, 0}), nullptr, "", kDeltaUnknownBase},
        {"a run past the end", delta({0, 8, 3, 0}), &base, "", kDeltaOutOfBounds},
        {"a run starting past the end", delta({0, 11, 0, 0}), &base, "", kDeltaOutOfBounds},
        {"a start and length that wrap around", delta({0, 5, kMax - 2, 0}), &base, "", kDeltaOutOfBounds},
        {"a huge start", delta({0, kMax, 1, 0}), &base, "", kDeltaOutOfBounds},
        {"fewer new bytes than the runs say", delta({2, 0, 1, 0}), &base, "x", kDeltaFreshMismatch},
        {"more new bytes than the runs say", delta({0, 0, 1, 1}), &base, "xy", kDeltaFreshMismatch},
        {"lengths whose sum wraps around", delta({kMax, 0, 10, 2}), &base, "", kLimit.too_large},
        {"a text over the limit, from runs", delta({0, 0, 10, 0, 0, 10, 0, 0, 10, 0, 0, 10, 0, 0, 10, 0, 0, 10, 0, 0, 10, 0}), &base, "", kLimit.too_large},
        {"a text over the limit, from new bytes", delta({65}), &base, std::string(65, 'x'), kLimit.too_large},
        {"runs not in threes plus one", delta({0, 0, 3}), &base, "", kDeltaMalformed},
        {"a negative count", delta({-1}), &base, "", kDeltaMalformed},
        {"a fraction", delta({0, 0.5, 1, 0}), &base, "", kDeltaMalformed},
        {"a count as text", delta({"0"}), &base, "", kDeltaMalformed},
        {"runs without a base", Json{{"delta", {{"save", "s2"}, {"runs", {0}}}}}, &base, "", kDeltaMalformed},
        {"a base without runs", Json{{"delta", {{"save", "s2"}, {"base", "s1"}}}}, &base, "", kDeltaMalformed},
        {"no save id", Json{{"delta", {{"base", "s1"}, {"runs", {0}}}}}, &base, "", kDeltaMalformed},
        {"an empty save id", Json{{"delta", {{"save", ""}}}}, &base, "", kDeltaMalformed},
        {"a save id too long", Json{{"delta", {{"save", std::string(129, 'a')}}}}, &base, "", kDeltaMalformed},
        {"not an object", Json{{"delta", "s1"}}, &base, "", kDeltaMalformed},
    };
    for (const Case& c : cases) {
        auto text = rebuild(c.args, c.kept, c.fresh);
        ASSERT_FALSE(text) << c.what;
        EXPECT_EQ(text.error(), c.answer) << c.what;
        EXPECT_TRUE(text.error() == kLimit.too_large || text.error().starts_with(kDeltaRefused)) << c.what;
    }
}

TEST(TextDelta, AWholeTextIsTakenWithItsIdAndTheDeltaLeavesTheArguments) {
    Json object = {{"value", Json::array()}, {"delta", {{"save", "s1"}}}};
    auto delta = take_text_delta(object);
    ASSERT_TRUE(delta && *delta);
    EXPECT_EQ((*delta)->save, "s1");
    EXPECT_FALSE((*delta)->base);
    // The command sees exactly the arguments of a whole send without a delta.
    EXPECT_EQ(object, (Json{{"value", Json::array()}}));
    const auto fresh = bytes(R"({"version":2})");
    std::string text = "an earlier, longer text";
    ASSERT_TRUE(rebuild_text(**delta, nullptr, fresh, kLimit, text));
    EXPECT_EQ(text, R"({"version":2})");
    // Its size is the command's to judge (a text with spaces may store smaller than it is sent).
    ASSERT_TRUE(rebuild_text(**delta, nullptr, bytes(std::string(65, ' ')), kLimit, text));
    EXPECT_EQ(text.size(), 65u);

    Json without = {{"value", Json::array()}};
    auto none = take_text_delta(without);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace quillora::framework
