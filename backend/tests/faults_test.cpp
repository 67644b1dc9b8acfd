// The test switch's fault injection: every failure the client has to map.
#include <gtest/gtest.h>

#include <chrono>

#include <thread>

#include "db.hpp"
#include "harness.hpp"

namespace quillora::backend::testing {
namespace {

struct FaultsCleared {
    // Keeps a reference, so it has to be declared after the server it clears and in the same scope
    // or an inner one.
    const Server& s;
    // Runs even when a failed ASSERT leaves the test early, so a fault that is still pending
    // cannot hit a later test on the shared server.
    ~FaultsCleared() { (void)s.request("DELETE", "/test/v1/faults"); }
};

// A failed ASSERT here returns from this helper only: the test is marked as failed, but the caller
// goes on with its next line.
void inject(const Server& s, Json fault) { ASSERT_EQ(s.json("POST", "/test/v1/faults", fault).status, 200) << fault.dump(); }

TEST(Faults, StatusFaultsWithAndWithoutTheProjectHeader) {
    Server& s = shared();
    FaultsCleared cleanup{s};
    User u = sign_up(s, "status");
    auto h = bearer(s, u);
    // 503 appears twice because the status alone does not tell the two kinds apart: without the
    // project header the body is not JSON, with it the body is.
    struct Case {
        int status;
        bool with_ref;
        bool json;
    } cases[] = {{502, false, false}, {503, false, false}, {504, false, false}, {503, true, true},
                 {401, true, true},   {409, true, true},   {429, true, true},   {500, true, true}};
    for (const auto& c : cases) {
        // The fault names the path without a query, yet it is expected to meet the request below,
        // which carries "?select=id".
        inject(s, {{"kind", "status"}, {"path", "/rest/v1/tasks"}, {"status", c.status}, {"with_ref", c.with_ref}});
        auto r = s.request("GET", "/rest/v1/tasks?select=id", "", h);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.has_header("sb-project-ref"), c.with_ref) << c.status;
        EXPECT_EQ(parse_strict_json(r.body).has_value(), c.json) << c.status;
        // One request only: the next one is served normally.
        EXPECT_EQ(s.request("GET", "/rest/v1/tasks?select=id", "", h).status, 200);
    }
}

TEST(Faults, DroppedConnectionsBeforeAndAfterApplying) {
    Server& s = shared();
    FaultsCleared cleanup{s};
    User u = sign_up(s, "drops");
    auto h = bearer(s, u);
    inject(s, {{"kind", "drop_before"}, {"method", "POST"}, {"path", "/rest/v1/tasks"}});
    // A dropped connection leaves request() without a response, and it then returns a Reply it
    // never filled in. The test can therefore only ask that the status is not 201.
    EXPECT_NE(s.json("POST", "/rest/v1/tasks", {{"id", "before"}, {"title", "t"}}, h).status, 201);
    inject(s, {{"kind", "drop_after"}, {"method", "POST"}, {"path", "/rest/v1/tasks"}});
    EXPECT_NE(s.json("POST", "/rest/v1/tasks", {{"id", "after"}, {"title", "t"}}, h).status, 201);
    // The two inserts use different ids, so this one read shows which of them reached the table.
    auto rows = s.request("GET", "/rest/v1/tasks?select=id", "", h).json();
    EXPECT_EQ(rows, Json::parse(R"([{"id":"after"}])")) << "dropped before: nothing applied; after: applied";
}

TEST(Faults, ZeroRowsNonJsonDelayRemovedTableAndFullQuota) {
    Server& s = shared();
    FaultsCleared cleanup{s};
    User u = sign_up(s, "misc");
    auto h = bearer(s, u);
    ASSERT_EQ(s.json("POST", "/rest/v1/tasks", {{"id", "z"}, {"title", "t"}}, h).status, 201);

    // To the client this looks like an update whose filter matched nothing: 200 with an empty
    // list. The title read back afterwards shows that the row was left as it was.
    inject(s, {{"kind", "zero_rows"}, {"method", "PATCH"}, {"path", "/rest/v1/tasks"}});
    auto zero = s.json("PATCH", "/rest/v1/tasks?id=eq.z", {{"title", "changed"}}, h);
    EXPECT_EQ(zero.status, 200);
    EXPECT_EQ(zero.body, "[]");
    EXPECT_EQ(s.request("GET", "/rest/v1/tasks?select=title", "", h).json()[0]["title"], "t");

    inject(s, {{"kind", "non_json"}, {"path", "/auth/v1/user"}});
    auto html = s.request("GET", "/auth/v1/user", "", h);
    EXPECT_EQ(html.status, 200);
    EXPECT_FALSE(parse_strict_json(html.body).has_value());
    // The same fault with a status of its own; without one, as above, the page comes with 200.
    inject(s, {{"kind", "non_json"}, {"path", "/auth/v1/user"}, {"status", 500}});
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", h).status, 500);

    inject(s, {{"kind", "delay"}, {"path", "/auth/v1/health"}, {"delay_ms", 400}});
    // Only a lower bound is checked, since a slow machine can lengthen the wait but not shorten
    // it. The steady clock keeps changes of the system time out of the measurement.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.request("GET", "/auth/v1/health").status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

    // This fault goes by table name, not by path, so mood_entries still answers 200. It is cleared
    // by hand before tasks is expected back.
    inject(s, {{"kind", "removed_table"}, {"table", "tasks"}});
    EXPECT_EQ(s.request("GET", "/rest/v1/tasks?select=id", "", h).status, 404);
    EXPECT_EQ(s.request("GET", "/rest/v1/mood_entries?select=day", "", h).status, 200);
    (void)s.request("DELETE", "/test/v1/faults");
    EXPECT_EQ(s.request("GET", "/rest/v1/tasks?select=id", "", h).status, 200);

    // The path ends at the bucket, so it has to match as a prefix: the upload below adds the
    // user's id and a file name.
    inject(s, {{"kind", "full_quota"}, {"path", "/storage/v1/object/quillora-attachments/"}});
    // The headers are spelled out to give the image type; request() would otherwise label the body
    // application/json.
    auto full = s.request("POST", "/storage/v1/object/quillora-attachments/" + u.id + "/a.jpg", "x",
                          {{"apikey", s.anon_key()}, {"Authorization", "Bearer " + u.access_token}, {"Content-Type", "image/jpeg"}});
    EXPECT_EQ(full.status, 403);
    EXPECT_EQ(full.json()["error"], "quota_exceeded");
}

TEST(Faults, TheSwitchIsOffByDefaultAndRefusedInProduction) {
    // A second server over the shared database, so that switching the test routes off leaves the
    // shared server as it is.
    ServerOptions off;
    off.database_url = shared().database_url();
    off.test_switch = false;
    auto s = Server::start(off);
    ASSERT_TRUE(s->error.empty()) << s->error;
    EXPECT_EQ(s->request("GET", "/test/v1/mailbox?email=x").status, 404);
    EXPECT_EQ(s->json("POST", "/test/v1/faults", {{"kind", "drop_before"}}).status, 404);

    ServerOptions production;
    production.database_url = shared().database_url();
    production.env = {{"QUILLORA_PRODUCTION", "1"}};
    // start() returns a Server even when the process exits at once, with the process's log in
    // error. That is where the refusal is read.
    auto refused = Server::start(production);
    EXPECT_NE(refused->error.find("refused in a production configuration"), std::string::npos) << refused->error;
}

// With every database connection busy, a request waits a bounded time and
// is then answered 503 with Retry-After, instead of queueing without end.
TEST(Overload, ARequestThatFindsEveryConnectionBusyIsAnswered503WithRetryAfter) {
    ServerOptions o;
    o.database_url = shared().database_url();
    // With a pool of one, a single stuck upload is enough to make every connection busy, and the
    // others give up after 200 ms.
    o.env = {{"QUILLORA_POOL_SIZE", "1"}, {"QUILLORA_POOL_WAIT_MS", "200"}};
    auto s = Server::start(o);
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "busy");
    // Hold, from outside the server, the lock that this owner's uploads take:
    // the upload then keeps the one connection while it waits for it.
    Connection holder(s->database_url());
    ASSERT_TRUE(holder.connect());
    // The SQL expression is kept as text because locking, unlocking and the search in pg_locks
    // must all mean the same key.
    std::string key = "hashtext('" + u.id + "/quillora-attachments')";
    ASSERT_TRUE(holder.exec("select pg_advisory_lock(" + key + ")"));
    // Declared outside the block because the thread writes to it; it is read only after the
    // block's end has joined that thread.
    Reply uploaded;
    {
        std::thread upload([&] {
            uploaded = s->request("POST", "/storage/v1/object/quillora-attachments/" + u.id + "/a.jpg", "bytes",
                                  {{"apikey", s->anon_key()}, {"Authorization", "Bearer " + u.access_token}, {"Content-Type", "image/jpeg"}});
        });
        // Unlocks before joining: the upload waits for this lock, so joining first would never
        // return. Declared after the thread, it is destroyed before it, also when an ASSERT leaves
        // early; destroying a thread that is still joinable would end the process.
        struct Release {
            Connection& holder;
            std::string key;
            std::thread& upload;
            ~Release() {
                (void)holder.exec("select pg_advisory_unlock(" + key + ")");
                upload.join();
            }
        } release{holder, key, upload};
        // Wait until the upload is waiting for that lock.
        bool waiting = false;
        // Bounded at 3000 rounds of 10 ms, so at least 30 seconds pass before the test gives up.
        for (int i = 0; i < 3000 && !waiting; ++i) {
            // pg_locks shows a bigint key in two halves, the low 32 bits in objid as an unsigned
            // number. hashtext can be negative, so the mask brings it to the same form: -1 becomes
            // 4294967295.
            auto r = holder.exec("select count(*) from pg_locks where locktype = 'advisory' and not granted "
                                 "and objid::bigint = (" + key + "::bigint & 4294967295)");
            waiting = r && r->get(0, 0) != "0";
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(waiting);
        // Both a table read and the user route need a database connection, so both have to be
        // turned away while the upload holds it.
        for (const char* path : {"/rest/v1/tasks?select=id", "/auth/v1/user"}) {
            auto busy = s->request("GET", path, "", bearer(*s, u));
            EXPECT_EQ(busy.status, 503) << path << " " << busy.body;
            auto after = busy.headers.find("Retry-After");
            EXPECT_TRUE(after != busy.headers.end() && after->second == "1") << path;
        }
    }
    // Once the connection is free again, everything is served as usual.
    EXPECT_EQ(uploaded.status, 200) << uploaded.body;
    EXPECT_EQ(s->request("GET", "/rest/v1/tasks?select=id", "", bearer(*s, u)).status, 200);
}

}  // namespace
}  // namespace quillora::backend::testing
