// Prepared statements kept per connection: reused, bounded, and correct
// after the tables under them change or the session under them is lost; and
// the schema step that gives key columns of existing databases collation "C".
#include <gtest/gtest.h>

#include "db.hpp"
#include "harness.hpp"
#include "probe_schema.hpp"

namespace quillora::backend::testing {
namespace {

TEST(Statements, ATextSeenTwiceIsPreparedOnceAndTheCacheStaysBounded) {
    Server& s = shared();
    Connection c(s.database_url());
    ASSERT_TRUE(c.connect());
    const std::string q = "select $1::int + 1";
    for (int i = 0; i < 4; ++i) {
        auto r = c.exec(q, {std::to_string(i)});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->scalar(), std::to_string(i + 1));
    }
    EXPECT_EQ(c.prepared_count(), 1u) << "once unnamed, then prepared and reused";
    auto on_server = c.exec("select count(*) from pg_prepared_statements");
    ASSERT_TRUE(on_server);
    EXPECT_EQ(on_server->scalar(), "1");

    // Many texts, each twice: the cache keeps the most recent ones and the
    // session drops the rest when the next transaction starts.
    Pool pool(s.database_url(), 1);
    {
        auto lease = pool.acquire();
        ASSERT_TRUE(lease);
        const int texts = static_cast<int>(Connection::kPreparedLimit) + 40;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < texts; ++i) {
                auto r = (*lease)->exec("select " + std::to_string(i) + " + $1::int", {"1"});
                ASSERT_TRUE(r) << r.error().message;
                ASSERT_EQ(r->scalar(), std::to_string(i + 1));
            }
        }
        EXPECT_EQ((*lease)->prepared_count(), Connection::kPreparedLimit);
    }
    auto tx = Transaction::begin(pool);
    ASSERT_TRUE(tx);
    auto left = tx->exec("select count(*) from pg_prepared_statements");
    ASSERT_TRUE(left);
    EXPECT_LE(std::stoul(left->scalar()), Connection::kPreparedLimit + 1);
}

TEST(Statements, AStatementWhoseTableChangedShapeIsPreparedAgain) {
    Server& s = shared();
    ProbeSchema probe(s, "statement_probe");
    Pool pool(s.database_url(), 1);
    const std::string q = "select * from statement_probe.t where id = $1::int";
    auto warm = [&] {
        for (int i = 0; i < 2; ++i) {
            auto tx = Transaction::begin(pool);
            ASSERT_TRUE(tx);
            auto r = tx->exec(q, {"1"});
            ASSERT_TRUE(r) << r.error().message;
            ASSERT_TRUE(tx->commit());
        }
    };

    // Outside a transaction block: answered at once with the new shape.
    warm();
    sql(s, "alter table statement_probe.t add column extra text default 'x'");
    {
        auto lease = pool.acquire();
        ASSERT_TRUE(lease);
        ASSERT_EQ((*lease)->prepared_count(), 1u);
        auto r = (*lease)->exec(q, {"1"});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(cells(*r), "1|one|x");
    }

    // First statement of a transaction, after act_as: the transaction starts
    // over with the same role and settings.
    warm();
    sql(s, "alter table statement_probe.t drop column extra");
    {
        auto tx = Transaction::begin(pool);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->act_as("00000000-0000-4000-8000-000000000001", {{"request.probe", "kept"}}));
        auto r = tx->exec("select *, current_user::text, current_setting('request.user_id'), "
                          "current_setting('request.probe') from statement_probe.t where id = $1::int",
                          {"2"});
        ASSERT_TRUE(r) << r.error().message;  // unnamed the first time: warm it as well
        ASSERT_TRUE(tx->commit());
    }
    const std::string as_user = "select *, current_user::text, current_setting('request.user_id'), "
                                "current_setting('request.probe') from statement_probe.t where id = $1::int";
    auto run_as = [&](bool then_again) -> std::expected<std::string, DbError> {
        auto tx = Transaction::begin(pool);
        if (!tx) return std::unexpected(tx.error());
        if (auto a = tx->act_as("00000000-0000-4000-8000-000000000001", {{"request.probe", "kept"}}); !a) {
            return std::unexpected(a.error());
        }
        if (then_again) {
            if (auto first = tx->exec("select 1"); !first) return std::unexpected(first.error());
        }
        auto r = tx->exec(as_user, {"2"});
        if (!r) return std::unexpected(r.error());
        if (auto c = tx->commit(); !c) return std::unexpected(c.error());
        return cells(*r);
    };
    ASSERT_TRUE(run_as(false));
    sql(s, "alter table statement_probe.t add column extra text default 'y'");
    auto again = run_as(false);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, "2|two|y|quillora_user|00000000-0000-4000-8000-000000000001|kept");

    // Not the first statement: what ran before it cannot be replayed, so the
    // request fails, and the next one is prepared afresh and answers.
    sql(s, "alter table statement_probe.t drop column extra");
    auto late = run_as(true);
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().stale_statement);
    EXPECT_EQ(late.error().sqlstate, "0A000");
    auto next = run_as(true);
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(*next, "2|two|quillora_user|00000000-0000-4000-8000-000000000001|kept");
}

TEST(Statements, ALostSessionLosesItsStatementsAndTheNextOnesArePreparedAgain) {
    Server& s = shared();
    Pool pool(s.database_url(), 1);
    const std::string q = "select $1::int * 2";
    int pid = 0;
    {
        auto lease = pool.acquire();
        ASSERT_TRUE(lease);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE((*lease)->exec(q, {"21"}));
        ASSERT_EQ((*lease)->prepared_count(), 1u);
        pid = (*lease)->backend_pid();
        // Statements dropped behind the connection's back (DISCARD ALL by a
        // pooler): the next use prepares them again.
        ASSERT_TRUE((*lease)->run_script("discard all"));
        auto r = (*lease)->exec(q, {"21"});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->scalar(), "42");
        ASSERT_TRUE((*lease)->exec(q, {"21"}));
        EXPECT_EQ((*lease)->prepared_count(), 1u);
    }
    // The database ends the session (a restart, an administrator): the pool
    // connects again, and the new session prepares what it runs.
    sql(s, "select pg_terminate_backend(" + std::to_string(pid) + ")");
    for (int i = 0; i < 3; ++i) {
        auto tx = Transaction::begin(pool);
        ASSERT_TRUE(tx) << tx.error().message;
        auto r = tx->exec(q, {"21"});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->scalar(), "42");
        ASSERT_TRUE(tx->commit());
    }
    auto lease = pool.acquire();
    ASSERT_TRUE(lease);
    EXPECT_NE((*lease)->backend_pid(), pid);
    EXPECT_EQ((*lease)->prepared_count(), 1u);
}

// A database made before task ids and record keys carried collation "C":
// the next server to start converts them, keeps the rows, and a page of a
// pull walks the key's index instead of sorting.
TEST(Statements, KeyColumnsOfAnExistingDatabaseTakeCollationC) {
    Server& s = shared();
    User u = sign_up(s, "collation");
    auto h = bearer(s, u);
    Json rows = Json::array();
    for (const char* id : {"b", "B", "a", "_x", "A-1", "a1"}) rows.push_back({{"id", id}, {"title", id}});
    ASSERT_EQ(s.json("POST", "/rest/v1/tasks", rows, h).status, 201);
    script(s, "alter table public.tasks alter column id type text collate \"default\"; "
              "alter table public.account_sync_documents alter column record_key type text collate \"default\"; "
              "delete from public.schema_migrations where name = '31_key_collation.sql'");
    auto collation = [&](const std::string& table, const std::string& column) {
        return sql(s, "select coalesce(collation_name, 'default') from information_schema.columns where table_schema = "
                      "'public' and table_name = '" + table + "' and column_name = '" + column + "'");
    };
    ASSERT_EQ(collation("tasks", "id"), "default");

    ServerOptions o;
    o.database_url = s.database_url();
    auto next = Server::start(o);
    ASSERT_TRUE(next->error.empty()) << next->error;
    EXPECT_EQ(collation("tasks", "id"), "C");
    EXPECT_EQ(collation("account_sync_documents", "record_key"), "C");
    EXPECT_EQ(collation("account_sync_documents", "collection"), "C");

    auto page = s.request("GET", "/rest/v1/tasks?select=id&order=id.asc&limit=4&offset=1", "", h);
    ASSERT_EQ(page.status, 200) << page.body;
    std::vector<std::string> ids;
    for (const auto& row : page.json()) ids.push_back(row["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "_x", "a", "a1"})) << "code-point order";
    Connection c(s.database_url());
    ASSERT_TRUE(c.connect());
    // Sorting is only discouraged, not forbidden: the planner still sorts when
    // no index gives the key's order, and whether it would rather sort after
    // another index depends on the statistics other tests left behind.
    ASSERT_TRUE(c.run_script("set enable_seqscan = off; set enable_sort = off"));
    auto plan = c.exec("explain select id from public.tasks where user_id = $1::uuid order by id limit 200", {u.id});
    ASSERT_TRUE(plan) << plan.error().message;
    std::string text;
    for (int i = 0; i < plan->rows(); ++i) text += plan->get(i, 0) + "\n";
    EXPECT_EQ(text.find("Sort"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillora::backend::testing
