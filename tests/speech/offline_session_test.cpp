/*
 * Runs offline dictation sessions against a fake recogniser and a fake clock, so that time limits
 * and races play out in a fixed order. A start creates the recogniser on a worker thread; stop,
 * cancel or dropping the engine then makes that worker finish or abort it and release it. Tests
 * hold the worker at latches, move the clock by hand, and read the shared log to see what the
 * worker did. A latch that a test leaves closed blocks the worker, so it has to be opened before
 * waiting for "released".
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <future>

#include "fakes.hpp"
#include "speech_offline/session.hpp"

using namespace quillora;
using namespace quillora::speech_offline;
using namespace std::chrono_literals;
using speech::Phrases;
using test::FakeClock;
using test::Latch;
using test::Log;

namespace {

// A recogniser whose set-up, finish and abort can be held at latches. It
// hears the phrases it was given; listen() waits until woken.
class FakeRecognition final : public Recognition {
public:
    // Shared by the test, the backend and the recognition through shared_ptr, because the worker
    // may still use it after a start or stop has given up.
    struct Script {
        Log log;
        Phrases phrases{"first", "second"};
        Latch setup, finishing, aborting;
        // Written by the worker without a lock of its own. Reading it is sound after awaiting a
        // later log entry, since the log's mutex orders the two threads.
        std::string thread_name;
    };
    explicit FakeRecognition(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    // This is the worker's last entry, so awaiting it tells a test that the recognition is gone
    // and the log is complete.
    ~FakeRecognition() override { m_script->log.add("released"); }

    void listen(std::chrono::milliseconds) override {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_woken; });
        // Clearing the flag makes each wake() end one listen(). A wake() that comes before
        // listen() is kept in the flag and not lost.
        m_woken = false;
    }
    void wake() override {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_cv.notify_all();
    }
    Phrases finish() override {
        // The wait comes before the entry, so "finished" in the log means that the latch was open
        // and the phrases are about to be returned.
        m_script->finishing.wait();
        m_script->log.add("finished");
        return m_script->phrases;
    }
    void abort() override {
        m_script->aborting.wait();
        m_script->log.add("aborted");
    }

private:
    std::shared_ptr<Script> m_script;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
};

class FakeBackend final : public RecognizerBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeRecognition::Script> script) : m_script(std::move(script)) {}
    // Empty means that create() succeeds; otherwise this is the error code it returns. It must be
    // set before the start, as the worker reads it without a lock.
    std::string failure;
    std::expected<std::unique_ptr<Recognition>, std::string> create(const std::string& language_id) override {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        m_script->thread_name = name;
        // Logged before the wait at the latch, so a test that sees this entry knows the worker is
        // in its set-up and not yet ready.
        m_script->log.add("create " + language_id);
        m_script->setup.wait();
        if (!failure.empty()) return std::unexpected(failure);
        return std::make_unique<FakeRecognition>(m_script);
    }

private:
    std::shared_ptr<FakeRecognition::Script> m_script;
};

// The members are initialised in the order they are declared: the backend needs the script, and
// deps needs both the backend and the clock. Reordering them would copy empty or unconstructed
// pointers.
struct Offline {
    std::shared_ptr<FakeRecognition::Script> script = std::make_shared<FakeRecognition::Script>();
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(script);
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    OfflineDeps deps{backend, clock};

    std::future<std::expected<std::unique_ptr<speech::Engine>, std::string>> start(const std::string& locale) {
        // Runs the start on another thread so the test can move the clock meanwhile. The lambda
        // uses this object's deps, so the object must outlive the start.
        return std::async(std::launch::async, [this, locale] { return start_offline_session(locale, deps); });
    }
    // Every latch open: nothing waits.
    std::unique_ptr<speech::Engine> started() {
        // Only the set-up latch is opened here; finish() and abort() still wait until the test
        // opens theirs.
        script->setup.release();
        auto engine = start_offline_session("en-US", deps);
        EXPECT_TRUE(engine);
        return engine ? std::move(*engine) : nullptr;
    }
};

}  // namespace

TEST(OfflineLanguage, TagsMapToLanguageIds) {
    // An empty id stands for a refused tag. Case is ignored and some regions share an id, as en-NZ
    // does with en-GB, but "eng" is not taken for "en" and "zh" alone is refused.
    const std::pair<const char*, const char*> table[] = {
        {"en-US", "409"}, {"EN-us", "409"}, {"en", "409"},    {"en-GB", "809"}, {"en-NZ", "809"}, {"en-IE", "809"},
        {"fr-CA", "40C"}, {"es-MX", "C0A"}, {"de-AT", "407"}, {"ja-JP", "411"}, {"zh-TW", "404"}, {"zh-Hant", "404"},
        {"zh-SG", "804"}, {"zh-hans", "804"}, {"zh-HK", ""},  {"zh-MO", ""},    {"zh", ""},       {"eng", ""},
        {"e", ""},        {"en_US", ""},    {"", ""},         {"it-IT", ""},
    };
    for (const auto& [tag, id] : table) EXPECT_EQ(offline_language_id(tag).value_or(""), id) << tag;
}

TEST(OfflineSession, StopAnswersThePhrasesAndTheWorkerEnds) {
    Offline o;
    // Opened before stop(), which would otherwise wait for a time limit that the standing clock
    // never reaches.
    o.script->finishing.release();
    auto engine = o.started();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->stop(), Phrases({"first", "second"}));
    o.script->log.await("released");
    EXPECT_EQ(o.script->log.entries(), (std::vector<std::string>{"create 409", "finished", "released"}));
    EXPECT_EQ(o.script->thread_name, kWorkerThreadName);
    // Linux allows a thread name 15 characters and a terminating zero; a longer one is refused and
    // the name would not be set.
    EXPECT_LE(std::string(kWorkerThreadName).size(), 15u);
}

TEST(OfflineSession, SetUpErrorsAreTheStartsAnswer) {
    for (const char* code : {speech::kLanguage, speech::kMicrophone, speech::kUnavailable}) {
        Offline o;
        o.backend->failure = code;
        o.script->setup.release();
        auto answer = start_offline_session("en-US", o.deps);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), code);
    }
    Offline o;
    auto unknown = start_offline_session("zh-HK", o.deps);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), speech::kLanguage);
    EXPECT_TRUE(o.script->log.entries().empty());  // no worker for an unknown language
}

// Ten seconds without readiness: the start gives up; the worker, once
// ready, finds nobody listening and winds down as on a cancel.
TEST(OfflineSession, ReadinessAfterTenSecondsIsTooLate) {
    Offline o;
    o.script->aborting.release();
    auto start = o.start("en-US");
    o.script->log.await("create 409");
    // The clock may move only after the start has begun its wait. The deadline is then 0 + 10,000
    // ms: at 9,999 the start is still waiting, and one more millisecond ends it. Advancing earlier
    // would push the deadline back by the same amount.
    o.clock->await_sleepers(1);
    o.clock->advance(9'999ms);
    EXPECT_EQ(start.wait_for(50ms), std::future_status::timeout);
    o.clock->advance(1ms);
    auto answer = start.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), speech::kUnavailable);
    // Set-up is held until the start has answered, so the worker becomes ready with its caller
    // already gone. It aborts, and "finished" never appears.
    o.script->setup.release();
    o.script->log.await("released");
    EXPECT_EQ(o.script->log.entries(), (std::vector<std::string>{"create 409", "aborted", "released"}));
}

TEST(OfflineSession, StopGivesUpAfterEightSeconds) {
    Offline o;
    auto engine = o.started();
    auto stopped = std::async(std::launch::async, [&] { return engine->stop(); });
    // With the finishing latch closed, stop() is the one waiting on the clock, with its deadline
    // at 8,000 ms.
    o.clock->await_sleepers(1);
    o.clock->advance(8'000ms);
    auto answer = stopped.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), speech::kUnavailable);
    o.script->finishing.release();  // the late answer is dropped
    o.script->log.await("released");
}

TEST(OfflineSession, CancelWaitsAtMostThreeSeconds) {
    Offline o;
    auto engine = o.started();
    auto cancelled = std::async(std::launch::async, [&] { engine->cancel(); });
    o.clock->await_sleepers(1);
    o.clock->advance(2'999ms);
    EXPECT_EQ(cancelled.wait_for(50ms), std::future_status::timeout);
    o.clock->advance(1ms);
    cancelled.get();
    // cancel() has already returned while abort() was still held; opening the latch lets the
    // worker complete the abort by itself.
    o.script->aborting.release();
    o.script->log.await("released");
    EXPECT_EQ(o.script->log.entries(), (std::vector<std::string>{"create 409", "aborted", "released"}));
}

TEST(OfflineSession, ADiscardedSessionWindsDownByItself) {
    Offline o;
    o.script->aborting.release();
    auto engine = o.started();
    // Dropping the engine without stop() or cancel() must lead the worker to abort, not to finish,
    // as the log shows.
    engine.reset();
    o.script->log.await("released");
    EXPECT_EQ(o.script->log.entries(), (std::vector<std::string>{"create 409", "aborted", "released"}));
}
