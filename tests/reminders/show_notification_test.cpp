/*
 * Checks how show_notification() refuses bad text, chooses between two routes and words its
 * failures. Recorder supplies fake routes that log each call and return a preset result, so
 * nothing is displayed. A call first validates title and body, then looks at the executable's
 * path, and then uses either the toast or the development route.
 */
#include "reminders/show_notification.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifications.hpp"

namespace quillora::reminders {
namespace {

// The routes keep a pointer to the recorder, so it has to outlive them. They read the path and
// results when called, not when routes() runs.
struct Recorder {
    std::vector<std::string> calls;
    // Lies outside a build folder, so the toast route is used unless a test changes the path.
    std::optional<std::filesystem::path> executable = std::filesystem::path("/usr/bin/quillora");
    ShowResult toast_result;
    ShowResult development_result;

    NotificationRoutes routes() {
        NotificationRoutes r;
        r.executable_path = [this] { return executable; };
        r.toast = [this](std::string_view id, std::string_view title, std::string_view body) {
            calls.push_back("toast " + std::string(id) + " " + std::string(title) + "|" + std::string(body));
            return toast_result;
        };
        r.development = [this](std::string_view title, std::string_view body) {
            calls.push_back("development " + std::string(title) + "|" + std::string(body));
            return development_result;
        };
        return r;
    }
};

TEST(ShowNotification, InvalidTextIsRefusedBeforeAnythingIsShown) {
    const std::string long_title(241, 'a');
    const std::string long_body(1001, 'b');
    // The last two rows are one character over the limits of 240 and 1000; an empty body is
    // allowed, so the long title alone is at fault in its row.
    for (auto [title, body] : std::vector<std::pair<std::string, std::string>>{
             {"", "x"}, {" \t\n", "x"}, {long_title, ""}, {"Title", long_body}}) {
        Recorder recorder;
        auto shown = show_notification(title, body, recorder.routes());
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error(), kNotificationTextInvalid);
        EXPECT_TRUE(recorder.calls.empty());
    }
}

TEST(ShowNotification, GoesOutUnderTheApplicationIdentifierWithTextsUnchanged) {
    Recorder recorder;
    ASSERT_TRUE(show_notification("  Tea <now>  ", "", recorder.routes()));
    // Of the three spaces before "Tea", one is the recorder's separator and two belong to the
    // title.
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"toast com.quillora.desktop   Tea <now>  |"});
}

TEST(ShowNotification, DevelopmentBuildsAreRecognisedByTheirFolder) {
    struct Case {
        std::optional<std::filesystem::path> executable;
        bool development;
    };
    // The executable must sit directly in "debug" or "release", itself directly in "target", with
    // exact case. "deps" is one level too deep, and "mytarget" merely ends in the right word. An
    // unknown path counts as installed.
    const std::vector<Case> cases = {
        {"/home/u/app/target/debug/quillora", true},
        {"/home/u/app/target/release/quillora", true},
        {"/home/u/app/Target/Release/quillora", false},
        {"/home/u/app/target/debug/deps/quillora", false},
        {"/home/u/app/mytarget/debug/quillora", false},
        {"/home/u/build/src/lib/quillora", false},
        {"quillora", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        recorder.executable = c.executable;
        ASSERT_TRUE(show_notification("T", "B", recorder.routes()));
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].starts_with("development"), c.development)
            << (c.executable ? c.executable->string() : "no path");
    }
}

TEST(ShowNotification, FailureSentencesOfEachRoute) {
    Recorder toast;
    // The toast route's own error text reaches the caller unchanged.
    toast.toast_result = std::unexpected(std::string(platform::kNotificationIntegrationFailed));
    auto shown = show_notification("T", "B", toast.routes());
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), platform::kNotificationIntegrationFailed);

    Recorder development;
    development.executable = "/src/target/release/quillora";
    // Any text will do, because a failure on the development route is replaced by one fixed
    // sentence.
    development.development_result = std::unexpected(std::string("anything"));
    shown = show_notification("T", "B", development.routes());
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), kPluginNotificationFailed);
}

}  // namespace
}  // namespace quillora::reminders
