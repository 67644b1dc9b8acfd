// The pool hands connections out in the order requests asked for them.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app.hpp"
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

// Filling opens only the places not yet open (a lease already out counts),
// and what it opens waits idle: the leases that follow take those at once,
// each on a session of its own, and one more than the size is refused busy.
TEST(Pool, FillOpensEveryPlaceNotYetOpenAndNoMore) {
    Server& s = shared();
    Pool pool(s.database_url(), 3, 200);
    auto held = pool.acquire();
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_EQ(pool.fill(), 2);
    EXPECT_EQ(pool.fill(), 0);
    auto second = pool.acquire();
    auto third = pool.acquire();
    ASSERT_TRUE(second) << second.error().message;
    ASSERT_TRUE(third) << third.error().message;
    std::set<int> sessions = {(*held)->backend_pid(), (*second)->backend_pid(), (*third)->backend_pid()};
    EXPECT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions.count(0), 0u);
    auto fourth = pool.acquire();
    ASSERT_FALSE(fourth);
    EXPECT_TRUE(fourth.error().pool_busy);
}

// A database that cannot be reached while filling takes no place for good:
// every later request is answered the connection's own failure, as before,
// not a busy pool.
TEST(Pool, FillThatCannotConnectLeavesEveryPlaceFree) {
    Pool pool("host=/nonexistent-socket-folder dbname=none connect_timeout=2", 2, 200);
    EXPECT_EQ(pool.fill(), 0);
    for (int i = 0; i < 3; ++i) {
        auto lease = pool.acquire();
        ASSERT_FALSE(lease);
        EXPECT_FALSE(lease.error().pool_busy) << lease.error().message;
        EXPECT_FALSE(lease.error().message.empty());
    }
}

// A connection whose warm-up fails is closed, never lent, and its place is
// left to be opened on demand: the pool still lends as many connections as
// its size, and no more.
TEST(Pool, FillClosesAConnectionWhoseWarmupFailsAndLeavesItsPlaceFree) {
    Server& s = shared();
    Pool pool(s.database_url(), 3, 200);
    std::atomic<int> warmed{0};
    std::atomic<int> failed_pid{0};
    EXPECT_EQ(pool.fill([&](Connection& c) -> std::expected<void, DbError> {
        if (warmed++ > 0) return {};
        failed_pid = c.backend_pid();
        DbError e;
        e.message = "warm-up refused";
        return std::unexpected(e);
    }),
              2);
    EXPECT_EQ(warmed.load(), 3);
    std::vector<Lease> leases;
    std::set<int> sessions;
    for (int i = 0; i < 3; ++i) {
        auto lease = pool.acquire();
        ASSERT_TRUE(lease) << i << ": " << lease.error().message;
        sessions.insert((*lease)->backend_pid());
        leases.push_back(std::move(*lease));
    }
    EXPECT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions.count(failed_pid.load()), 0u);
    auto more = pool.acquire();
    ASSERT_FALSE(more);
    EXPECT_TRUE(more.error().pool_busy);
}

// The warm-up a server gives its pool runs against the real schema and
// leaves the session as a request expects to find it: no transaction open,
// the server's own role, no caller set, and nothing prepared under a name.
TEST(Pool, WarmingASessionLeavesItAsItWas) {
    Server& s = shared();
    Pool pool(s.database_url(), 1);
    auto catalog = load_catalog(pool);
    ASSERT_TRUE(catalog) << catalog.error();
    Connection c(s.database_url());
    ASSERT_TRUE(c.connect());
    auto before = c.exec("select current_user, coalesce(current_setting('request.user_id', true), '')");
    ASSERT_TRUE(before) << before.error().message;
    auto warmed = warm_session(*catalog, c);
    ASSERT_TRUE(warmed) << warmed.error().message;
    EXPECT_EQ(c.prepared_count(), 0u);
    auto after = c.exec("select current_user, coalesce(current_setting('request.user_id', true), ''), "
                        "(select count(*) from pg_prepared_statements)");
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->get(0, 0), before->get(0, 0));
    EXPECT_EQ(after->get(0, 1), before->get(0, 1));
    EXPECT_EQ(after->get(0, 2), "0");
}

// A server has opened its whole pool by the time it listens, so a first
// burst of requests does not queue behind new sessions being opened.
TEST(Pool, AServerHasOpenedItsWholePoolWhenItListens) {
    ServerOptions o;
    o.env = {{"QUILLORA_POOL_SIZE", "5"}};
    auto s = Server::start(o);
    ASSERT_TRUE(s->error.empty()) << s->error;
    // The server's sessions: its whole pool and the one that counts it among
    // the running instances, each holding the shared lock that does.
    EXPECT_EQ(sql(*s, "select count(*) from pg_stat_activity a where a.datname = current_database() "
                      "and a.backend_type = 'client backend' and a.pid <> pg_backend_pid() "
                      "and exists (select 1 from pg_locks l where l.pid = a.pid and l.locktype = 'advisory' "
                      "and l.classid = 7201 and l.objid = 10109 and l.granted)"),
              "6");
}

}  // namespace
}  // namespace quillora::backend::testing
