/*
 * Checks which stored reminders a delivery pass picks, that it saves before it shows, and what it
 * reports when either step fails. The fixture fills a cache through set_reminders(); pass() then
 * moves a fake clock on and runs one pass over that same cache. The hooks write to a log and an
 * event list that the tests compare with what they expect. Tests that look into the cache do so
 * under its lock and give the lock up before the next pass.
 */
#include "reminders/reminder_delivery.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace quillora::reminders {
namespace {

using namespace test;  // temporary home and file helpers

constexpr std::uint64_t kStart = 1'750'000'000'000;

// The title and body both derive from the id, so the show hook can tell when a title arrives with
// another reminder's body.
Reminder make(std::string id, std::uint64_t at) { return Reminder{id, "Title " + id, "Body " + id, at}; }

// A delivery pass run against a fake clock, notifier and event sink, with the
// real store file under a temporary data folder.
class Delivery : public ::testing::Test {
protected:
    Delivery() {
        DeliveryHooks hooks;
        hooks.now = [this] { return now; };
        hooks.show = [this](std::string_view title, std::string_view body) -> std::expected<void, std::string> {
            log.push_back("show " + std::string(title));
            // Cuts off "Title ", six characters: "Title r103" leaves "r103", so the body has to be
            // "Body r103".
            EXPECT_EQ(body, "Body " + std::string(title).substr(6));
            if (show_fails) return std::unexpected(std::string("The notification could not be displayed."));
            return {};
        };
        hooks.emit_error = [this](const std::string& message) { events.push_back(message); };
        hooks.save = [this](const ReminderStore& store) -> std::expected<void, std::string> {
            // Logged before the failure check, so a failed attempt shows up in the log too.
            log.push_back("save");
            if (save_fails) return std::unexpected(std::string("Changes could not be flushed; previous data was preserved."));
            return save_reminder_store(store);
        };
        delivery.emplace(cache, std::move(hooks));
    }

    void set(std::vector<Reminder> list) {
        auto answer = set_reminders(cache, "guest", std::move(list), [this] { return now; });
        // A failed assertion here only leaves this helper; the calling test runs on with the
        // failure recorded.
        ASSERT_TRUE(answer) << answer.error();
    }

    std::vector<std::string> shown() const {
        std::vector<std::string> titles;
        for (const auto& entry : log) {
            // "show Title a" becomes "Title a"; the "save" entries are left out.
            if (entry.starts_with("show ")) titles.push_back(entry.substr(5));
        }
        return titles;
    }

    // Runs one pass, the clock moving on by the pass period first.
    std::vector<std::string> pass() {
        // The first pass() therefore runs at kStart + 5,000. A test that needs an exact time sets
        // the clock 5,000 ms earlier. The log restarts with each pass, while events pile up over
        // the whole test.
        now += 5'000;
        log.clear();
        delivery->run_pass();
        return shown();
    }

    TempHome home;
    ReminderCache cache;
    std::uint64_t now = kStart;
    bool show_fails = false;
    bool save_fails = false;
    std::vector<std::string> log;
    std::vector<std::string> events;
    // Optional so that the constructor can fill the hooks first. Declared last so that it is
    // destroyed first, before the cache and lists that its hooks use.
    std::optional<ReminderDelivery> delivery;
};

std::vector<std::string> titles(int from, int to) {
    std::vector<std::string> result;
    // The range excludes its end: titles(0, 10) gives "Title r100" to "Title r109".
    for (int i = from; i < to; ++i) result.push_back("Title r" + std::to_string(100 + i));
    return result;
}

TEST_F(Delivery, NothingHappensBeforeTheFirstSetReminders) {
    delivery->run_pass();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(Delivery, PoisonedLockSkipsThePass) {
    set({make("a", kStart)});
    // Poisoned after a due reminder is stored, so the lock alone accounts for the empty pass.
    cache.poison_for_test();
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(Delivery, TwentyFiveDueRemindersDrainTenAtATimeInListOrder) {
    std::vector<Reminder> list;
    // All share one due time, so the order shown can only come from the list.
    for (int i = 0; i < 25; ++i) list.push_back(make("r" + std::to_string(100 + i), kStart + 1000));
    set(list);

    EXPECT_EQ(pass(), titles(0, 10));
    EXPECT_EQ(pass(), titles(10, 20));
    EXPECT_EQ(pass(), titles(20, 25));
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(Delivery, EachReminderIsSavedAsDeliveredBeforeItIsShown) {
    set({make("a", kStart)});
    std::string file_when_shown;
    DeliveryHooks hooks;
    hooks.now = [this] { return now; };
    hooks.emit_error = [](const std::string&) {};
    hooks.show = [&](std::string_view, std::string_view) -> std::expected<void, std::string> {
        // Reads the file from inside the show hook, which captures what was on disk at the moment
        // of showing. No save hook is set here, so the pass has to write the real store by itself.
        file_when_shown = file_text(home.app() / kStoreFileName);
        return {};
    };
    ReminderDelivery checking(cache, std::move(hooks));
    now += 5'000;
    checking.run_pass();

    auto stored = parse_reminder_store(file_when_shown);
    ASSERT_TRUE(stored);
    // The recorded value is the time of the pass, kStart + 5,000, not the time the reminder was
    // due.
    EXPECT_EQ(stored->delivered.at(reminder_delivery_key("guest", make("a", kStart))), now);
}

TEST_F(Delivery, ShownOnceEvenWhenTheSameListArrivesAgain) {
    set({make("a", kStart + 2'000), make("b", kStart + 60'000)});
    EXPECT_EQ(pass(), std::vector<std::string>{"Title a"});
    set({make("a", kStart + 2'000), make("b", kStart + 60'000)});
    EXPECT_TRUE(pass().empty());
    now = kStart + 60'000 - 5'000;
    EXPECT_EQ(pass(), std::vector<std::string>{"Title b"});  // due exactly now
    EXPECT_TRUE(pass().empty());
}

TEST_F(Delivery, RemindersMoreThanADayLateAreRecordedButNotShown) {
    // Known reminders that came due while the program was closed.
    set({make("exact", kStart + 1000), make("over", kStart + 999), make("fresh", kStart + 2000)});
    ReminderCache next_run;
    // The pass adds 5,000 ms, so "exact" is then 86,400,000 ms late and still shown, while "over"
    // is 86,400,001 ms late and only recorded.
    now = kStart + 1000 + 86'400'000 - 5'000;
    // The new cache is empty, so this call loads the file written above. The reminders in it count
    // as known and escape the one-minute rule for late newcomers.
    ASSERT_TRUE(set_reminders(next_run, "guest",
                              {make("exact", kStart + 1000), make("over", kStart + 999), make("fresh", kStart + 2000)},
                              [this] { return now; }));
    // Moves the loaded store into the fixture's cache, the one that the delivery object reads.
    std::swap(**cache.lock(), **next_run.lock());

    EXPECT_EQ(pass(), (std::vector<std::string>{"Title exact", "Title fresh"}));
    EXPECT_TRUE(events.empty());
    auto access = cache.lock();
    EXPECT_FALSE(is_reminder_due(***access, make("over", kStart + 999), now));
    // The pass needs this lock, so it is given up first.
    access.reset();
    EXPECT_TRUE(pass().empty());
}

TEST_F(Delivery, ClockJumpingForwardDeliversWhatBecameDueAtOnce) {
    set({make("a", kStart + 3'600'000), make("b", kStart + 7'200'000), make("c", kStart + 9'000'000)});
    EXPECT_TRUE(pass().empty());
    now = kStart + 8'000'000;  // as after a suspend
    // The pass runs at kStart + 8,005,000: "a" and "b" are past due by less than a day, and "c" is
    // still ahead.
    EXPECT_EQ(pass(), (std::vector<std::string>{"Title a", "Title b"}));
}

TEST_F(Delivery, SaveFailureReportsAtMostOncePerMinuteAndRetriesUntilSaved) {
    set({make("a", kStart), make("b", kStart)});
    save_fails = true;

    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(log, std::vector<std::string>{"save"});  // the rest of the batch waits
    EXPECT_EQ(events, std::vector<std::string>{kReminderNotSaved});
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(pass().empty());  // 60,000 ms since the report: not more
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(pass().empty());  // 65,000 ms
    EXPECT_EQ(events.size(), 2u);

    save_fails = false;
    // Neither reminder was recorded while saving failed, so both are still due.
    EXPECT_EQ(pass(), (std::vector<std::string>{"Title a", "Title b"}));
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(Delivery, FailureToShowIsReportedForEachReminderAndNotRetried) {
    set({make("a", kStart), make("b", kStart)});
    show_fails = true;
    // Showing comes after the save, so a failed reminder is already recorded and never comes back.
    // The pass also goes on to "b", unlike after a failed save.
    EXPECT_EQ(pass(), (std::vector<std::string>{"Title a", "Title b"}));
    EXPECT_EQ(events, (std::vector<std::string>{kReminderNotShown, kReminderNotShown}));
    show_fails = false;
    EXPECT_TRUE(pass().empty());
}

TEST_F(Delivery, FailedSavePrunesButDoesNotRecord) {
    set({make("a", kStart)});
    {
        // The inner block releases the lock before pass() needs it.
        auto access = cache.lock();
        (**access)->delivered["ancient"] = 1;
    }
    save_fails = true;
    pass();
    auto access = cache.lock();
    // The old entry is gone from memory although the save failed, but "a" must not stay marked as
    // delivered, or it would never be shown.
    EXPECT_FALSE((**access)->delivered.contains("ancient"));
    EXPECT_TRUE(is_reminder_due(***access, make("a", kStart), now));
}

}  // namespace
}  // namespace quillora::reminders
