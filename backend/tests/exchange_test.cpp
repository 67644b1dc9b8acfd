// A page read in one exchange with the database: the session's check and the
// page's transaction sent together on one connection. It must answer what
// the statements answered one by one, refuse in the same order, leave the
// connection as a transaction leaves it, and survive what a connection meets
// (tables changing shape, statements dropped, the session ended).
#include <gtest/gtest.h>

#include "db.hpp"
#include "harness.hpp"
#include "probe_schema.hpp"

namespace quillora::backend::testing {
namespace {

constexpr const char* kUser = "00000000-0000-4000-8000-0000000000e1";

// What the connection holds between requests: no transaction, its own role, no caller.
std::string session_state(Connection& c) {
    auto r = c.exec("select current_user::text, coalesce(current_setting('request.user_id', true), '') || '.', "
                    "current_setting('statement_timeout')");
    return r ? cells(*r) : "failed: " + r.error().message;
}

const Statement kCheck{"select 1 from exchange_probe.t where id = $1::int", {"1"}};
const Statement kRead{"select t.*, current_user::text, current_setting('request.user_id') "
                      "from exchange_probe.t t where id <= $1::int order by id",
                      {"2"}};

TEST(Exchange, AnswersTheCheckAndTheReadsAsEachAloneAndLeavesNothingBehind) {
    Server& s = shared();
    ProbeSchema probe(s, "exchange_probe");
    Connection c(s.database_url());
    ASSERT_TRUE(c.connect());
    std::string before = session_state(c);
    ASSERT_EQ(before.find("quillora_user"), std::string::npos) << before;
    const char* both = "1|one|quillora_user|00000000-0000-4000-8000-0000000000e1\n"
                       "2|two|quillora_user|00000000-0000-4000-8000-0000000000e1";
    struct Case {
        const char* what;
        Statement check;
        std::vector<Statement> reads;
        const char* check_cells;  // nullptr: the check fails
        const char* read_cells;   // nullptr: the reads are left out
    } cases[] = {
        {"both answer", kCheck, {kRead}, "1", both},
        // The check is a transaction of its own, as it was alone: the reads
        // run whatever it answers, and the caller decides.
        {"a check without rows", {kCheck.sql, {"9"}}, {kRead}, "", both},
        {"a failing check", {kCheck.sql, {"x"}}, {kRead}, nullptr, both},
        {"a failing read leaves the reads out", kCheck, {{kRead.sql, {"x"}}}, "1", nullptr},
        {"a read quillora_user may not make", kCheck, {{"select count(*) from auth.users", {}}}, "1", nullptr},
        {"a read that does not parse", kCheck, {kRead, {"select nope from exchange_probe.t", {}}}, "1", nullptr},
        {"two reads", kCheck, {kRead, {"select count(*) from exchange_probe.t", {}}}, "1", "2"},
    };
    // Three rounds: unnamed the first time, prepared the second, reused the third.
    for (int round = 0; round < 3; ++round) {
        for (const auto& k : cases) {
            auto a = c.check_then_read(k.check, kUser, k.reads);
            if (k.check_cells) {
                ASSERT_TRUE(a.check) << k.what << ": " << a.check.error().message;
                EXPECT_EQ(cells(*a.check), k.check_cells) << k.what;
            } else {
                EXPECT_FALSE(a.check) << k.what;
            }
            if (k.read_cells) {
                ASSERT_TRUE(a.reads) << k.what;
                ASSERT_EQ(a.reads->size(), k.reads.size()) << k.what;
                EXPECT_EQ(cells(a.reads->back()), k.read_cells) << k.what;
            } else {
                EXPECT_FALSE(a.reads) << k.what;
            }
            EXPECT_EQ(session_state(c), before) << k.what << ", round " << round;
        }
    }
    // Every text that returned is prepared once, whether it failed or not.
    auto on_server = c.exec("select count(*) from pg_prepared_statements");
    ASSERT_TRUE(on_server);
    EXPECT_EQ(on_server->scalar(), std::to_string(c.prepared_count()));
    EXPECT_GE(c.prepared_count(), 7u) << "check, begin, timeout, role, caller, read, commit";
}

TEST(Exchange, ATableThatChangedShapeDroppedStatementsOrAnEndedSessionAreMetOnce) {
    Server& s = shared();
    ProbeSchema probe(s, "exchange_probe");
    Pool pool(s.database_url(), 1);
    auto exchange = [&]() -> std::string {
        auto lease = pool.acquire();
        if (!lease) return "no connection: " + lease.error().message;
        auto a = (*lease)->check_then_read(kCheck, kUser, {{"select * from exchange_probe.t where id = $1::int", {"1"}}});
        if (!a.check) return "check failed: " + a.check.error().message;
        if (!a.reads) return "reads left out";
        return cells(a.reads->front());
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(exchange(), "1|one");
    sql(s, "alter table exchange_probe.t add column extra text default 'x'");
    EXPECT_EQ(exchange(), "1|one|x");
    {
        auto lease = pool.acquire();
        ASSERT_TRUE(lease);
        ASSERT_TRUE((*lease)->run_script("discard all"));
    }
    EXPECT_EQ(exchange(), "1|one|x");
    int pid = 0;
    {
        auto lease = pool.acquire();
        ASSERT_TRUE(lease);
        pid = (*lease)->backend_pid();
    }
    sql(s, "select pg_terminate_backend(" + std::to_string(pid) + ")");
    EXPECT_EQ(exchange(), "1|one|x");
    auto lease = pool.acquire();
    ASSERT_TRUE(lease);
    EXPECT_NE((*lease)->backend_pid(), pid);
}

// A closed session is refused before anything the request asks is looked at,
// as when the session was checked on its own; an open one gets the request's
// own answer, including errors the database finds in the page's statement.
TEST(Exchange, PageRequestsAreRefusedInTheSameOrderAsBefore) {
    Server& s = shared();
    User live = sign_up(s, "exchange-live");
    User gone = sign_up(s, "exchange-gone");
    for (const char* id : {"a", "b", "c"}) {
        ASSERT_EQ(s.json("POST", "/rest/v1/tasks", {{"id", id}, {"title", id}}, bearer(s, live)).status, 201);
    }
    ASSERT_EQ(s.request("POST", "/auth/v1/logout?scope=local", "", bearer(s, gone)).status, 204);
    struct Case {
        std::string path;
        int live_status;
        std::string live_code;
    } cases[] = {
        {"/rest/v1/tasks?select=id", 200, ""},
        {"/rest/v1/tasks?select=id,nope", 400, "42703"},
        {"/rest/v1/tasks?order=id.sideways", 400, "PGRST100"},
        {"/rest/v1/tasks?updated_at=eq.not-a-time", 400, "22007"},
        {"/rest/v1/tasks?priority=eq.1;drop", 400, "22P02"},
        {"/rest/v1/no_such_table", 404, "PGRST205"},
        {"/rest/v1/rpc/no_such_function", 404, "PGRST202"},
    };
    for (const auto& c : cases) {
        for (const char* method : {"GET", "HEAD"}) {
            auto refused = s.request(method, c.path, "", bearer(s, gone));
            EXPECT_EQ(refused.status, 401) << method << " " << c.path << " " << refused.body;
            if (std::string(method) == "GET") {
                EXPECT_EQ(refused.json()["message"], "Session not found") << c.path;
                EXPECT_EQ(refused.json()["code"], "PGRST301") << c.path;
            }
            if (c.path.find("rpc/") != std::string::npos) continue;  // procedures are called with POST
            auto answered = s.request(method, c.path, "", bearer(s, live));
            EXPECT_EQ(answered.status, c.live_status) << method << " " << c.path << " " << answered.body;
            if (!c.live_code.empty() && std::string(method) == "GET") {
                EXPECT_EQ(answered.json()["code"], c.live_code) << c.path << " " << answered.body;
            }
        }
    }
    // The answer's parts: rows in key order with the asked columns, the range, the total when asked.
    auto headers = bearer(s, live);
    headers.emplace("Prefer", "count=exact");
    auto page = s.request("GET", "/rest/v1/tasks?select=id,title&order=id.asc&limit=2&offset=1", "", headers);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.body, R"([{"id":"b","title":"b"}, )" "\n" R"( {"id":"c","title":"c"}])");
    EXPECT_EQ(page.headers.find("Content-Range")->second, "1-2/3");
    auto head = s.request("HEAD", "/rest/v1/tasks?select=id&limit=2", "", headers);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.headers.find("Content-Range")->second, "0-1/3");
    auto empty = s.request("GET", "/rest/v1/tasks?select=id&id=eq.none", "", bearer(s, live));
    EXPECT_EQ(empty.body, "[]");
    EXPECT_EQ(empty.headers.find("Content-Range")->second, "*/*");
    // Someone else's rows stay out of reach whatever the filters say.
    EXPECT_EQ(s.request("GET", "/rest/v1/tasks?select=id&user_id=eq." + live.id, "", bearer(s, sign_up(s, "exchange-third")))
                  .body,
              "[]");
}

}  // namespace
}  // namespace quillora::backend::testing
