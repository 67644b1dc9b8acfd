/*
 * Checks how the widget's on/off flag and position are read from a small JSON file and written
 * back. The first tests cover parsing, the position rule and serialising on plain values. The
 * fixture then runs the same path through real files in a temporary folder and a lockable state.
 * Loading falls back to "off, no position" when the file cannot be used, while saving reports its
 * failure as a sentence.
 */
#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "widget/settings.hpp"

namespace quillora::widget {
namespace {

using test::file_text;
using test::TempDir;
using test::write_file;

struct ParseCase {
    const char* text;
    std::optional<Settings> expected;  // none: the file is invalid
};

TEST(WidgetSettings, ParsesObjectAndArrayFormsAndRefusesBadRecords) {
    // The minimum is written as a subtraction because 2147483648 by itself does not fit a 32-bit
    // int.
    const std::int32_t max = 2147483647, min = -2147483647 - 1;
    // Missing or null fields take their defaults and unknown keys are ignored. Repeated keys,
    // wrong types and numbers beyond 32 bits refuse the whole record, and even 1.0 is no integer
    // here. The array form goes by position (enabled, x, y) and may be shorter but not longer.
    const ParseCase cases[] = {
        {R"({"enabled":true,"x":10,"y":-20})", Settings{true, 10, -20}},
        {R"({})", Settings{}},
        {R"({"enabled":null,"x":null,"y":5})", Settings{false, std::nullopt, 5}},
        {R"({"enabled":true,"other":[1,{"a":2}]})", Settings{true, std::nullopt, std::nullopt}},
        {R"({"x":2147483647,"y":-2147483648})", Settings{false, max, min}},
        {R"([true,1,2])", Settings{true, 1, 2}},
        {R"([false,null,null])", Settings{}},
        {R"([true])", Settings{true, std::nullopt, std::nullopt}},
        {R"([true,1,2,3])", std::nullopt},
        {R"({"enabled":true,"enabled":false})", std::nullopt},
        {R"({"x":1,"y":2,"x":1})", std::nullopt},
        {R"({"x":1.5,"y":2})", std::nullopt},
        {R"({"x":1.0,"y":2})", std::nullopt},
        {R"({"x":"1","y":2})", std::nullopt},
        {R"({"x":2147483648,"y":0})", std::nullopt},
        {R"({"x":0,"y":-2147483649})", std::nullopt},
        {R"({"enabled":1})", std::nullopt},
        {R"({"enabled":"true"})", std::nullopt},
        {R"("enabled")", std::nullopt},
        {R"(null)", std::nullopt},
        {R"(42)", std::nullopt},
        {R"({"enabled":true)", std::nullopt},
        {"", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_settings(c.text), c.expected);
    }
}

TEST(WidgetSettings, PositionCountsOnlyWithBothCoordinatesWithinTheLimit) {
    struct Case {
        Settings settings;
        std::optional<Position> expected;
    };
    // Each coordinate must lie strictly between -1,000,000 and 1,000,000. One bad or missing
    // coordinate discards both.
    const Case cases[] = {
        {{true, 10, 20}, Position{10, 20}},
        {{true, -999'999, 999'999}, Position{-999'999, 999'999}},
        {{true, 1'000'000, 20}, std::nullopt},
        {{true, 10, -1'000'000}, std::nullopt},
        {{true, 10, std::nullopt}, std::nullopt},
        {{true, std::nullopt, 20}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(usable_position(c.settings), c.expected);
}

TEST(WidgetSettings, WritesCompactRecordWithAllThreeKeys) {
    EXPECT_EQ(serialize_settings(WidgetData{true, Position{-5, 7}}), R"({"enabled":true,"x":-5,"y":7})");
    // Without a position both keys are still written, as null, which the parser reads back as
    // none.
    EXPECT_EQ(serialize_settings(WidgetData{false, std::nullopt}), R"({"enabled":false,"x":null,"y":null})");
}

// GoogleTest builds a new fixture for each test, so every test has its own folder and state.
class WidgetSettingsFile : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir.path() / kSettingsFileName; }
    // Loads into a state that starts on with a position, so that a load that
    // falls back visibly resets both.
    std::pair<bool, WidgetData> load() {
        {
            // The inner block releases the lock before the load works on the same state.
            auto data = state.data.lock();
            (*data)->enabled = true;
            (*data)->position = Position{1, 2};
        }
        const bool enabled = load_widget_settings(state, dir.path());
        return {enabled, **state.data.lock()};
    }
    TempDir dir{"quillora-widget"};
    WidgetState state;
};

TEST_F(WidgetSettingsFile, LoadsFlagAndPositionAndLeavesBadFilesUntouched) {
    struct Case {
        std::string name, content;
        bool enabled;
        std::optional<Position> position;
    };
    const std::string valid = R"({"enabled":true,"x":40,"y":50})";
    // The size cases only add spaces, which keep the JSON valid, so the length alone decides. The
    // record is 30 bytes, padded to the limit and then one past it. An unusable position keeps the
    // flag, but a value of the wrong type loses both.
    const std::vector<Case> cases = {
        {"valid", valid, true, Position{40, 50}},
        {"exactly the limit", valid + std::string(kSettingsReadLimit - valid.size(), ' '), true, Position{40, 50}},
        {"one byte over", valid + std::string(kSettingsReadLimit - valid.size() + 1, ' '), false, std::nullopt},
        {"not JSON", "enabled=true", false, std::nullopt},
        {"repeated key", R"({"enabled":true,"enabled":true})", false, std::nullopt},
        {"only x", R"({"enabled":true,"x":40})", true, std::nullopt},
        {"x out of range", R"({"enabled":true,"x":1000000,"y":50})", true, std::nullopt},
        {"non-integer y", R"({"enabled":true,"x":40,"y":"50"})", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file(), c.content);
        auto [enabled, data] = load();
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(data.enabled, c.enabled);
        EXPECT_EQ(data.position, c.position);
        // Loading must not repair or rewrite the file, even when it is refused.
        EXPECT_EQ(file_text(file()), c.content);
    }
}

TEST_F(WidgetSettingsFile, MissingFileFolderOrUnreadablePathGivesWidgetOff) {
    auto [enabled, data] = load();
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(data.position);

    std::filesystem::create_directories(file());  // a folder where the file belongs
    std::tie(enabled, data) = load();
    EXPECT_FALSE(enabled);

    // The folder argument can carry an error in place of a path, which also leaves the widget off.
    EXPECT_FALSE(load_widget_settings(state, std::unexpected(std::string("Application data folder is unavailable."))));
}

TEST_F(WidgetSettingsFile, SavesThroughTheAtomicWriterAndRoundTrips) {
    std::filesystem::remove_all(dir.path());  // the writer creates the folder
    {
        auto data = state.data.lock();
        (*data)->enabled = false;
        (*data)->position = Position{-300, 12};
    }
    ASSERT_TRUE(save_widget_settings(state, dir.path()));
    EXPECT_EQ(file_text(file()), R"({"enabled":false,"x":-300,"y":12})");
    // A leftover pending file would mean that the write was not carried through to the final name.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "desktop-widget.pending"));

    // A fresh state, so the position can only have come from the file. The false returned below is
    // the saved flag, not a failed load.
    WidgetState reloaded;
    EXPECT_FALSE(load_widget_settings(reloaded, dir.path()));
    EXPECT_EQ((*reloaded.data.lock())->position, (Position{-300, 12}));
}

TEST_F(WidgetSettingsFile, SaveFailuresAnswerTheirSentence) {
    EXPECT_EQ(save_widget_settings(state, std::unexpected(std::string("Application data folder is unavailable."))).error(),
              "Application data folder is unavailable.");

    // A plain file standing where a parent folder is needed makes creating the folder fail,
    // whatever rights the user has.
    write_file(dir.path() / "blocker", "a file, not a folder");
    EXPECT_EQ(save_widget_settings(state, dir.path() / "blocker" / "app").error(), "Storage folder could not be created.");

    write_file(file(), "previous");
    // Comes last because nothing here undoes it. The save has to fail before it touches the disk,
    // so the earlier content must still be there.
    state.data.poison_for_test();
    EXPECT_EQ(save_widget_settings(state, dir.path()).error(), kWidgetUnavailable);
    EXPECT_EQ(file_text(file()), "previous");
    EXPECT_FALSE(load_widget_settings(state, dir.path()));
}

}  // namespace
}  // namespace quillora::widget
