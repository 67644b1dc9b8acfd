#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "framework/app.hpp"
#include "framework/runtime.hpp"

using namespace quillora::framework;

TEST(Runtime, ThreadPoolRunsTasksConcurrentlyAndSurvivesThrowingTasks) {
    // Pools live for the whole process (their threads are detached).
    ThreadPool& pool = *new ThreadPool(2);
    pool.spawn([] { throw std::runtime_error("boom"); });
    std::latch both(2);
    std::promise<void> done;
    std::atomic<int> count{0};
    for (int i = 0; i < 2; ++i)
        pool.spawn([&] {
            both.arrive_and_wait();  // only returns when both run at once
            if (++count == 2) done.set_value();
        });
    done.get_future().wait();
    EXPECT_EQ(count.load(), 2);
}

TEST(Runtime, ThreadPoolGrowsForBlockedTasks) {
    ThreadPool& pool = *new ThreadPool(8);
    const int n = 5;
    std::latch all(n);
    std::promise<void> done;
    std::atomic<int> finished{0};
    for (int i = 0; i < n; ++i)
        pool.spawn([&] {
            all.arrive_and_wait();  // every task blocks until all five run
            if (++finished == n) done.set_value();
        });
    done.get_future().wait();
    EXPECT_GE(pool.live_threads(), static_cast<std::size_t>(n));
}

// Two tasks at once start two threads, however many the pool may start
// (an idle thread ends later, so it may hold fewer, never more).
TEST(Runtime, ThreadPoolStartsOnlyTheThreadsItsTasksNeed) {
    ThreadPool& pool = *new ThreadPool(8);
    std::latch both(2);
    std::latch done(2);
    for (int i = 0; i < 2; ++i)
        pool.spawn([&] {
            both.arrive_and_wait();
            done.count_down();
        });
    done.wait();
    EXPECT_LE(pool.live_threads(), 2u);
}

// An answer with bytes reaches a responder without a binary channel as the
// same JSON value a tree would give, the head's keys kept.
TEST(Responder, BytesAnswerReadsAsItsJsonValue) {
    quillora::Json got;
    auto responder = quillora::framework::Responder::from_function([&](bool ok, const quillora::Json& v) {
        EXPECT_TRUE(ok);
        got = v;
    });
    responder.resolve_bytes(quillora::Json{{"mimeType", "image/png"}, {"z", "\x01\x02bytes"}}, "bytes", {0, 255, 7, 10});
    EXPECT_EQ(got, (quillora::Json{{"bytes", {0, 255, 7, 10}}, {"mimeType", "image/png"}, {"z", "\x01\x02bytes"}}));
    EXPECT_TRUE(responder.answered());
}
