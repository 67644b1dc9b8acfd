/*
 * Checks how dictation sessions get their ids and how start, stop and cancel act on the one live
 * session when they overlap. Ids come from next_id, cancelled_through holds the highest cancelled
 * id, and the slot in parts.active holds the live session. Simple tests run blocking work inline;
 * the racing ones use ManualPool and per-locale gates to choose which step happens first. The fake
 * engines write to a shared log, whose order proves which engine was opened or cancelled and when.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "fakes.hpp"
#include "speech/sessions.hpp"

using namespace quillora;
using namespace quillora::speech;
using test::Latch;
using test::Log;
using test::ManualPool;

namespace {

using StartResult = std::expected<std::uint64_t, std::string>;

// Keeps a reference to the log and must not write to it from a destructor: Speech destroys its
// engines member, log included, before parts, which may still hold a live session.
class FakeEngine final : public Engine {
public:
    FakeEngine(Log& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    std::expected<Phrases, std::string> stop() override {
        m_log.add("stop " + m_name);
        return Phrases{"heard by " + m_name};
    }
    void cancel() override { m_log.add("cancel " + m_name); }

private:
    Log& m_log;
    std::string m_name;
};

// Engines named by their locale. A start waits at its gate when the test
// made one; `failing` locales answer that error code.
struct Engines {
    Log log;
    std::map<std::string, std::shared_ptr<Latch>> gates;
    // Read without the mutex, so a test must fill it before the start that should fail.
    std::map<std::string, std::string> failing;
    std::mutex mutex;

    std::shared_ptr<Latch> gate(const std::string& locale) {
        std::lock_guard lock(mutex);
        // Asking again for the same locale returns the latch already made. A gate must exist
        // before its start runs, or that start passes without waiting.
        return gates.emplace(locale, std::make_shared<Latch>()).first->second;
    }
    EngineStarter starter() {
        return [this](EngineKind kind, const std::string& locale) -> std::expected<std::unique_ptr<Engine>, std::string> {
            // Logged before the gate, so awaiting this entry tells a test that the start has
            // reached its engine and is about to be held.
            log.add(std::string(kind == EngineKind::Online ? "online " : "offline ") + "start " + locale);
            std::shared_ptr<Latch> g;
            {
                std::lock_guard lock(mutex);
                if (gates.count(locale)) g = gates[locale];
            }
            // The wait happens after the mutex is released. Holding it here would block gate() and
            // the starts of other locales until this gate opened.
            if (g) g->wait();
            if (failing.count(locale)) return std::unexpected(failing[locale]);
            return std::make_unique<FakeEngine>(log, locale);
        };
    }
};

struct Speech {
    // Both counters begin at 0, meaning that no id was issued and none cancelled; the first start
    // gets id 1.
    SpeechParts parts{std::make_shared<SessionSlot>(), std::make_shared<std::atomic<std::uint64_t>>(0),
                      std::make_shared<std::atomic<std::uint64_t>>(0)};
    Engines engines;
    // The task runs on the caller's thread before the poster returns, so a start through this pool
    // must not meet a closed gate: nobody would be left to open it.
    BlockingPoster inline_pool = [](std::function<void()> task) { task(); };

    StartResult start(const std::string& locale, std::optional<std::string> mode = "offline") {
        return speech_start(parts, locale, mode, engines.starter(), inline_pool);
    }
    std::future<StartResult> start_async(ManualPool& pool, const std::string& locale) {
        // The start waits for its posted task, so it needs a thread of its own while the test
        // decides when to run that task. The pool is held by reference and must outlive the start.
        return std::async(std::launch::async, [this, &pool, locale] {
            return speech_start(parts, locale, std::string("offline"), engines.starter(), pool.poster());
        });
    }
    std::optional<std::uint64_t> live_id() {
        auto slot = parts.active->lock();
        return **slot ? std::optional((**slot)->id) : std::nullopt;
    }
};

// The error code of an answer, or "" for a success.
template <typename E>
std::string code(const E& answer) {
    // Lets one comparison cover both outcomes, as an unexpected success shows up as an empty
    // string.
    return answer ? std::string() : answer.error();
}

std::vector<std::string> L(std::initializer_list<const char*> entries) { return {entries.begin(), entries.end()}; }

}  // namespace

TEST(SpeechSessions, BadLocaleOrModeTakesNoId) {
    Speech s;
    // Modes are matched with their exact case, an empty mode is not the same as a missing one, and
    // 36 characters is one more than a locale may have.
    const std::pair<std::string, std::optional<std::string>> refused[] = {
        {"", "offline"}, {std::string(36, 'a'), "offline"}, {"en-US", "Offline"},
        {"en-US", ""},   {"en-US", "ONLINE"},               {"en-US", "both"},
    };
    for (const auto& [locale, mode] : refused) {
        auto answer = s.start(locale, mode);
        ASSERT_FALSE(answer) << locale.size() << " " << mode.value_or("(none)");
        EXPECT_EQ(answer.error(), kUnavailable);
    }
    // Refusal comes before the id is taken and before an engine is asked for, so a bad call cannot
    // disturb a live session.
    EXPECT_EQ(s.parts.next_id->load(), 0u);
    EXPECT_TRUE(s.engines.log.entries().empty());

    EXPECT_EQ(s.start(std::string(35, 'b')), StartResult(1));
    // A missing mode selects the online engine, as the log below confirms.
    EXPECT_EQ(s.start("en-US", std::nullopt), StartResult(2));
    EXPECT_EQ(s.start("en-GB", "online"), StartResult(3));
    // Each "cancel" stands before the next "start": the live engine is ended before its successor
    // is opened.
    EXPECT_EQ(s.engines.log.entries(), L({"offline start " "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "cancel bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
                                          "online start en-US", "cancel en-US", "online start en-GB"}));
}

TEST(SpeechSessions, StopTakesOnlyTheMatchingSession) {
    Speech s;
    s.start("one");
    s.start("two");
    // A stop with the wrong id is refused and must leave session 2 as it was, so that the right
    // stop can still collect its phrases.
    auto other = speech_stop(s.parts, 1, s.inline_pool);  // session 2 is live
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), kUnavailable);
    EXPECT_EQ(s.live_id(), 2u);
    EXPECT_EQ(speech_stop(s.parts, 2, s.inline_pool), Phrases{"heard by two"});
    EXPECT_FALSE(speech_stop(s.parts, 2, s.inline_pool));
    // Without an id, stop takes whatever session is live; here none is left, so it fails as well.
    EXPECT_FALSE(speech_stop(s.parts, std::nullopt, s.inline_pool));
    EXPECT_FALSE(speech_stop(s.parts, 77, s.inline_pool));  // never issued
    s.start("three");
    EXPECT_EQ(speech_stop(s.parts, std::nullopt, s.inline_pool), Phrases{"heard by three"});
    EXPECT_EQ(s.parts.next_id->load(), 3u);
    // Stopping a session is not a cancel, so the bound stays at 0 after two successful stops.
    EXPECT_EQ(s.parts.cancelled_through->load(), 0u);
}

TEST(SpeechSessions, StartWhileLiveEndsTheLiveSessionFirstEvenWhenTheNewOneFails) {
    Speech s;
    s.start("one");
    s.engines.failing["two"] = kMicrophone;
    EXPECT_EQ(s.start("two"), StartResult(std::unexpected(std::string(kMicrophone))));
    // The first session is gone although the second start failed: it is cancelled before the new
    // engine is tried and not restored afterwards.
    EXPECT_EQ(s.engines.log.entries(), L({"offline start one", "cancel one", "offline start two"}));
    EXPECT_EQ(s.live_id(), std::nullopt);
    EXPECT_EQ(s.start("three"), StartResult(3));  // the failed id is never used again
}

TEST(SpeechSessions, CancelBoundIsCutToTheLastIssuedId) {
    Speech s;
    s.start("one");
    // Ids begin at 1, so a cancel of 0 succeeds without covering a session.
    ASSERT_TRUE(speech_cancel(s.parts, 0, s.inline_pool));
    EXPECT_EQ(s.parts.cancelled_through->load(), 0u);
    EXPECT_EQ(s.live_id(), 1u);

    ASSERT_TRUE(speech_cancel(s.parts, 99, s.inline_pool));
    // The bound becomes the smaller of 99 and the last issued id, 1. Keeping 99 would cancel the
    // next 98 starts before they began.
    EXPECT_EQ(s.parts.cancelled_through->load(), 1u);
    EXPECT_EQ(s.live_id(), std::nullopt);
    EXPECT_EQ(s.start("two"), StartResult(2));  // accepted after the cancel: untouched
    EXPECT_EQ(s.live_id(), 2u);
    ASSERT_TRUE(speech_cancel(s.parts, 1, s.inline_pool));  // an older id leaves it live
    EXPECT_EQ(s.live_id(), 2u);
    EXPECT_EQ(s.parts.cancelled_through->load(), 1u);  // never lowered
    // Without an id the cancel covers everything issued so far, which includes live session 2.
    ASSERT_TRUE(speech_cancel(s.parts, std::nullopt, s.inline_pool));
    EXPECT_EQ(s.live_id(), std::nullopt);
    EXPECT_EQ(s.engines.log.entries(), L({"offline start one", "cancel one", "offline start two", "cancel two"}));
}

// Two starts whose engines finish starting in either order: the older one
// always answers "cancelled", the newer one becomes live and stays live.
TEST(SpeechSessions, SupersededStartIsCancelledWhicheverEngineFinishesFirst) {
    for (bool older_first : {true, false}) {
        Speech s;
        ManualPool pool;
        // Both gates are made before the starts, so each engine is sure to be held once it has
        // logged its entry.
        auto gate_a = s.engines.gate("a");
        auto gate_b = s.engines.gate("b");
        auto a = s.start_async(pool, "a");
        pool.run(0);
        // Waiting here settles the ids: "a" has taken 1 before "b" is started and takes 2.
        s.engines.log.await("offline start a");
        auto b = s.start_async(pool, "b");
        pool.run(1);
        s.engines.log.await("offline start b");
        (older_first ? gate_a : gate_b)->release();
        (older_first ? gate_b : gate_a)->release();
        EXPECT_EQ(a.get(), StartResult(std::unexpected(std::string(kCancelled)))) << older_first;
        EXPECT_EQ(b.get(), StartResult(2)) << older_first;
        EXPECT_EQ(s.live_id(), 2u);
        auto log = s.engines.log.entries();
        // The older engine had been opened, so it has to be cancelled and not just dropped, while
        // the newer one must never be.
        EXPECT_NE(std::find(log.begin(), log.end(), "cancel a"), log.end());
        EXPECT_EQ(std::find(log.begin(), log.end(), "cancel b"), log.end());
    }
}

// An older start whose blocking work begins only after a newer session is
// live must leave that session alone.
TEST(SpeechSessions, LateOlderStartDoesNotEndTheNewerSession) {
    Speech s;
    ManualPool pool;
    auto a = s.start_async(pool, "a");
    // Makes sure that the task of "a" has index 0 and that its id is taken before "b" starts. The
    // id is issued before the blocking work, which is why "b" gets 2 although "a" has not run yet.
    pool.await_tasks(1);
    auto b = s.start_async(pool, "b");
    pool.run(1);
    EXPECT_EQ(b.get(), StartResult(2));
    // Only now does the work of "a" begin, with session 2 already live. It must see that it is
    // superseded before it ends a session or opens an engine.
    pool.run(0);
    EXPECT_EQ(a.get(), StartResult(std::unexpected(std::string(kCancelled))));
    EXPECT_EQ(s.live_id(), 2u);
    EXPECT_EQ(s.engines.log.entries(), L({"offline start b"}));  // the older start never opened an engine
}

TEST(SpeechSessions, CancelWithoutIdCoversARunningStart) {
    Speech s;
    ManualPool pool;
    auto gate = s.engines.gate("a");
    auto a = s.start_async(pool, "a");
    pool.run(0);
    s.engines.log.await("offline start a");
    // The cancel also waits for its posted task, so it runs on another thread while the test
    // starts task 1.
    auto cancelled = std::async(std::launch::async, [&] { return speech_cancel(s.parts, std::nullopt, pool.poster()); });
    pool.run(1);
    // The cancel answers while the engine is still held at its gate, so it does not wait for the
    // running start.
    EXPECT_TRUE(cancelled.get());
    gate->release();
    EXPECT_EQ(a.get(), StartResult(std::unexpected(std::string(kCancelled))));
    // The engine that came up after the cancel is cancelled too, not left recording with no
    // session to own it.
    EXPECT_EQ(s.engines.log.entries(), L({"offline start a", "cancel a"}));
    EXPECT_EQ(s.live_id(), std::nullopt);
}

TEST(SpeechSessions, BrokenSlotAndUnfinishedTasksAnswerUnavailable) {
    Speech s;
    // Discards the task unrun. The start must notice that no result can come and answer an error,
    // where waiting would never end; it has used id 1 by then.
    BlockingPoster dropping = [](std::function<void()>) {};
    EXPECT_EQ(speech_start(s.parts, "en-US", std::nullopt, s.engines.starter(), dropping),
              StartResult(std::unexpected(std::string(kUnavailable))));
    // The exception from the poster must become an error answer and not reach the caller of stop.
    BlockingPoster throwing = [](std::function<void()>) { throw std::runtime_error("no threads"); };
    EXPECT_FALSE(speech_stop(s.parts, std::nullopt, throwing));

    // From here the slot cannot be locked. The start below still takes id 2 before it fails on the
    // slot.
    s.parts.active->poison_for_test();
    EXPECT_EQ(s.start("en-US"), StartResult(std::unexpected(std::string(kUnavailable))));
    EXPECT_EQ(code(speech_stop(s.parts, 1, s.inline_pool)), kUnavailable);
    EXPECT_EQ(code(speech_cancel(s.parts, 5, s.inline_pool)), kUnavailable);
    EXPECT_EQ(s.parts.next_id->load(), 2u);            // the ids stay consumed
    // The cancel of 5 was cut to the last issued id, 2, and stored before the slot was tried, so
    // its failure does not undo it.
    EXPECT_EQ(s.parts.cancelled_through->load(), 2u);  // the cancel's raise stays
}

TEST(SpeechSessions, EngineErrorsPassUnchanged) {
    // Its stop() fails with kMicrophone, a code unlike the kUnavailable that the session code
    // gives for its own failures, so a replaced code would be noticed.
    class Failing final : public Engine {
    public:
        std::expected<Phrases, std::string> stop() override { return std::unexpected(std::string(kMicrophone)); }
        void cancel() override {}
    };
    Speech s;
    EngineStarter starter = [](EngineKind, const std::string&) -> std::expected<std::unique_ptr<Engine>, std::string> {
        return std::make_unique<Failing>();
    };
    ASSERT_TRUE(speech_start(s.parts, "en-US", std::nullopt, starter, s.inline_pool));
    EXPECT_EQ(code(speech_stop(s.parts, 1, s.inline_pool)), kMicrophone);
    EXPECT_EQ(code(start_online_session("en-US")), kUnavailable);
}

TEST(SpeechSessions, SettingsPages) {
    std::vector<std::string> opened;
    auto opener = [&](const std::string& uri) {
        opened.push_back(uri);
        return true;
    };
    EXPECT_TRUE(open_speech_settings("privacy", opener));
    EXPECT_TRUE(open_speech_settings("language", opener));
    // Page names must match exactly: other case, an empty name and a trailing space are all
    // refused.
    for (const char* page : {"Privacy", "", "LANGUAGE", "privacy "})
        EXPECT_EQ(code(open_speech_settings(page, opener)), kUnavailable) << page;
    // Just the two accepted pages are listed, so a refused name never reached the opener.
    EXPECT_EQ(opened, (std::vector<std::string>{"ms-settings:privacy-speech", "ms-settings:regionlanguage"}));
    // A known page still gives an error when the opener reports that it could not open it.
    EXPECT_EQ(code(open_speech_settings("privacy", [](const std::string&) { return false; })), kUnavailable);
}
