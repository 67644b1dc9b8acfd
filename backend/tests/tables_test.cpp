// Tables and procedures: filters, Prefer modes, upserts, guarded writes,
// errors, and that no user reaches another's rows.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace quillora::backend::testing {
namespace {

// These tests drive a server over HTTP-style requests and check what its table and procedure
// routes answer: status, body, error code and, for counting, a header. Each test takes the shared
// server, signs up users of its own and sends their bearer headers, so rows left by one test stay
// out of another's exact row counts. Small helpers build the encoded query values, the Prefer
// header and the task rows. Later steps in a test often rest on rows written earlier in it, so the
// order of requests matters. Refused writes are followed by a read that shows the stored rows
// unchanged.
std::string enc(const std::string& v) { return http::encode_query_param(v); }

// Takes the headers by value, so adding Prefer leaves the caller's set as it was and the same
// bearer headers can serve requests with and without a preference.
http::Headers with(http::Headers h, const std::string& prefer) {
    h.emplace("Prefer", prefer);
    return h;
}

// Builds a row without user_id, leaving the owner to the server. The default time carries
// milliseconds; tests that compare times pass their own.
Json task(const std::string& id, const std::string& title, const std::string& updated = "2026-03-01T10:00:00.123Z") {
    return {{"id", id}, {"title", title}, {"updated_at", updated}};
}

TEST(Tables, InsertReadAndFilterWithEveryOperator) {
    Server& s = shared();
    User u = sign_up(s, "filters");
    auto h = bearer(s, u);
    // Three times one day apart let each comparison split the rows at a known point: gt the first
    // day gives b and c, lte the second gives a and b.
    Json rows = Json::array({task("a", "alpha", "2026-03-01T10:00:00Z"), task("b", "beta", "2026-03-02T10:00:00Z"),
                             task("c", "gamma", "2026-03-03T10:00:00Z")});
    // Only c gets a deleted_at, which divides the rows for the null filters and puts a and b ahead
    // of it under nullsfirst.
    rows[2]["deleted_at"] = "2026-03-04T00:00:00Z";
    auto ins = s.json("POST", "/rest/v1/tasks", rows, with(h, "return=representation"));
    ASSERT_EQ(ins.status, 201) << ins.body;
    ASSERT_EQ(ins.json().size(), 3u);
    EXPECT_EQ(ins.json()[0]["user_id"], u.id) << "the owner is filled in from the token";
    EXPECT_EQ(ins.json()[0]["updated_at"], "2026-03-01T10:00:00+00:00") << "PostgreSQL's JSON form";

    // Each query is paired with the ids it must return, in order. For example, order=id.desc with
    // limit=2 and offset=1 starts from c, b, a, skips c and leaves b, a. An empty in.() list is a
    // valid filter that matches no row, not an error. Timestamps go through enc because a bare +
    // in a query string is commonly read as a space.
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    } cases[] = {
        {"id=eq.a", {"a"}},
        {"id=neq.a&order=id.asc", {"b", "c"}},
        {"updated_at=gt." + enc("2026-03-01T10:00:00+00:00") + "&order=id.asc", {"b", "c"}},
        {"updated_at=gte." + enc("2026-03-02T10:00:00Z") + "&order=id.desc", {"c", "b"}},
        {"updated_at=lt." + enc("2026-03-02T10:00:00Z"), {"a"}},
        {"updated_at=lte." + enc("2026-03-02T10:00:00Z") + "&order=id.asc", {"a", "b"}},
        {"id=in.(a,c)&order=id.asc", {"a", "c"}},
        {"id=in." + enc("(\"b\")"), {"b"}},
        {"id=in.()", {}},
        {"deleted_at=is.null&order=id.asc", {"a", "b"}},
        {"deleted_at=not.is.null", {"c"}},
        {"title=like.*amm*", {"c"}},
        {"title=ilike.AL*", {"a"}},
        {"or=(id.eq.a,title.eq.gamma)&order=id.asc", {"a", "c"}},
        {"or=(and(id.eq.b,deleted_at.is.null),id.eq.c)&order=id.asc", {"b", "c"}},
        {"not.or=(id.eq.a,id.eq.b)", {"c"}},
        {"order=id.desc&limit=2&offset=1", {"b", "a"}},
        {"order=deleted_at.asc.nullsfirst,id.asc&limit=1", {"a"}},
    };
    for (const auto& c : cases) {
        auto r = s.request("GET", "/rest/v1/tasks?select=id&" + c.query, "", h);
        ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
        std::vector<std::string> got;
        for (const auto& row : r.json()) got.push_back(row["id"]);
        // Without an order the database promises no row sequence, so the result is sorted first. A
        // new unordered case with several ids must therefore list them in ascending order.
        if (c.query.find("order=") == std::string::npos) std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.ids) << c.query;
    }
    auto counted = s.request("GET", "/rest/v1/tasks?select=id&limit=1", "", with(h, "count=exact"));
    // The range covers the single row returned, index 0 to 0, while the total after the slash
    // counts all three matches despite limit=1.
    EXPECT_EQ(counted.headers.find("Content-Range")->second, "0-0/3");
    auto projected = s.request("GET", "/rest/v1/tasks?select=id,title&id=eq.a", "", h).json();
    // Comparing the whole document also proves that columns left out of select do not appear.
    EXPECT_EQ(projected, Json::parse(R"([{"id":"a","title":"alpha"}])"));
}

TEST(Tables, ValuesWithSqlMetacharactersAreOnlyData) {
    Server& s = shared();
    User u = sign_up(s, "meta");
    auto h = bearer(s, u);
    // Each id holds characters that mean something to SQL, the URL, the filter grammar or a LIKE
    // pattern. All of them go in with one insert and are then looked up one by one.
    std::vector<std::string> ids = {"a'b", "x\"); drop table tasks; --", "p,q", "(r)", "50%_off", "s&t=u", "v\\w",
                                    "__proto__", "t+z 1", "semi;colon", "dollar$1", "ünï"};
    Json rows = Json::array();
    for (const auto& id : ids) rows.push_back(task(id, "title of " + id));
    ASSERT_EQ(s.json("POST", "/rest/v1/tasks", rows, h).status, 201);
    for (const auto& id : ids) {
        // The value of eq needs URL encoding alone: commas and brackets, as in p,q or (r), belong
        // to the value here because no list is being parsed.
        auto r = s.request("GET", "/rest/v1/tasks?select=id,title&id=eq." + enc(id), "", h);
        ASSERT_EQ(r.status, 200) << id;
        ASSERT_EQ(r.json().size(), 1u) << id << " " << r.body;
        EXPECT_EQ(r.json()[0]["title"], "title of " + id);
        // Inside in.(...) a comma or bracket would end the item, so the id is wrapped in double
        // quotes, with a backslash before each quote or backslash. v\w becomes "v\\w". Working
        // byte by byte is fine for ünï, since no byte of a multi-byte UTF-8 character equals
        // either ASCII sign.
        std::string quoted = "\"";
        for (char c : id) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += "\"";
        auto in = s.request("GET", "/rest/v1/tasks?select=id&id=in." + enc("(" + quoted + ")"), "", h);
        ASSERT_EQ(in.json().size(), 1u) << id << " " << in.body;
        EXPECT_EQ(in.json()[0]["id"], id);
        // The same text travels as a filter in the URL and as a value in the body; getting exactly
        // one row back shows that the filter did not widen.
        auto patched = s.json("PATCH", "/rest/v1/tasks?id=eq." + enc(id), {{"note", id}}, with(h, "return=representation"));
        ASSERT_EQ(patched.json().size(), 1u) << id;
        EXPECT_EQ(patched.json()[0]["note"], id);
    }
    auto all = s.request("GET", "/rest/v1/tasks?select=id", "", h);
    // Equal counts show that no id was lost, merged with another or used to remove rows along the
    // way.
    EXPECT_EQ(all.json().size(), ids.size());
}

TEST(Tables, MalformedQueriesAreRefusedBeforeAnythingRuns) {
    Server& s = shared();
    User u = sign_up(s, "malformed");
    auto h = bearer(s, u);
    // This row is the witness: the DELETE and PATCH cases below name it, so a request that ran in
    // part would remove or retitle it.
    ASSERT_EQ(s.json("POST", "/rest/v1/tasks", task("keep", "kept"), h).status, 201);
    // The code tells the kinds of refusal apart: 42703 for a column that does not exist, PGRST100
    // for a filter, order or limit that cannot be parsed, and 22007 or 22P02 for a well-formed
    // filter whose value does not fit the column's type. In id=eq.keep&nope=eq.1 the first half is
    // valid, yet the whole DELETE must fail rather than run without the bad condition.
    struct Case {
        std::string method, query;
        int status;
        const char* code;
    } cases[] = {
        {"GET", "nope=eq.1", 400, "42703"},
        {"GET", "select=id,nope", 400, "42703"},
        {"GET", "select=id;drop", 400, "42703"},
        {"GET", "id=eq", 400, "PGRST100"},
        {"GET", "id=zz.1", 400, "PGRST100"},
        {"GET", "id=in.a,b", 400, "PGRST100"},
        {"GET", "id=in.(a", 400, "PGRST100"},
        {"GET", "id=is.maybe", 400, "PGRST100"},
        {"GET", "or=id.eq.1", 400, "PGRST100"},
        {"GET", "or=(id.eq.1", 400, "PGRST100"},
        {"GET", "or=(nope.eq.1)", 400, "42703"},
        {"GET", "or=(id)", 400, "PGRST100"},
        {"GET", "order=id.sideways", 400, "PGRST100"},
        {"GET", "order=nope.asc", 400, "42703"},
        {"GET", "limit=-1", 400, "PGRST100"},
        {"GET", "limit=1e3", 400, "PGRST100"},
        {"GET", "offset=x", 400, "PGRST100"},
        {"GET", "updated_at=eq.not-a-time", 400, "22007"},
        {"GET", "priority=eq.1;drop", 400, "22P02"},
        {"DELETE", "id=eq.keep&nope=eq.1", 400, "42703"},
        {"DELETE", "id=eq.keep&limit=1", 400, "PGRST100"},
        {"PATCH", "id=eq.keep&or=(", 400, "PGRST100"},
    };
    for (const auto& c : cases) {
        auto r = c.method == "PATCH" ? s.json("PATCH", "/rest/v1/tasks?" + c.query, {{"title", "changed"}}, h)
                                     : s.request(c.method, "/rest/v1/tasks?" + c.query, "", h);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.query << " " << r.body;
        EXPECT_EQ(r.json()["code"], c.code) << c.method << " " << c.query << " " << r.body;
    }
    // Bodies refused for their content: cut-off JSON, a repeated key, an unknown column, array
    // items that are not objects, a value of the wrong type, and an array where PATCH wants one
    // object. Only the status is compared.
    struct BodyCase {
        std::string method, body;
        int status;
    } bodies[] = {
        {"POST", "{\"id\":\"x\",", 400},
        {"POST", "{\"id\":\"x\",\"id\":\"y\"}", 400},
        {"POST", "{\"id\":\"x\",\"nope\":1}", 400},
        {"POST", "[1,2]", 400},
        {"POST", "{\"id\":\"x\",\"priority\":\"high\"}", 400},
        {"PATCH", "[{\"title\":\"t\"}]", 400},
        {"PATCH", "{\"nope\":1}", 400},
    };
    for (const auto& b : bodies) {
        // PATCH gets a filter that matches the kept row, so the 400 must come from the body and
        // not from a missing target.
        auto r = s.request(b.method, "/rest/v1/tasks" + std::string(b.method == "PATCH" ? "?id=eq.keep" : ""), b.body, h);
        EXPECT_EQ(r.status, b.status) << b.body << " " << r.body;
    }
    // The note alone is 17 MiB in otherwise well-formed JSON, so its size is what earns the 413.
    std::string huge = "{\"id\":\"big\",\"note\":\"" + std::string(17 * 1024 * 1024, 'x') + "\"}";
    EXPECT_EQ(s.request("POST", "/rest/v1/tasks", huge, h).status, 413);
    // One read after all the refusals covers them together: a surviving write would show up as an
    // extra id or as a title other than "kept".
    auto rows = s.request("GET", "/rest/v1/tasks?select=id,title", "", h).json();
    EXPECT_EQ(rows, Json::parse(R"([{"id":"keep","title":"kept"}])")) << "nothing was changed";
    EXPECT_EQ(s.request("GET", "/rest/v1/no_such_table", "", h).status, 404);
    // The migrations table gets the same status as a made-up name.
    EXPECT_EQ(s.request("GET", "/rest/v1/schema_migrations", "", h).status, 404);
}

TEST(Tables, GuardedWritesDuplicatesAndUpserts) {
    Server& s = shared();
    User u = sign_up(s, "guarded");
    auto h = bearer(s, u);
    auto rep = with(h, "return=representation");
    // The filters in the URL name the row being created; on an insert they must not get in the way
    // of the 201.
    auto created = s.json("POST", "/rest/v1/tasks?id=eq.t1&user_id=eq." + u.id, task("t1", "first"), rep);
    ASSERT_EQ(created.status, 201) << created.body;
    // The guard uses the time as the server returned it, so the comparison is with the stored
    // value.
    std::string stamp = created.json()[0]["updated_at"];

    auto dup = s.json("POST", "/rest/v1/tasks", task("t1", "again"), h);
    EXPECT_EQ(dup.status, 409);
    // 23505 is PostgreSQL's unique violation: without a resolution preference a duplicate key is
    // an error, and nothing is merged.
    EXPECT_EQ(dup.json()["code"], "23505");

    // The prefix ends at updated_at=eq. so that each PATCH can append the time it believes the row
    // has. A write lands only if that time is still current, which keeps one device from
    // overwriting another's newer change.
    std::string guard = "/rest/v1/tasks?id=eq.t1&user_id=eq." + u.id + "&updated_at=eq.";
    auto stale = s.json("PATCH", guard + enc("2020-01-01T00:00:00Z"), {{"title", "lost"}}, rep);
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body, "[]") << "a guarded PATCH that matches nothing answers an empty list, never 412";
    // This write also moves updated_at, so it uses up its own guard. The new time comes back in
    // UTC: 05:05:05.5 at +02:00 is 03:05:05.5.
    auto fresh = s.json("PATCH", guard + enc(stamp), {{"title", "second"}, {"updated_at", "2026-05-05T05:05:05.5+02:00"}}, rep);
    ASSERT_EQ(fresh.json().size(), 1u) << fresh.body;
    EXPECT_EQ(fresh.json()[0]["title"], "second");
    EXPECT_EQ(fresh.json()[0]["updated_at"], "2026-05-05T03:05:05.5+00:00");
    // The old stamp no longer matches, so this changes nothing and still answers 204. A caller
    // that must know whether its write landed has to ask for the representation.
    EXPECT_EQ(s.json("PATCH", guard + enc(stamp), {{"title", "third"}}, h).status, 204);

    // Upserts: merge the duplicate, or keep the first.
    std::string mood = "/rest/v1/mood_entries?on_conflict=user_id,day";
    // Both entries share a day and get the same owner from the token, so they collide on (user_id,
    // day), the columns named in on_conflict.
    Json first = {{"day", "2026-04-01"}, {"mood", "happy"}, {"updated_at", "2026-04-01T08:00:00Z"}};
    Json second = {{"day", "2026-04-01"}, {"mood", "calm"}, {"updated_at", "2026-04-01T09:00:00Z"}};
    ASSERT_EQ(s.json("POST", mood, Json::array({first}), with(h, "resolution=merge-duplicates")).status, 201);
    // The representation lists rows actually written. The existing entry wins here, so the list is
    // empty although the status is still 201.
    auto ignored = s.json("POST", mood, Json::array({second}), with(h, "resolution=ignore-duplicates,return=representation"));
    EXPECT_EQ(ignored.status, 201);
    EXPECT_EQ(ignored.body, "[]");
    // The same body now replaces the stored mood. It has to follow the ignored attempt, which
    // would otherwise find "calm" already in place.
    auto merged = s.json("POST", mood, Json::array({second}), with(h, "resolution=merge-duplicates,return=representation"));
    ASSERT_EQ(merged.json().size(), 1u);
    EXPECT_EQ(merged.json()[0]["mood"], "calm");
    EXPECT_FALSE(merged.json()[0]["synced_at"].is_null()) << "the trigger stamps synced_at";
    EXPECT_EQ(s.request("GET", "/rest/v1/mood_entries?select=mood", "", h).json().size(), 1u);

    // Deletion where the schema allows it (tasks are only ever tombstoned).
    EXPECT_EQ(s.request("DELETE", "/rest/v1/tasks?id=eq.t1", "", rep).status, 403);
    User other = sign_up(s, "blocked");
    ASSERT_EQ(s.json("POST", "/rest/v1/user_blocks", {{"blocked_id", other.id}}, h).status, 201);
    auto removed = s.request("DELETE", "/rest/v1/user_blocks?blocked_id=eq." + other.id, "", rep);
    ASSERT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(removed.json().size(), 1u);
    EXPECT_EQ(removed.json()[0]["blocker_id"], u.id);
    // Deleting again finds no row and still succeeds, so a client may repeat the request. Without
    // the representation the answer is 204 instead of 200.
    EXPECT_EQ(s.request("DELETE", "/rest/v1/user_blocks?blocked_id=eq." + other.id, "", h).status, 204);
    EXPECT_EQ(s.request("GET", "/rest/v1/user_blocks?select=blocked_id", "", h).body, "[]");
}

// A device reads only the tasks written since its cursor: every write gets
// the server's time, whatever the device's clock or body says, and a read
// after a (synced_at, id) key answers exactly the rows written later.
TEST(Tables, TasksCarryTheServersWriteTimeForKeyedReads) {
    Server& s = shared();
    User u = sign_up(s, "write-times");
    auto h = bearer(s, u);
    auto rep = with(h, "return=representation");
    // The refused row must not be stored either: the read below expects exactly three rows.
    Json forged = task("f", "forged");
    forged["synced_at"] = "2999-01-01T00:00:00Z";
    EXPECT_NE(s.json("POST", "/rest/v1/tasks", forged, h).status, 201) << "the write time is the server's alone";

    // Row a carries the oldest device time but is written last, by the PATCH that follows. Sorting
    // by updated_at would put it first, so its place at the end shows that the order follows
    // synced_at.
    Json rows = Json::array({task("a", "a", "2001-01-01T00:00:00Z"), task("b", "b"), task("c", "c")});
    ASSERT_EQ(s.json("POST", "/rest/v1/tasks", rows, h).status, 201);
    auto patched = s.json("PATCH", "/rest/v1/tasks?id=eq.a", {{"title", "a again"}}, rep);
    ASSERT_EQ(patched.json().size(), 1u) << patched.body;
    EXPECT_EQ(patched.json()[0]["updated_at"], "2001-01-01T00:00:00+00:00") << "the device's time is kept as sent";

    auto ordered = s.request("GET", "/rest/v1/tasks?select=id,synced_at&order=synced_at.asc,id.asc", "", h).json();
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[2]["id"], "a") << "the latest write comes last";
    // Rows of one insert may share an instant; the key's id keeps them apart.
    std::string at = ordered[0]["synced_at"], id = ordered[0]["id"];
    // Selects rows after the key (at, id). If b and c share the instant T and the key is (T, b),
    // then b fails both branches, c passes on its greater id and a passes on its later time. A
    // plain synced_at.gt would lose c, and gte alone would return b again. The time is passed back
    // exactly as received, because cutting its fraction would let the key's own row through.
    std::string after = "or=" + enc("(synced_at.gt." + at + ",and(synced_at.eq." + at + ",id.gt." + id + "))");
    // The gte bound is implied by both branches of the or group, so it narrows the scan without
    // changing the result.
    auto rest = s.request("GET", "/rest/v1/tasks?select=id&synced_at=gte." + enc(at) + "&" + after +
                                     "&order=synced_at.asc,id.asc&limit=500", "", h).json();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0]["id"], ordered[1]["id"]);
    EXPECT_EQ(rest[1]["id"], "a");
    std::string last = ordered[2]["synced_at"];
    // Row a alone holds the latest time, so a strict comparison with it leaves nothing to read.
    auto none = s.request("GET", "/rest/v1/tasks?select=id&synced_at=gt." + enc(last), "", h);
    EXPECT_EQ(none.body, "[]");
}

TEST(Tables, AThirdUserReachesNothingOfTwoOthers) {
    Server& s = shared();
    User a = sign_up(s, "owner-a");
    User b = sign_up(s, "owner-b");
    User c = sign_up(s, "intruder");
    for (const User* u : {&a, &b}) {
        auto h = bearer(s, *u);
        // Both owners store the same id and both get 201, so a task id has to be unique per user
        // and not across users.
        ASSERT_EQ(s.json("POST", "/rest/v1/tasks", task("shared-id", "secret of " + u->email), h).status, 201);
        ASSERT_EQ(s.json("POST", "/rest/v1/account_sync_documents",
                         {{"collection", "preferences"}, {"record_key", "themeMode"}, {"payload", "dark"}, {"revision", 1}}, h)
                      .status,
                  201);
        ASSERT_EQ(s.json("POST", "/rest/v1/mood_entries",
                         {{"day", "2026-01-01"}, {"mood", "happy"}, {"updated_at", "2026-01-01T00:00:00Z"}}, h).status,
                  201);
    }
    auto hc = bearer(s, c);
    auto rep = with(hc, "return=representation");
    for (const char* table : {"tasks", "account_sync_documents", "mood_entries", "profiles"}) {
        for (const User* victim : {&a, &b}) {
            // A profile row is keyed by the user's own id, while the other three tables name their
            // owner in user_id.
            std::string key = std::string(table) == "profiles" ? "id" : "user_id";
            std::string path = std::string("/rest/v1/") + table + "?" + key + "=eq." + victim->id;
            EXPECT_EQ(s.request("GET", path, "", hc).body, "[]") << table;
            // Repeats the read with the owner condition inside an or group, since a group joined
            // wrongly to the server's own restriction could widen it.
            EXPECT_EQ(s.request("GET", std::string("/rest/v1/") + table + "?or=(" + key + ".eq." + victim->id + ")", "", hc).body, "[]");
            // The body has to use a column the table has; an unknown one would bring an error
            // instead of the empty list and prove nothing about ownership.
            auto patch_body = std::string(table) == "profiles" ? Json{{"display_name", "pwned"}} : Json{{"updated_at", "2030-01-01T00:00:00Z"}};
            EXPECT_EQ(s.json("PATCH", path, patch_body, rep).body, "[]") << table;
            auto removed = s.request("DELETE", path, "", rep);
            // Tables whose rows may not be deleted by clients answer 403, the others an empty
            // list; both leave the victim's row in place.
            EXPECT_TRUE(removed.body == "[]" || removed.status == 403) << table << " " << removed.body;
        }
    }
    ASSERT_EQ(s.json("POST", "/rest/v1/user_blocks", {{"blocked_id", b.id}}, bearer(s, a)).status, 201);
    EXPECT_EQ(s.request("GET", "/rest/v1/user_blocks?select=*", "", hc).body, "[]");
    EXPECT_EQ(s.request("DELETE", "/rest/v1/user_blocks?blocker_id=eq." + a.id, "", rep).body, "[]");
    EXPECT_EQ(s.request("GET", "/rest/v1/user_blocks?select=blocked_id", "", bearer(s, a)).json().size(), 1u);
    // Bodies naming another owner are refused outright.
    auto forged = s.json("POST", "/rest/v1/tasks", {{"id", "x"}, {"title", "t"}, {"user_id", a.id}}, hc);
    EXPECT_EQ(forged.status, 403);
    // The third user owns no row with this id, so the 403 comes from the owner named in the body
    // and not from a matching row.
    auto moved = s.json("PATCH", "/rest/v1/tasks?id=eq.shared-id", {{"user_id", a.id}}, hc);
    EXPECT_EQ(moved.status, 403);
    // Owner and day match the second user's existing entry, so a merge that took user_id from the
    // body would overwrite "happy" with "sad".
    auto upsert = s.json("POST", "/rest/v1/mood_entries?on_conflict=user_id,day",
                         {{"user_id", b.id}, {"day", "2026-01-01"}, {"mood", "sad"}, {"updated_at", "2030-01-01T00:00:00Z"}},
                         with(hc, "resolution=merge-duplicates"));
    EXPECT_EQ(upsert.status, 403);
    // A procedure acts for its caller only.
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/set_presence_hidden", {{"p_hidden", true}}, hc).body, "true");
    // Reads back with each owner's own token. An empty answer to the third user could hide a write
    // that still took effect, and these values would reveal it.
    for (const User* owner : {&a, &b}) {
        auto h = bearer(s, *owner);
        auto tasks = s.request("GET", "/rest/v1/tasks?select=title,user_id", "", h).json();
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0]["title"], "secret of " + owner->email);
        EXPECT_EQ(s.request("GET", "/rest/v1/mood_entries?select=mood", "", h).json()[0]["mood"], "happy");
        EXPECT_EQ(s.request("GET", "/rest/v1/account_sync_documents?select=revision", "", h).json()[0]["revision"], 1);
        auto profile = s.request("GET", "/rest/v1/profiles?select=display_name,presence_hidden", "", h).json();
        ASSERT_EQ(profile.size(), 1u);
        EXPECT_NE(profile[0]["display_name"], "pwned");
        // The third user has just hidden their own presence, so a procedure that updated more than
        // its caller's row would show here.
        EXPECT_EQ(profile[0]["presence_hidden"], false);
    }
}

TEST(Tables, ProceduresTakeNamedArgumentsAndAnswerJson) {
    Server& s = shared();
    User u = sign_up(s, "rpc");
    auto h = bearer(s, u);
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/set_presence_hidden", {{"p_hidden", true}}, h).body, "true");
    auto gender = s.json("POST", "/rest/v1/rpc/set_my_gender", {{"p_gender", "female"}}, h);
    EXPECT_EQ(gender.body, "\"female\"");
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/set_my_gender", {{"p_gender", "robot"}}, h).status, 400);
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/no_such_procedure", Json::object(), h).status, 404);
    // An argument name the procedure lacks gives 404, as an unknown procedure does: the names sent
    // are part of finding it. This also keeps a caller from passing a user to act for.
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/set_presence_hidden", {{"p_hidden", true}, {"p_user", u.id}}, h).status, 404);
    EXPECT_EQ(s.request("GET", "/rest/v1/rpc/set_presence_hidden", "", h).status, 405);
    // Helpers that were not granted to clients stay out of reach.
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/stamp_synced_at", Json::object(), h).status, 404);
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/uid", Json::object(), h).status, 404);
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/set_presence_hidden", {{"p_hidden", true}}, anon(s)).status, 401);

    // A JSON-typed argument is the JSON value sent: a string that reads like a list is still a string.
    auto listed = s.json("POST", "/rest/v1/rpc/get_related_profiles", {{"p_user_ids", Json::array({u.id})}}, h);
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(listed.json()[0]["id"], u.id);
    // Each value is a JSON string whose text would parse as a list or null. Parsing it a second
    // time would accept the first as the valid call above, so a 400 shows that the type sent is
    // kept.
    for (const Json& text : {Json("[\"" + u.id + "\"]"), Json("[]"), Json("null")}) {
        auto refused = s.json("POST", "/rest/v1/rpc/get_related_profiles", {{"p_user_ids", text}}, h);
        EXPECT_EQ(refused.status, 400) << text.dump() << " " << refused.body;
    }
    // Other types still read a string as their input text.
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/set_presence_hidden", {{"p_hidden", "false"}}, h).body, "false");
}

}  // namespace
}  // namespace quillora::backend::testing
