/*
 * Pins down what the widget may send: which actions pass, which task ids and dates they may carry,
 * how an action is written as JSON, and which summaries are accepted. Tables drive the action
 * checks, and the id and date rows also go through the whole-action check, so a field rule and its
 * use cannot drift apart. The summary limit is probed on both sides. The tests share no changing
 * state.
 */
#include <gtest/gtest.h>

#include "widget/action.hpp"

namespace quillora::widget {
namespace {

std::optional<std::string> none;

TEST(WidgetAction, RulesPerKind) {
    struct Case {
        const char* name;
        WidgetAction action;
        bool valid;
    };
    // "toggle" needs an id and may carry a date, "open" takes either, both or neither, and "new"
    // and "hide" take no fields. Kinds match exactly, including case and blanks.
    const Case cases[] = {
        {"new", {"new", none, none}, true},
        {"hide", {"hide", none, none}, true},
        {"open without fields", {"open", none, none}, true},
        {"open with both", {"open", "t1", "2025-01-31"}, true},
        {"toggle with id", {"toggle", "t1", none}, true},
        {"toggle with id and date", {"toggle", "t1", "2025-01-31"}, true},
        {"toggle without id", {"toggle", none, "2025-01-31"}, false},
        {"new with date", {"new", none, "2025-01-31"}, false},
        {"new with id", {"new", "t1", none}, false},
        {"hide with id", {"hide", "t1", none}, false},
        {"capital Open", {"Open", none, none}, false},
        {"NEW", {"NEW", none, none}, false},
        {"kind with blank", {"open ", none, none}, false},
        {"empty kind", {"", none, none}, false},
        {"other kind", {"delete", "t1", none}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_widget_action(c.action), c.valid) << c.name;
}

TEST(WidgetAction, TaskIdsAndDates) {
    struct IdCase {
        std::string id;
        bool valid;
    };
    // The limit is 200 bytes, not characters: 198 letters plus the two-byte "é" just fit. The id
    // with a NUL is given its length of 3, since otherwise the string would end at "a" and pass.
    const IdCase ids[] = {
        {"a", true},
        {std::string(200, 'x'), true},
        {std::string(201, 'x'), false},
        {"", false},
        {"__proto__", true},
        {"任務-42", true},
        {std::string(66, 'x') + "任務", true},  // 72 bytes
        {std::string(198, 'x') + "é", true},    // exactly 200 bytes
        {std::string(199, 'x') + "é", false},   // 201 bytes
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"a\x7f", false},
        {"a\xc2\x85", false},  // U+0085
        {"a\xc2\x80", false},  // U+0080
        {"a\xc2\x9f", false},  // U+009F
        {"a\xc2\xa0", true},   // U+00A0, no longer a control character
    };
    for (const IdCase& c : ids) {
        EXPECT_EQ(valid_task_id(c.id), c.valid) << c.id;
        // "toggle" is used because it is the kind that requires an id.
        EXPECT_EQ(validate_widget_action({"toggle", c.id, none}), c.valid) << c.id;
    }

    struct DateCase {
        const char* date;
        bool valid;
    };
    // Only the shape counts: four, two and two ASCII digits joined by hyphens. Month 13 therefore
    // passes, while full-width digits do not.
    const DateCase dates[] = {
        {"2025-01-31", true}, {"2025-13-45", true}, {"0000-00-00", true}, {"2025-1-31", false},
        {"2025-01-310", false}, {"2025/01/31", false}, {"２０２５-01-31", false}, {"abcd-ef-gh", false},
        {"", false},           {"2025-01-3 ", false},
    };
    for (const DateCase& c : dates) EXPECT_EQ(validate_widget_action({"open", none, c.date}), c.valid) << c.date;
}

TEST(WidgetAction, PayloadCarriesAllThreeKeysInTheirOrder) {
    // The page sees the payload's text: kind, taskId, date, never sorted.
    EXPECT_EQ(action_payload({"new", none, none}).dump(), R"({"kind":"new","taskId":null,"date":null})");
    EXPECT_EQ(action_payload({"toggle", "t1", "2025-01-31"}).dump(),
              R"({"kind":"toggle","taskId":"t1","date":"2025-01-31"})");
}

TEST(WidgetSummary, AcceptsObjectsUpToTheLimitInCompactForm) {
    // {"t":"…"} is 8 bytes around the text.
    auto sized = [](std::size_t total) { return Json{{"t", std::string(total - 8, 'x')}}; };
    // Checks the helper's own arithmetic first, so the two limits below really are exact.
    EXPECT_EQ(sized(kSummaryLimit).dump().size(), kSummaryLimit);
    EXPECT_TRUE(valid_summary(sized(kSummaryLimit)));
    EXPECT_FALSE(valid_summary(sized(kSummaryLimit + 1)));
    // Multi-byte text counts in bytes.
    std::string chinese;
    // Just enough three-byte characters to pass the limit. If it were 100, then 92 / 3 + 1 = 31
    // characters would make 93 bytes and 101 in total, though only 39 characters.
    for (std::size_t i = 0; i < (kSummaryLimit - 8) / 3 + 1; ++i) chinese += "任";
    EXPECT_FALSE(valid_summary(Json{{"t", chinese}}));

    EXPECT_TRUE(valid_summary(Json::object()));
    // Valid JSON is not enough: the top level has to be an object.
    EXPECT_FALSE(valid_summary(Json::array({1, 2})));
    EXPECT_FALSE(valid_summary(Json("summary")));
    EXPECT_FALSE(valid_summary(Json(nullptr)));
    EXPECT_FALSE(valid_summary(Json(3)));
    EXPECT_FALSE(valid_summary(Json{{"t", std::string("\xff\xfe")}}));  // not UTF-8: cannot be serialised
}

}  // namespace
}  // namespace quillora::widget
