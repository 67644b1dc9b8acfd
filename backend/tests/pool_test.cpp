// The pool hands connections out in the order requests asked for them.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "db.hpp"
#include "harness.hpp"

namespace quillora::backend::testing {
namespace {

void wait_until_waiting(Pool& pool, std::size_t n) {
    while (pool.waiting() < n) std::this_thread::yield();
}

// A request that comes back for a connection right after giving one back (a
// session check, then the request's transaction) queues behind those already
// waiting instead of taking the connection it just released; waiters are
// served first come, first served.
TEST(Pool, WaitingRequestsAreServedInTheOrderTheyAsked) {
    Server& s = shared();
    Pool pool(s.database_url(), 1, 60'000);
    std::mutex order_mutex;
    std::vector<std::string> order;
    auto note = [&](const std::string& who) {
        std::lock_guard lock(order_mutex);
        order.push_back(who);
    };
    auto first = pool.acquire();
    ASSERT_TRUE(first) << first.error().message;
    std::vector<std::thread> others;
    for (const char* who : {"second", "third"}) {
        std::size_t ahead = pool.waiting();
        others.emplace_back([&, who] {
            auto lease = pool.acquire();
            EXPECT_TRUE(lease) << who;
            note(who);
        });
        wait_until_waiting(pool, ahead + 1);
    }
    { auto done = std::move(*first); }
    {
        auto again = pool.acquire();
        ASSERT_TRUE(again) << again.error().message;
        note("first, again");
    }
    for (auto& t : others) t.join();
    EXPECT_EQ(order, (std::vector<std::string>{"second", "third", "first, again"}));
}

}  // namespace
}  // namespace quillora::backend::testing
