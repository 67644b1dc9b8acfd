/*
 * Checks the quit bookkeeping against FakeApp: a quit request raises requested, and a close
 * request of main brings answered up to it, which keeps the watchdogs quiet. The tests set or read
 * the two counters directly, then look at what the window and the event list recorded. Only the
 * last test lets a quit go through, in a child process.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "fake_app.hpp"
#include "system/quit.hpp"

namespace quillora::system {
namespace {

using framework::WindowEvent;
using test::FakeApp;

WindowEvent close_request(const char* label) { return WindowEvent{WindowEvent::Kind::CloseRequested, label}; }

// One close request settles all quits made before it: answered goes from 1 straight to 3, not to
// 2.
TEST(CloseRequest, IsCancelledAndAnswersEveryQuitSoFar) {
    FakeApp app;
    app.quit_watch.requested = 3;
    app.quit_watch.answered = 1;
    WindowEvent event = close_request("main");
    on_window_event(app, event);
    EXPECT_TRUE(event.prevent_close);
    EXPECT_EQ(app.quit_watch.answered.load(), 3u);
}

TEST(CloseRequest, OfTheWidgetWindowLeavesTheQuitWatchAlone) {
    FakeApp app;
    // With requested at 2 and answered at 0, a raise made by mistake would show up as 2.
    app.quit_watch.requested = 2;
    WindowEvent event = close_request("widget");
    on_window_event(app, event);
    EXPECT_FALSE(event.prevent_close);
    EXPECT_EQ(app.quit_watch.answered.load(), 0u);
}

TEST(CloseRequest, OtherEventsChangeNothing) {
    FakeApp app;
    app.quit_watch.requested = 2;
    // The label is main again, so only the event's kind sets this apart from a close request that
    // counts.
    WindowEvent moved{WindowEvent::Kind::Moved, "main", 10, 10};
    on_window_event(app, moved);
    EXPECT_FALSE(moved.prevent_close);
    EXPECT_EQ(app.quit_watch.answered.load(), 0u);
}

// Raising has to take the larger value: with answered at 10 and requested at 4, a plain store
// would pull it back to 4.
TEST(RaiseAnswered, NeverLowersUnderConcurrentRaises) {
    lib::QuitWatch watch;
    watch.answered = 10;
    watch.requested = 4;
    raise_answered(watch);
    EXPECT_EQ(watch.answered.load(), 10u);

    // Requests and raises racing: answered ends at the last requested value
    // and never goes down on the way.
    lib::QuitWatch raced;
    std::atomic<bool> lowered{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ++raced.requested;
                const auto before = raced.answered.load();
                raise_answered(raced);
                // Other threads may have raised the value since before was read, so a higher one
                // is fine and only a drop counts.
                if (raced.answered.load() < before) lowered = true;
            }
        });
    for (auto& t : threads) t.join();
    // After the joins requested rests at 4 * 2000 = 8000, so both counters can be compared
    // exactly.
    raise_answered(raced);
    EXPECT_FALSE(lowered.load());
    EXPECT_EQ(raced.answered.load(), raced.requested.load());
}

TEST(RequestQuit, NumbersTheRequestShowsMainAndTellsEveryWindow) {
    // The watchdogs outlive the test: the app must outlive them.
    FakeApp& app = *new FakeApp;
    auto main = app.add_window("main");
    // Starts hidden and minimized so that the checks below can tell that the request changed both.
    main->visible = false;
    main->minimized = true;
    request_quit(app);
    request_quit(app);
    EXPECT_EQ(app.quit_watch.requested.load(), 2u);
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->minimized);
    EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "unminimize", "set_focus", "show", "unminimize",
                                                     "set_focus"}));
    // The names carry no "label:" prefix, so they went out through emit and not emit_to.
    EXPECT_EQ(app.emitted, (std::vector<std::string>{"desktop-quit-requested", "desktop-quit-requested"}));
    // Answer both, so the watchdogs of this test process stay quiet.
    WindowEvent event = close_request("main");
    // One close request is enough for both quits, as answered rises from 0 to 2.
    on_window_event(app, event);
}

TEST(ShowMainWindow, WithoutMainDoesNothing) {
    FakeApp app;
    auto other = app.add_window("widget");
    other->visible = false;
    show_main_window(app);
    EXPECT_FALSE(other->visible);
    EXPECT_TRUE(other->calls.empty());
}

// Without a tray (no icon, or no host showing it) a hidden `main` could not be brought back:
// it is minimised. With a host, see the tray's tests.
TEST(FinishClose, WithoutATrayHostMinimisesMainAndAnswersTheSentenceOfItsFailure) {
    {
        FakeApp app;
        auto main = app.add_window("main");
        EXPECT_TRUE(finish_close(app, false).has_value());
        EXPECT_TRUE(main->visible);
        EXPECT_TRUE(main->minimized);
        // The visible flag alone would miss a hide followed by a show; the call list would not.
        EXPECT_EQ(std::count(main->calls.begin(), main->calls.end(), "hide"), 0);
        EXPECT_TRUE(finish_close(app, false).has_value());
    }
    {
        // No window was added, so the lookup of main gives null and the call answers with an
        // error.
        FakeApp app;
        EXPECT_EQ(finish_close(app, false).error(), "Main window is unavailable.");
    }
}

TEST(FinishCloseDeathTest, QuitEndsTheProcessWithCodeZero) {
    // The threadsafe style starts the test binary afresh for the child instead of going on from a
    // bare fork, which matters here because watchdog threads of an earlier test may still be
    // running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child tells its failures apart by code: 3 if finish_close answers an error, 4 if 100
    // non-blocking turns of the event loop pass without an exit. There is no main window here, so
    // quitting must not depend on one.
    EXPECT_EXIT(
        {
            FakeApp app;
            auto answer = finish_close(app, true);
            if (!answer) std::_Exit(3);
            // The exit is requested through the event loop.
            for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
            std::_Exit(4);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillora::system
