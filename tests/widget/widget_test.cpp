/*
 * Tests the widget's switch, actions, summary and position saving without real windows or real
 * time. A fake host takes the place of the rest of the program: it records tray checks and events
 * with their order, and queues tasks and threads that a test runs when it chooses. The shared
 * fixture holds a temporary folder, the widget state and that host, so a test calls a widget
 * function and then compares the state, the settings file and the host's records. Timing tests
 * advance a virtual clock through sleep and inject moves by hooks that fire during a sleep, a
 * clock reading or a save.
 */
#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include "support/temp_home.hpp"
#include "widget/settings.hpp"
#include "widget/widget.hpp"

namespace quillora::widget {
namespace {

using framework::WindowEvent;
using test::file_text;
using test::TempDir;

struct Emitted {
    std::string label, event;
    Json payload;
    bool operator==(const Emitted&) const = default;
};

// Records what the widget asks of the rest of the program. Tasks and threads
// are queued and run by the test; sleeping advances a virtual clock.
class FakeHost final : public WidgetHost {
public:
    explicit FakeHost(std::filesystem::path dir) : dir(std::move(dir)) {}

    VoidResult open_window() override {
        // An open window answers before open_error is looked at, so a repeated open succeeds and
        // does not raise windows_built.
        if (window) return {};
        if (open_error) return std::unexpected(*open_error);
        window = true;
        ++windows_built;
        return {};
    }
    void destroy_window() override {
        // Counted only when there was a window, so a needless destroy call does not show up as a
        // second one.
        if (window) ++windows_destroyed;
        window = false;
    }
    bool window_exists() override { return window; }
    std::expected<std::filesystem::path, std::string> data_dir() override {
        // The request for the folder stands for the moment of a save. It is noted before the hook
        // and the error, so a save that fails for want of a folder is counted too.
        save_times.push_back(now_ms);
        if (on_data_dir) on_data_dir();
        if (dir_error) return std::unexpected(*dir_error);
        return dir;
    }
    void set_tray_check(bool checked) override { tray.push_back(checked); }
    bool emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) override {
        // A failed emit leaves no trace in emitted or steps.
        if (emit_fails) return false;
        emitted.push_back({label, event, payload});
        // emitted keeps the contents of events; steps keeps their order relative to showing the
        // main window.
        steps.push_back("emit " + event);
        return true;
    }
    void show_main_window() override { steps.push_back("show main"); }
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void start_thread(std::function<void()> body) override { threads.push_back(std::move(body)); }
    void sleep(std::chrono::milliseconds duration) override {
        const std::int64_t until = now_ms + duration.count();
        // The hook learns when the sleep will end and may set now_ms to moments before that.
        // Whatever it set, the clock then stands at the end of the sleep.
        if (during_sleep) during_sleep(until);
        now_ms = until;
    }
    std::chrono::milliseconds now() override {
        // The hook is taken out before it runs, so a clock reading made from inside it does not
        // call it again, and the function object stays alive until its call is over.
        if (on_now) std::exchange(on_now, nullptr)();
        return std::chrono::milliseconds(now_ms);
    }

    // Runs entries until the queue is empty, including those queued by an entry while it runs.
    // Each is moved out and popped first, so the running function no longer depends on the queue
    // it may append to.
    static void run_all(std::deque<std::function<void()>>& queue) {
        while (!queue.empty()) {
            auto next = std::move(queue.front());
            queue.pop_front();
            next();
        }
    }

    std::filesystem::path dir;
    std::optional<std::string> dir_error, open_error;
    bool window = false, emit_fails = false;
    int windows_built = 0, windows_destroyed = 0;
    std::vector<bool> tray;
    std::vector<Emitted> emitted;
    std::vector<std::string> steps;
    std::deque<std::function<void()>> tasks, threads;
    std::int64_t now_ms = 0;
    std::vector<std::int64_t> save_times;
    std::function<void(std::int64_t until)> during_sleep;
    std::function<void()> on_data_dir;
    // Runs once, at the next reading of the clock.
    std::function<void()> on_now;
};

class WidgetSwitch : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir.path() / kSettingsFileName; }
    // Returns a copy, so whatever lock() hands out is released at the end of the statement and the
    // next widget call can lock again.
    WidgetData data() { return **state.data.lock(); }
    // Plays the window system's part: the handler gets the event directly and at once, at the
    // virtual clock's present time.
    void move(int x, int y) {
        WindowEvent event{WindowEvent::Kind::Moved, kWidgetLabel, x, y};
        on_widget_window_event(state, host, event);
    }
    // The position is set before switching on, so it counts as already known and not as a move.
    // The records made by switching on are then dropped, except save_times, which the timing tests
    // clear themselves.
    void switch_on_at(Position position) {
        (*state.data.lock())->position = position;
        ASSERT_TRUE(set_widget_enabled(state, host, true));
        host.tray.clear();
        host.emitted.clear();
        host.steps.clear();
    }
    Emitted changed(bool value) const { return {kMainLabel, kChangedEvent, Json(value)}; }

    // Declared before host, because host is initialised from dir.path() and members are built in
    // order of declaration.
    TempDir dir{"quillora-widget"};
    WidgetState state;
    FakeHost host{dir.path()};
};

TEST_F(WidgetSwitch, SwitchingOnAndOffStoresSavesChecksAndTellsMain) {
    ASSERT_TRUE(set_widget_enabled(state, host, true));
    EXPECT_TRUE(host.window);
    EXPECT_TRUE(widget_enabled(state));
    // The text is compared exactly: a position that was not set is written as two nulls, not left
    // out.
    EXPECT_EQ(file_text(file()), R"({"enabled":true,"x":null,"y":null})");
    EXPECT_EQ(host.tray, std::vector<bool>{true});
    EXPECT_EQ(host.emitted, std::vector<Emitted>{changed(true)});

    // Already on: the window is left alone, yet the file, tray and main hear it again.
    std::filesystem::remove(file());
    ASSERT_TRUE(set_widget_enabled(state, host, true));
    EXPECT_EQ(host.windows_built, 1);
    EXPECT_EQ(file_text(file()), R"({"enabled":true,"x":null,"y":null})");
    EXPECT_EQ(host.tray, (std::vector<bool>{true, true}));
    EXPECT_EQ(host.emitted.size(), 2u);

    // The move is held in memory and its debounce thread is not run in this test, so the 640 and
    // 10 found in the file below were written by switching off.
    move(640, 10);
    ASSERT_TRUE(set_widget_enabled(state, host, false));
    EXPECT_FALSE(host.window);
    EXPECT_EQ(host.windows_destroyed, 1);
    EXPECT_FALSE(widget_enabled(state));
    // The position survives switching off and is written with it.
    EXPECT_EQ(file_text(file()), R"({"enabled":false,"x":640,"y":10})");
    EXPECT_EQ(host.tray.back(), false);
    EXPECT_EQ(host.emitted.back(), changed(false));
}

TEST_F(WidgetSwitch, FailedOpenLeavesTheWidgetOffEverywhere) {
    host.open_error = "The desktop widget could not be opened.";
    host.dir_error = "Application data folder is unavailable.";  // dropped in favour of the open error
    auto result = set_widget_enabled(state, host, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The desktop widget could not be opened.");
    EXPECT_FALSE(widget_enabled(state));
    EXPECT_EQ(host.tray, std::vector<bool>{false});
    EXPECT_EQ(host.emitted, std::vector<Emitted>{changed(false)});

    host.dir_error.reset();
    // The folder is back but opening still fails. The call answers an error and yet writes the
    // file, with enabled false.
    ASSERT_FALSE(set_widget_enabled(state, host, true));
    EXPECT_EQ(file_text(file()), R"({"enabled":false,"x":null,"y":null})");
}

TEST_F(WidgetSwitch, SaveFailureIsAnsweredAfterTrayAndMainWereTold) {
    host.dir_error = "Application data folder is unavailable.";
    auto result = set_widget_enabled(state, host, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Application data folder is unavailable.");
    // A failed save does not undo the switch: the widget stays on in memory, and tray and main
    // were told so, while the caller gets the error.
    EXPECT_TRUE(widget_enabled(state));
    EXPECT_EQ(host.tray, std::vector<bool>{true});
    EXPECT_EQ(host.emitted, std::vector<Emitted>{changed(true)});
}

TEST_F(WidgetSwitch, UnusableStateAnswersUnavailableAndReadsAsOff) {
    // With the change lock unusable, the call ends before a window is opened or an event sent.
    state.change_lock.poison_for_test();
    EXPECT_EQ(set_widget_enabled(state, host, true).error(), kWidgetUnavailable);
    EXPECT_FALSE(host.window);
    EXPECT_TRUE(host.emitted.empty());

    WidgetState other;
    (*other.data.lock())->enabled = true;
    // enabled was just set to true, so the false read below comes from the unusable lock and not
    // from the stored value.
    other.data.poison_for_test();
    EXPECT_EQ(set_widget_enabled(other, host, false).error(), kWidgetUnavailable);
    EXPECT_FALSE(widget_enabled(other));

    other.summary.poison_for_test();
    EXPECT_EQ(publish_summary(other, host, Json::object()).error(), kWidgetUnavailable);
    // An unusable summary reads as null, the same answer as when none was published.
    EXPECT_EQ(read_summary(other), Json(nullptr));
}

TEST_F(WidgetSwitch, HideSwitchesOffWithoutActionEventOrMainWindow) {
    switch_on_at({300, 400});
    EXPECT_EQ(perform_action(state, host, {"hide", std::nullopt, std::nullopt}), Answer(Json(nullptr)));
    EXPECT_FALSE(host.window);
    EXPECT_EQ(file_text(file()), R"({"enabled":false,"x":300,"y":400})");
    EXPECT_EQ(host.tray, std::vector<bool>{false});
    EXPECT_EQ(host.emitted, std::vector<Emitted>{changed(false)});
    // The single step shows that hide neither brings up the main window nor sends an action event.
    EXPECT_EQ(host.steps, std::vector<std::string>{"emit desktop-widget-changed"});

    // The widget is already off here. A second hide still goes through the save, so the missing
    // folder becomes its answer.
    host.dir_error = "Application data folder is unavailable.";
    EXPECT_EQ(perform_action(state, host, {"hide", std::nullopt, std::nullopt}).error(),
              "Application data folder is unavailable.");
}

TEST_F(WidgetSwitch, OtherActionsGoToMainAfterShowingItWhereAsked) {
    switch_on_at({0, 0});
    struct Case {
        WidgetAction action;
        std::vector<std::string> steps;
    };
    // A toggle leaves the main window where it is, while new and open show it before the event is
    // sent. The date 2025-02-30 is no calendar day and is handed on all the same.
    const Case cases[] = {
        {{"new", std::nullopt, std::nullopt}, {"show main", "emit desktop-widget-action"}},
        {{"open", "t1", std::nullopt}, {"show main", "emit desktop-widget-action"}},
        {{"toggle", "t1", "2025-02-30"}, {"emit desktop-widget-action"}},
    };
    for (const Case& c : cases) {
        host.steps.clear();
        host.emitted.clear();
        EXPECT_EQ(perform_action(state, host, c.action), Answer(Json(nullptr)));
        EXPECT_EQ(host.steps, c.steps) << c.action.kind;
        EXPECT_EQ(host.emitted, (std::vector<Emitted>{{kMainLabel, kActionEvent, action_payload(c.action)}}));
    }
    EXPECT_TRUE(host.window);

    host.steps.clear();
    // Refused in turn: a toggle without its task, a kind in the wrong case, and a hide that
    // carries a task. None of them gets as far as showing the main window or switching off.
    EXPECT_EQ(perform_action(state, host, {"toggle", std::nullopt, std::nullopt}).error(), kUnknownAction);
    EXPECT_EQ(perform_action(state, host, {"Open", std::nullopt, std::nullopt}).error(), kUnknownAction);
    EXPECT_EQ(perform_action(state, host, {"hide", "t1", std::nullopt}).error(), kUnknownAction);
    EXPECT_TRUE(host.steps.empty());
    EXPECT_TRUE(host.window);

    // When main cannot be reached, the action answers an error instead of passing for done.
    host.emit_fails = true;
    EXPECT_EQ(perform_action(state, host, {"toggle", "t1", std::nullopt}).error(), kNoResponse);
}

TEST_F(WidgetSwitch, SummaryIsKeptAndForwardedOnlyToAnOpenWidget) {
    EXPECT_EQ(read_summary(state), Json(nullptr));
    const Json first = {{"tasks", Json::array({"a", "b"})}, {"locale", "en"}};
    EXPECT_EQ(publish_summary(state, host, first), Answer(Json(nullptr)));
    EXPECT_TRUE(host.emitted.empty());  // widget off: stored, not sent
    EXPECT_EQ(read_summary(state), first);

    // An array, a text, null and an object of more than 70,000 characters are refused. The summary
    // published before stays in place after each of them.
    for (const Json& bad : {Json::array({1}), Json("text"), Json(nullptr), Json{{"t", std::string(70'000, 'x')}}}) {
        EXPECT_EQ(publish_summary(state, host, bad).error(), kSummaryInvalid);
        EXPECT_EQ(read_summary(state), first);
    }

    ASSERT_TRUE(set_widget_enabled(state, host, true));
    // Drops the event from switching on, so that what follows comes from publishing alone.
    host.emitted.clear();
    const Json second = {{"tasks", Json::array()}};
    EXPECT_EQ(publish_summary(state, host, second), Answer(Json(nullptr)));
    EXPECT_EQ(host.emitted, (std::vector<Emitted>{{kWidgetLabel, kStateEvent, second}}));

    // Switching off keeps the summary for the next widget.
    ASSERT_TRUE(set_widget_enabled(state, host, false));
    EXPECT_EQ(read_summary(state), second);
}

TEST_F(WidgetSwitch, MovesAreRememberedOnlyWhileOnAndOffTheParkingPlace) {
    move(10, 20);  // off
    EXPECT_FALSE(data().position);
    EXPECT_TRUE(host.threads.empty());

    switch_on_at({10, 20});
    // Ignored moves must leave this counter alone as well as the position, or they could put off a
    // save that is already waiting.
    const auto generation = state.save_generation.load();
    move(10, 20);            // unchanged
    // One coordinate at -30,000 or less is enough to mark the parking place. The bound is exact:
    // -30,000 is ignored here, while -29,999 is kept below.
    move(-30'000, 50);       // minimised
    move(50, -32'000);
    EXPECT_EQ(data().position, (Position{10, 20}));
    EXPECT_EQ(state.save_generation.load(), generation);
    EXPECT_TRUE(host.threads.empty());

    move(-29'999, 5);
    EXPECT_EQ(data().position, (Position{-29'999, 5}));
    EXPECT_EQ(host.threads.size(), 1u);
}

// Series of moves (times in ms from the first); the one save comes exactly
// one period after the last move, however the moves fall against the period.
struct MoveSeries {
    // Becomes the test's name and the text printed when it fails.
    const char* name;
    std::vector<std::int64_t> times;
};

// GoogleTest finds this by argument lookup and prints the name instead of the bytes of the struct.
void PrintTo(const MoveSeries& series, std::ostream* out) { *out << series.name; }

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class WidgetSaveTiming : public WidgetSwitch, public ::testing::WithParamInterface<MoveSeries> {};

TEST_P(WidgetSaveTiming, OneSaveExactlyOnePeriodAfterTheLastMove) {
    switch_on_at({0, 0});
    // Switching on has saved once already; that save must not count below.
    host.save_times.clear();
    const std::vector<std::int64_t>& times = GetParam().times;
    // The moves after the first arrive while the debounce thread sleeps.
    std::size_t next = 1;
    // Delivers the moves that fall within this sleep, setting the clock to each one's own time
    // first. With {0, 300, 601} and a first sleep up to 600, the move at 300 is delivered and the
    // one at 601 waits for the next sleep.
    host.during_sleep = [&](std::int64_t until) {
        for (; next < times.size() && times[next] <= until; ++next) {
            host.now_ms = times[next];
            // Steps of 7 give each move a new position, since an unchanged one would be ignored.
            move(static_cast<int>(next) * 7, 3);
        }
    };
    // Differs from the starting 0,0 in y, so it counts as a move and starts the thread.
    move(0, 3);
    ASSERT_EQ(host.threads.size(), 1u);
    FakeHost::run_all(host.threads);

    EXPECT_EQ(next, times.size());
    ASSERT_EQ(host.save_times.size(), 1u);
    // The distance is measured from the last move. With a period of 600 ms, the series ending at
    // 950 is saved at 1550 and the one ending at 1198 at 1798.
    EXPECT_EQ(host.save_times.front() - times.back(), kSaveDebounce.count());
    // The first move has x 0, so a series of three ends at 2 * 7 = 14 and one of twenty at 19 * 7
    // = 133.
    const int last_x = static_cast<int>(times.size() - 1) * 7;
    EXPECT_EQ(file_text(file()), R"({"enabled":true,"x":)" + std::to_string(last_x) + R"(,"y":3})");
    EXPECT_FALSE(state.save_pending.load());
}

std::vector<std::int64_t> every_50_ms_for_a_second() {
    std::vector<std::int64_t> times;
    // Gives 0, 50 and so on up to 950, so moves keep coming after a 600 ms wait from the first
    // would have ended.
    for (int i = 0; i < 20; ++i) times.push_back(i * 50);
    return times;
}

// The last argument names the tests after their series. Such names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Series, WidgetSaveTiming,
    ::testing::Values(MoveSeries{"one_move", {0}},
                      MoveSeries{"twenty_in_a_second", every_50_ms_for_a_second()},
                      // The last move just after a whole period since the series began.
                      MoveSeries{"last_just_after_a_period", {0, 300, 601}},
                      MoveSeries{"last_just_before_the_save", {0, 599, 1198}}),
    [](const ::testing::TestParamInfo<MoveSeries>& info) { return std::string(info.param.name); });

TEST_F(WidgetSwitch, AMoveAsTheTimerRunsOutPutsTheSaveOffAgain) {
    switch_on_at({0, 0});
    host.save_times.clear();
    move(10, 10);
    // Acts on the first sleep, the one that ends one period after the move at time 0, and arms the
    // clock hook for the next reading.
    host.during_sleep = [&](std::int64_t until) {
        // The move lands while the thread reads the clock at the end of its wait.
        if (until == kSaveDebounce.count()) host.on_now = [&] { move(20, 20); };
    };
    FakeHost::run_all(host.threads);
    ASSERT_EQ(host.save_times.size(), 1u);
    // The second move lands when the clock stands at one period, so the save is due one full
    // period later, at twice the period.
    EXPECT_EQ(host.save_times.front(), 2 * kSaveDebounce.count());
    EXPECT_EQ(file_text(file()), R"({"enabled":true,"x":20,"y":20})");
    EXPECT_FALSE(state.save_pending.load());
}

TEST_F(WidgetSwitch, AMoveDuringTheSaveStartsANewThread) {
    switch_on_at({0, 0});
    host.during_sleep = nullptr;
    host.on_data_dir = [&] {
        host.on_data_dir = nullptr;
        move(500, 500);
    };
    move(400, 400);
    ASSERT_EQ(host.threads.size(), 1u);
    // The body is run by hand because run_all would also run the thread it starts, and the check
    // for that new thread would find an empty queue.
    auto body = std::move(host.threads.front());
    host.threads.pop_front();
    body();
    EXPECT_EQ(host.threads.size(), 1u);
    FakeHost::run_all(host.threads);
    EXPECT_EQ(file_text(file()), R"({"enabled":true,"x":500,"y":500})");
}

TEST_F(WidgetSwitch, CloseRequestIsCancelledAndSwitchesOff) {
    switch_on_at({1, 2});
    WindowEvent close{WindowEvent::Kind::CloseRequested, kWidgetLabel};
    on_widget_window_event(state, host, close);
    // The handler must veto the close before it returns, whereas the switching off waits in the
    // task queue.
    EXPECT_TRUE(close.prevent_close);
    EXPECT_TRUE(host.window);  // the switch runs as a task
    ASSERT_EQ(host.tasks.size(), 1u);
    FakeHost::run_all(host.tasks);
    EXPECT_FALSE(host.window);
    EXPECT_FALSE(widget_enabled(state));
    EXPECT_EQ(host.tray, std::vector<bool>{false});
    EXPECT_EQ(host.emitted, std::vector<Emitted>{changed(false)});

    // Other events of the widget's window queue no work.
    WindowEvent focus{WindowEvent::Kind::Focused, kWidgetLabel};
    on_widget_window_event(state, host, focus);
    EXPECT_TRUE(host.tasks.empty());
}

TEST_F(WidgetSwitch, TrayTogglesToTheOppositeOnTheRuntime) {
    toggle_widget_from_tray(state, host);
    // The call merely queues a task; the window appears once the task has run.
    EXPECT_FALSE(host.window);
    FakeHost::run_all(host.tasks);
    EXPECT_TRUE(host.window);
    toggle_widget_from_tray(state, host);
    FakeHost::run_all(host.tasks);
    EXPECT_FALSE(host.window);
    EXPECT_EQ(host.tray, (std::vector<bool>{true, false}));

    // Open failures are swallowed by the toggle, the widget stays off.
    host.open_error = "The desktop widget could not be opened.";
    toggle_widget_from_tray(state, host);
    FakeHost::run_all(host.tasks);
    EXPECT_FALSE(widget_enabled(state));
}

TEST_F(WidgetSwitch, RestoreOpensWhenOnAndForgetsInMemoryOnlyWhenItCannot) {
    // A fresh state is off, so there is nothing to open.
    restore_widget(state, host);
    EXPECT_FALSE(host.window);

    (*state.data.lock())->enabled = true;
    restore_widget(state, host);
    EXPECT_TRUE(host.window);
    // A successful restore leaves the tray alone; a failed one unchecks it, as seen below.
    EXPECT_TRUE(host.tray.empty());

    // Takes the window away without switching off, so the state still says on when the next
    // restore fails to open it.
    host.window = false;
    host.open_error = "The desktop widget could not be opened.";
    restore_widget(state, host);
    EXPECT_FALSE(widget_enabled(state));
    EXPECT_EQ(host.tray, std::vector<bool>{false});
    EXPECT_FALSE(std::filesystem::exists(file()));  // the next start tries again
    EXPECT_TRUE(host.emitted.empty());
}

}  // namespace
}  // namespace quillora::widget
