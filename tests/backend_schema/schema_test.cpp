// The backend schema against a real PostgreSQL 15: every file of
// backend/schema applied in order by a role that is not a superuser, then
// client requests made the way the server makes them (as quillora_user, with
// the caller in request.user_id). The central check is the access matrix: a
// third user reads, changes and deletes nothing of two other users' rows, on
// every table and through every procedure.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "pg_harness.hpp"

namespace schema_test {
namespace {

using Params = std::vector<std::optional<std::string>>;

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" in "ba" gives "baa" and stops. `from` must not be empty, since
// an empty text is found at each position and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A file that cannot be opened reads as empty text. PostgreSQL answers an empty statement with a
// status that collect does not count as ok, so the suite setup stops and names that file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One cluster serves the whole suite, and nothing is cleaned up between tests, so rows pile up
// from one test to the next. Tests therefore make fresh users, filter by their ids or compare a
// table before and after. A statement that counts a shared table as the owner sees the rows of
// earlier tests too.
class Schema : public ::testing::Test {
protected:
    // Builds the shared state in a fixed order: the server, then the role and database as the
    // postgres superuser, then the two owner connections, then the schema files. A step that fails
    // writes setup_error and returns, and SetUp later reports that text for each test.
    static void SetUpTestSuite() {
        cluster = std::make_unique<Cluster>();
        if (!cluster->started()) {
            setup_error = cluster->failure();
            return;
        }
        {
            // The superuser connection lives only in this block. Superusers pass by row security
            // and grants, so the schema files and the tests have to run under the plain role made
            // here. This setup does not make quillora_user, the role requests run as, so the
            // schema files must do it, and that takes createrole.
            Connection admin(cluster->conninfo("postgres", "postgres"));
            auto made = admin.run("create role quillora_owner login createrole nosuperuser");
            // A linguistic default collation, as a user's own server may have,
            // so that orderings the client checks byte by byte are tested.
            if (made.ok) {
                // PostgreSQL demands template0 when a new database differs from the template in
                // encoding or locale. The en-US ordering puts "a" before "B", while byte order
                // puts "B" first, so a key column without its own collation would show up in
                // KeysPageInCodePointOrder.
                made = admin.run("create database quillora owner quillora_owner template template0 encoding 'UTF8' "
                                 "locale 'C.utf8' locale_provider icu icu_locale 'en-US'");
            }
            if (!made.ok) {
                setup_error = made.describe();
                return;
            }
        }
        owner = std::make_unique<Connection>(cluster->conninfo("quillora_owner", "quillora"));
        // Logs in as the owner as well; as_user switches this connection to quillora_user inside
        // each transaction, which requires that the owner may take that role. Checks made through
        // `owner` stay outside those transactions and see only what has been committed.
        client = std::make_unique<Connection>(cluster->conninfo("quillora_owner", "quillora"));
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(QUILLORA_SCHEMA_DIR)) {
            if (entry.path().extension() == ".sql") files.push_back(entry.path());
        }
        // directory_iterator gives no fixed order, while later files may build on earlier ones.
        // The sort compares text, so "10_x.sql" would come before "2_y.sql"; numbered names need
        // the same number of digits.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            // Each file is one transaction, so a file that fails halfway leaves nothing behind.
            // For that reason a schema file must not commit by itself or hold a statement
            // PostgreSQL refuses inside a transaction block.
            owner->run("begin");
            auto applied = owner->run(read_file(file));
            if (!applied.ok) {
                owner->run("rollback");
                // Later files are not tried after a failure, so the text names the first file that
                // broke and not the errors that follow from it.
                setup_error = file.filename().string() + ": " + applied.describe();
                return;
            }
            owner->run("commit");
        }
    }

    // The connections close before the cluster goes, in the reverse of the order they were made
    // in, so that PQfinish still finds a running server. The resets also cover a setup that
    // stopped early, when some of the pointers are still null.
    static void TearDownTestSuite() {
        client.reset();
        owner.reset();
        cluster.reset();
    }

    // A fatal failure in SetUp makes GoogleTest skip the test body. Without it the bodies would
    // run on null connections when the cluster did not start.
    void SetUp() override { ASSERT_TRUE(setup_error.empty()) << setup_error; }

    // A new account (its profile comes from the sign-up name).
    static std::string make_user(const std::string& name) {
        // The counter runs on through the whole suite and goes into the address only. Two calls
        // with "Amy" give addresses starting with Amy1 and Amy2 when they come first, while both
        // profiles are named plain "Amy". A test that looks people up by name therefore needs
        // names of its own.
        static int counter = 0;
        // Inserts as the schema owner, since clients have no access to auth.users. The cast on $2
        // is needed because jsonb_build_object accepts arguments of differing types and so gives
        // PostgreSQL no type for a bare parameter.
        auto made = owner->run(
            "insert into auth.users (email, raw_user_meta_data) "
            "values ($1, jsonb_build_object('display_name', $2::text)) returning id",
            {name + std::to_string(++counter) + "@example.com", name});
        EXPECT_TRUE(made.ok) << made.describe();
        return made.at(0, 0);
    }

    // Sends one client request and leaves the judgement to the caller. A request that succeeds is
    // committed, so its effect is there for the next call; one that fails leaves nothing. An empty
    // user stands for a request without a caller.
    static Result as(const std::string& user, const std::string& sql, const Params& params = {}) {
        return client->as_user(user, sql, params);
    }

    // For requests that have to succeed. The check is not fatal, so the test goes on with the
    // failed Result; reading a cell from it adds a second failure and gives an empty text rather
    // than reading outside the rows.
    static Result must(const std::string& user, const std::string& sql, const Params& params = {}) {
        auto result = as(user, sql, params);
        EXPECT_TRUE(result.ok) << sql << "\n" << result.describe();
        return result;
    }

    // A request that succeeds has an empty sqlstate, so it fails this comparison as a wrong code
    // does. Since the refused request was rolled back, a fingerprint taken before it still has to
    // hold afterwards.
    static void expect_error(const std::string& state, const std::string& user, const std::string& sql,
                             const Params& params = {}) {
        auto result = as(user, sql, params);
        EXPECT_EQ(result.sqlstate, state) << sql << "\n" << result.describe();
    }

    // Runs on the owner connection without a surrounding transaction, so an "insert ... returning
    // id" passed here is committed at once. That makes it usable both to look behind the access
    // rules and to plant rows no client could write.
    static std::string scalar(const std::string& sql, const Params& params = {}) {
        auto result = owner->run(sql, params);
        EXPECT_TRUE(result.ok) << sql << "\n" << result.describe();
        return result.at(0, 0);
    }

    // The content of tables as the schema owner sees it, to prove that a
    // series of requests changed nothing.
    static std::string fingerprint(const std::vector<std::string>& tables) {
        // Rows are sorted by their text before hashing, because an update may move a row within
        // the table without changing its content. An empty table aggregates to null, which
        // coalesce turns into "", giving "public.tasks=;". Whole rows are hashed, so a changed
        // timestamp shows as well. Table names go into the SQL as they are.
        std::string all;
        for (const auto& table : tables) {
            all += table + "=" +
                   scalar("select coalesce(md5(string_agg(t::text, '|' order by t::text)), '') from " + table +
                          " t") +
                   ";";
        }
        return all;
    }

    static inline std::unique_ptr<Cluster> cluster;
    static inline std::unique_ptr<Connection> owner;
    static inline std::unique_ptr<Connection> client;
    // Empty means that the setup went through; SetUp tests just this text.
    static inline std::string setup_error;
};

// The tables ThirdUserReachesNothingThroughProcedures compares before and after its calls. The
// list is kept by hand: a table that is not named here can change without that test noticing, so a
// new table in the schema belongs here too.
const std::vector<std::string> kAllTables = {
    "public.profiles", "public.user_preferences", "public.account_sync_documents", "public.tasks",
    "public.mood_entries", "public.diary_entries", "public.expense_entries",
    "public.user_attachment_cloud_exclusions", "public.friendships", "public.friend_invites",
    "public.messages", "public.chat_sessions", "public.user_blocks", "public.user_reports",
    "public.task_assignments", "public.bug_reports", "public.bug_report_followups",
    "internal.group_spaces", "internal.group_members", "internal.group_items", "internal.group_chores",
    "internal.group_chore_done", "internal.group_countdowns", "internal.couple_spaces",
    "internal.couple_members", "internal.couple_items", "internal.couple_anniversaries",
    "internal.couple_status", "internal.couple_nudges", "internal.couple_period_shares",
    "internal.parcel_shares", "internal.parcel_sharing",
    "internal.question_wall", "internal.invite_attempts", "storage.objects"};

TEST_F(Schema, OffersExactlyTheClientsProceduresToQuilloraUserAlone) {
    // has_function_privilege also counts rights that come through PUBLIC, and PostgreSQL grants
    // execute on a new function to PUBLIC by default. A helper added to the public schema without
    // a revoke therefore appears in this list. The text includes argument names and result type,
    // so renaming a parameter fails the test as well.
    auto listed = owner->run(
        "select p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ') -> ' || "
        "pg_get_function_result(p.oid) from pg_proc p where p.pronamespace = 'public'::regnamespace "
        "and has_function_privilege('quillora_user', p.oid, 'execute') order by 1");
    ASSERT_TRUE(listed.ok) << listed.describe();
    std::vector<std::string> names;
    for (const auto& row : listed.rows) names.push_back(*row[0]);
    // The two lists are compared position by position, so a new procedure has to be entered where
    // the query sorts it, with the exact type names PostgreSQL prints, such as "integer" and not
    // "int".
    const std::vector<std::string> expected = {
        "block_user(p_blocked_id uuid) -> void",
        "cancel_task_assignment(p_assignment_id uuid) -> void",
        "couple_add_items(p_titles jsonb, p_template_keys jsonb) -> jsonb",
        "couple_create_invite() -> jsonb",
        "couple_delete_anniversary(p_id uuid) -> jsonb",
        "couple_delete_item(p_id uuid) -> jsonb",
        "couple_get_state() -> jsonb",
        "couple_leave() -> jsonb",
        "couple_publish_status(p_day date, p_mood text, p_done integer, p_total integer, p_locale text) -> jsonb",
        "couple_request_join(p_code text) -> jsonb",
        "couple_send_nudge() -> jsonb",
        "couple_set_period_share(p_enabled boolean, p_since date, p_next date, p_phase text) -> jsonb",
        "couple_update_item(p_id uuid, p_title text, p_done boolean) -> jsonb",
        "couple_upsert_anniversary(p_id uuid, p_payload jsonb) -> jsonb",
        "create_task_assignment(p_assignee_id uuid, p_source_task_id text, p_task_snapshot jsonb) -> jsonb",
        "get_attachment_cloud_storage_usage() -> jsonb",
        "get_parcel_sharing_snapshot(p_year integer, p_after text, p_limit integer) -> jsonb",
        "get_related_profiles(p_user_ids jsonb) -> jsonb",
        "group_add_items(p_space uuid, p_titles jsonb) -> jsonb",
        "group_create_invite(p_space uuid) -> jsonb",
        "group_create_space(p_kind text, p_name text, p_emoji text) -> jsonb",
        "group_delete_countdown(p_space uuid, p_id uuid) -> jsonb",
        "group_delete_item(p_id uuid) -> jsonb",
        "group_get_state() -> jsonb",
        "group_leave(p_space uuid) -> jsonb",
        "group_request_join(p_code text) -> jsonb",
        "group_set_chore_done(p_id uuid, p_period date, p_done boolean) -> jsonb",
        "group_update_item(p_id uuid, p_patch jsonb) -> jsonb",
        "group_upsert_chore(p_space uuid, p_id uuid, p_title text, p_member_ids jsonb, p_cadence text, "
        "p_weekday integer, p_anchor_day date) -> jsonb",
        "group_upsert_countdown(p_space uuid, p_id uuid, p_payload jsonb) -> jsonb",
        "list_attachment_cloud_objects() -> jsonb",
        "list_question_wall() -> jsonb",
        "mark_question_reply_seen(p_id uuid) -> void",
        "publish_shared_parcel(p_source_task_id text, p_owner_timezone text, p_payload jsonb) -> jsonb",
        "request_parcel_sharing_recipients(p_recipient_ids jsonb) -> jsonb",
        "respond_parcel_sharing_request(p_request_id uuid, p_accept boolean) -> boolean",
        "respond_to_task_assignment(p_assignment_id uuid, p_accept boolean, p_accepted_task_id text) -> jsonb",
        "retire_shared_parcel(p_source_task_id text) -> void",
        "search_public_profiles(p_query text) -> jsonb",
        "send_task_nudge(p_assignment_id uuid) -> void",
        "set_my_gender(p_gender text) -> text",
        "set_presence_hidden(p_hidden boolean) -> boolean",
        "set_shared_parcel_collected(p_parcel_id uuid, p_collected boolean, p_expected_revision integer) -> jsonb",
        "set_task_assignment_completion(p_assignment_id uuid, p_completed boolean) -> void",
        "use_friend_invite(p_invite_code text) -> void",
    };
    EXPECT_EQ(names, expected);

    // Nothing the client must not touch directly is reachable.
    for (const auto& table : {"internal.group_spaces", "internal.parcel_shares", "internal.question_wall",
                              "storage.objects", "auth.users"}) {
        // The code matters here. A row policy that hides rows would let the select succeed with an
        // empty answer; 42501 shows that the role has no right to the table or its schema in the
        // first place.
        auto read = as(make_user("probe"), std::string("select * from ") + table);
        EXPECT_EQ(read.sqlstate, "42501") << table << ": " << read.describe();
    }
}

// Follows one profile from sign-up through the settings a user may change. The statements carry no
// filter on the id, so the single row read and the single row updated also show that the profiles
// of other users stay out of reach. The last insert expects no returned row, since "on conflict do
// nothing" returns only rows it really inserted.
TEST_F(Schema, NewAccountGetsItsProfileNamedAsItSignedUp) {
    const auto ann = make_user("Ann Lee");
    auto own = must(ann, "select display_name, presence_hidden, gender from public.profiles");
    ASSERT_EQ(own.rows.size(), 1u);
    EXPECT_EQ(own.at(0, 0), "Ann Lee");
    // Results arrive in text format, where a boolean is "t" or "f". Values taken out of JSON with
    // ->> read "true" or "false" instead, which is why later tests compare with those words.
    EXPECT_EQ(own.at(0, 1), "f");
    EXPECT_EQ(own.at(0, 2), "<null>");
    EXPECT_EQ(must(ann, "select public.set_presence_hidden(true)").at(0, 0), "t");
    EXPECT_EQ(must(ann, "select public.set_my_gender('female')").at(0, 0), "female");
    // Null is a valid argument that clears the setting again, whereas an unknown word on the next
    // line is refused as an invalid parameter value.
    EXPECT_EQ(must(ann, "select public.set_my_gender(null)").at(0, 0), "<null>");
    expect_error("22023", ann, "select public.set_my_gender('other')");
    // The client's own columns only: the two settings go through procedures.
    expect_error("42501", ann, "update public.profiles set presence_hidden = false");
    EXPECT_EQ(must(ann, "update public.profiles set display_name = 'Ann', avatar_url = 'https://x.test/a.jpg'")
                  .affected,
              1);
    // 23514 is a check violation: the column is open to the owner, but the value with http in
    // place of https breaks a constraint on it.
    expect_error("23514", ann, "update public.profiles set avatar_url = 'http://x.test/a.jpg'");
    // Creating the profile again (a second device racing) leaves the one row.
    EXPECT_EQ(must(ann, "insert into public.profiles (id, avatar_url, updated_at) values ($1, 'https://x.test/b.jpg', "
                        "now()) on conflict (id) do nothing returning id",
                   {ann})
                  .rows.size(),
              0u);
}

// One row per user in each owned table, written by the user as the client
// writes it ({me} is the writer, {other} a fourth user some rows point at).
struct OwnedTable {
    // Goes into the SQL as written, with its schema, and also names the trace shown when a check
    // fails.
    std::string table;
    // Empty when the table has no column that decides ownership by itself. The test then finds the
    // rows through the bug report they belong to, and leaves out the attempt to hand a row to
    // someone else.
    std::string owner_column;
    // Run in order, so a later statement may rely on rows of an earlier one. The last one must be
    // the write to `table` itself, because the test reuses it as the forged write.
    std::vector<std::string> writes;  // empty: the row exists from sign-up
    std::string change;               // a SET clause the owner may apply, or empty when none is granted
};

// Each entry has to leave exactly one row per writer in its table, as the test asserts a count of
// 2 for two writers. Values that must differ between users are derived from {me}, as the invite
// code is. The follow-up entry first writes a report and then selects that report's id. A
// non-empty change must be one the owner is allowed to make, and it has to touch that one row.
const std::vector<OwnedTable> kOwnedTables = {
    {"public.profiles", "id", {}, "display_name = 'renamed'"},
    {"public.user_preferences", "user_id",
     {"insert into public.user_preferences (user_id, payload, updated_at) values ('{me}', '{\"a\":1}', now())"},
     "payload = '{\"b\":2}'"},
    {"public.account_sync_documents", "user_id",
     {"insert into public.account_sync_documents (user_id, collection, record_key, payload, revision) "
      "values ('{me}', 'preferences', 'themeMode', '\"dark\"', 1)"},
     "payload = '\"light\"'"},
    {"public.tasks", "user_id",
     {"insert into public.tasks (user_id, id, title, updated_at) values ('{me}', 'task-1', 'Buy milk', now())"},
     "title = 'Buy bread'"},
    {"public.mood_entries", "user_id",
     {"insert into public.mood_entries (user_id, day, mood, updated_at) values ('{me}', '2026-01-02', 'happy', now())"},
     "mood = 'calm'"},
    {"public.diary_entries", "user_id",
     {"insert into public.diary_entries (user_id, day, body, updated_at) values ('{me}', '2026-01-02', 'Dear diary', now())"},
     "body = 'Changed'"},
    {"public.expense_entries", "user_id",
     {"insert into public.expense_entries (user_id, id, day, direction, amount_minor, currency, title, updated_at) "
      "values ('{me}', gen_random_uuid(), '2026-01-02', 'expense', 450, 'USD', 'Lunch', now())"},
     "title = 'Dinner'"},
    {"public.user_attachment_cloud_exclusions", "user_id",
     {"insert into public.user_attachment_cloud_exclusions (user_id, object_path) values ('{me}', '{me}/a.jpg')"},
     ""},
    {"public.friend_invites", "user_id",
     {"insert into public.friend_invites (user_id, invite_code, expires_at) "
      "values ('{me}', upper(left(md5('{me}'), 8)), now() + interval '30 days')"},
     ""},
    {"public.user_blocks", "blocker_id",
     {"insert into public.user_blocks (blocker_id, blocked_id) values ('{me}', '{other}')"}, ""},
    {"public.user_reports", "reporter_id",
     {"insert into public.user_reports (reporter_id, reported_user_id, reason, details) "
      "values ('{me}', '{other}', 'spam', 'ads')"},
     ""},
    {"public.bug_reports", "reporter_id",
     {"insert into public.bug_reports (id, reporter_id, category, title, description, app_version, platform) "
      "values (gen_random_uuid(), '{me}', 'crash', 'Crash', 'It closed', '1.1.2', 'windows')"},
     ""},
    {"public.bug_report_followups", "",
     {"insert into public.bug_reports (id, reporter_id, description) values (gen_random_uuid(), '{me}', 'Slow')",
      "insert into public.bug_report_followups (report_id, sender_id, sender_role, message) "
      "select id, '{me}', 'user', 'Still slow' from public.bug_reports where reporter_id = '{me}' limit 1"},
     ""},
};

// Runs the same sequence for each table: two users write a row, a third tries to read, change,
// delete and forge, and then the owner does what is permitted. New users for each table keep rows
// of one round, such as the bug reports that two entries write, from adding to the counts of
// another.
TEST_F(Schema, OwnedTablesKeepEachUsersRowsToThemselves) {
    const auto other = make_user("Dee");
    for (const auto& t : kOwnedTables) {
        SCOPED_TRACE(t.table);
        const auto a = make_user("Amy");
        const auto b = make_user("Ben");
        const auto c = make_user("Cal");
        // Fills in the placeholders. "'{me}/a.jpg'" becomes the writer's id followed by "/a.jpg",
        // so a statement can use the id inside a longer text, where an SQL parameter could not
        // stand.
        auto write = [&](const std::string& me, const std::string& sql) {
            return replace_all(replace_all(sql, "{me}", me), "{other}", other);
        };
        for (const auto& me : {a, b}) {
            for (const auto& sql : t.writes) must(me, write(me, sql));
        }
        // Narrows the checks to the rows of Amy and Ben, since earlier tests have left rows in the
        // same tables. With the column user_id it reads "user_id in ('<Amy>', '<Ben>')"; for
        // follow-ups it goes through the reports of the two.
        const auto owner_filter = t.owner_column.empty()
                                      ? "report_id in (select id from public.bug_reports where reporter_id in ('" +
                                            a + "', '" + b + "'))"
                                      : t.owner_column + " in ('" + a + "', '" + b + "')";
        // Fatal on purpose: if the rows were missing, Cal's count of 0 below would hold without
        // proving anything.
        const auto theirs = scalar("select count(*) from " + t.table + " where " + owner_filter);
        ASSERT_EQ(theirs, "2");
        const auto before = fingerprint({t.table});

        // The third user sees none of it, and changes and deletes nothing.
        EXPECT_EQ(must(c, "select count(*) from " + t.table + " where " + owner_filter).at(0, 0), "0");
        if (!t.change.empty()) {
            // The role may update this table, so the statement itself has to succeed; the row
            // policy hides the rows from Cal, and that makes the count 0. Tables without a granted
            // change are skipped, as they would answer with an error instead.
            auto changed = as(c, "update " + t.table + " set " + t.change + " where " + owner_filter);
            EXPECT_TRUE(changed.ok) << changed.describe();
            EXPECT_EQ(changed.affected, 0);
        }
        auto deleted = as(c, "delete from " + t.table + " where " + owner_filter);
        // Two outcomes are right. Where clients may delete, the policy leaves Cal no row to
        // delete; where they may not, the statement is refused as a whole. Any other error code
        // would be a failure of a different kind.
        EXPECT_TRUE(deleted.ok ? deleted.affected == 0 : deleted.sqlstate == "42501") << deleted.describe();
        // Nor can it write a row in another user's name.
        std::vector<std::string> forged;
        // Three ways to forge, depending on the table. Profiles have no write of their own, so Cal
        // inserts one with Amy's id. Follow-ups are tried on Amy's report under both senders.
        // Elsewhere Amy's own statement is sent by Cal.
        if (t.writes.empty()) {
            forged.push_back(write(a, "insert into public.profiles (id, display_name) values ('{me}', 'x')"));
        } else if (t.owner_column.empty()) {
            // A follow-up on Amy's report, as Cal or in Amy's name.
            const auto report = scalar("select id from public.bug_reports where reporter_id = $1", {a});
            for (const auto& sender : {c, a}) {
                forged.push_back("insert into public.bug_report_followups (report_id, sender_id, sender_role, "
                                 "message) values ('" + report + "', '" + sender + "', 'user', 'x')");
            }
        } else {
            forged.push_back(write(a, t.writes.back()));
        }
        for (const auto& sql : forged) {
            auto forged_result = as(c, sql);
            // Amy's row already exists, so for tables keyed by user a duplicate key error might be
            // expected. The demand for 42501 means the refusal must come from the access rules,
            // which PostgreSQL applies before it looks at unique keys.
            EXPECT_EQ(forged_result.sqlstate, "42501") << sql << "\n" << forged_result.describe();
        }
        // Compares the whole table as the owner sees it, which also catches a change to rows
        // outside Amy's and Ben's.
        EXPECT_EQ(fingerprint({t.table}), before);

        // The owner reads exactly their own row and changes it as the client does.
        EXPECT_EQ(must(a, "select count(*) from " + t.table).at(0, 0), "1");
        // Has to come after the comparison above, because this change alters the table. The update
        // has no filter and must still hit one row, the owner's.
        if (!t.change.empty()) {
            EXPECT_EQ(must(a, "update " + t.table + " set " + t.change).affected, 1);
        }
        if (!t.owner_column.empty()) {
            // Handing one's row to someone else is refused.
            auto handed = as(a, "update " + t.table + " set " + t.owner_column + " = '" + b + "'");
            // The same code comes back whether the column is not granted for updates or the new
            // row fails the policy, so the check holds for both kinds of table.
            EXPECT_EQ(handed.sqlstate, "42501") << handed.describe();
        }
    }
}

// Takes one friendship row through its states: pending, rejected, pending again, accepted,
// deleted. Two kinds of refusal appear. An affected count of 0 means the row was not open to that
// user for this change, while 42501 means that the statement or the new row is not permitted.
TEST_F(Schema, FriendshipRowsFollowTheRequestRules) {
    const auto a = make_user("Amy");
    const auto b = make_user("Ben");
    const auto c = make_user("Cal");
    // Nobody asks in someone else's name, or skips the pending state.
    expect_error("42501", c, "insert into public.friendships (user_id, friend_id) values ($1, $2)", {a, b});
    // The insert without a status succeeds below, so it is the value "accepted" that is refused
    // here, not the pair.
    expect_error("42501", a, "insert into public.friendships (user_id, friend_id, status) values ($1, $2, 'accepted')",
                 {a, b});
    // RETURNING needs the new row to be readable by its writer, so getting the id back also shows
    // that the requester sees the request. The reversed pair that follows must collide with it,
    // which a unique key on (user_id, friend_id) in that order alone would not bring about.
    const auto row = must(a, "insert into public.friendships (user_id, friend_id) values ($1, $2) returning id", {a, b})
                         .at(0, 0);
    // One row per pair, whichever side asks.
    expect_error("23505", b, "insert into public.friendships (user_id, friend_id) values ($1, $2)", {b, a});
    // The requester cannot accept their own request; the third user sees nothing.
    EXPECT_EQ(must(a, "update public.friendships set status = 'accepted' where id = $1", {row}).affected, 0);
    // Cal is new and has no friendship, so the count needs no filter. The update and delete below
    // name the real id and still find nothing.
    EXPECT_EQ(must(c, "select count(*) from public.friendships").at(0, 0), "0");
    EXPECT_EQ(must(c, "update public.friendships set status = 'accepted' where id = $1", {row}).affected, 0);
    EXPECT_EQ(must(c, "delete from public.friendships where id = $1", {row}).affected, 0);
    // The addressee rejects; the requester reopens; the addressee accepts.
    EXPECT_EQ(must(b, "update public.friendships set status = 'rejected' where id = $1 and status = 'pending'", {row})
                  .affected,
              1);
    // Ben rejected the request himself, yet he cannot set it back to pending; only the requester's
    // update on the next line has an effect.
    EXPECT_EQ(must(b, "update public.friendships set status = 'pending' where id = $1", {row}).affected, 0);
    EXPECT_EQ(must(a, "update public.friendships set status = 'pending' where id = $1 and status = 'rejected'", {row})
                  .affected,
              1);
    EXPECT_EQ(must(b, "update public.friendships set status = 'accepted' where id = $1", {row}).affected, 1);
    // Even a party to the row may not change who the parties are. Were this possible, an accepted
    // friendship could be turned towards Cal, who never agreed to it.
    expect_error("42501", b, "update public.friendships set user_id = $1 where id = $2", {c, row});
    EXPECT_EQ(must(b, "select count(*) from public.friendships").at(0, 0), "1");
    // Either party ends it; a block then stops new requests in both directions.
    EXPECT_EQ(must(b, "delete from public.friendships where id = $1", {row}).affected, 1);
    must(b, "insert into public.user_blocks (blocker_id, blocked_id) values ($1, $2)", {b, a});
    // Checked from both sides, because a rule that looked only for blocks set by the writer would
    // stop Ben but let Amy through.
    expect_error("42501", a, "insert into public.friendships (user_id, friend_id) values ($1, $2)", {a, b});
    expect_error("42501", b, "insert into public.friendships (user_id, friend_id) values ($1, $2)", {b, a});
    // The blocked user cannot see who blocks them, nor lift the block.
    EXPECT_EQ(must(a, "select count(*) from public.user_blocks").at(0, 0), "0");
    // Amy is the blocked side of the row, but the delete finds nothing for her. Ben, the blocker,
    // removes it on the next line.
    EXPECT_EQ(must(a, "delete from public.user_blocks where blocked_id = $1", {a}).affected, 0);
    EXPECT_EQ(must(b, "delete from public.user_blocks where blocker_id = $1 and blocked_id = $2", {b, a}).affected, 1);
    // The same insert was refused while the block stood. That it works now shows the block was the
    // reason for the refusal, and nothing left over from the deleted friendship.
    must(a, "insert into public.friendships (user_id, friend_id) values ($1, $2)", {a, b});
}

// Goes through sending, reading, reporting and blocking for one conversation. The three refused
// sends after the first message each break one condition: Cal is not a friend, Cal writes as Amy,
// and Ben, though a friend, writes as Amy too.
TEST_F(Schema, MessagesGoOnlyBetweenFriendsAndOnlyTheReceiverMarksThemRead) {
    const auto a = make_user("Amy");
    const auto b = make_user("Ben");
    const auto c = make_user("Cal");
    const std::string send =
        "insert into public.messages (sender_id, receiver_id, content_type, content, metadata) "
        "values ($1, $2, 'text', 'hi', '{\"clientMessageId\":\"x\"}') returning id, is_read";
    expect_error("42501", a, send, {a, b});  // not friends yet
    // Written by the schema owner, who can plant an accepted friendship directly; a client would
    // have to ask and be accepted first.
    owner->run("insert into public.friendships (user_id, friend_id, status) values ('" + a + "', '" + b +
               "', 'accepted')");
    const auto message = must(a, send, {a, b});
    EXPECT_EQ(message.at(0, 1), "f");
    const auto id = message.at(0, 0);
    expect_error("42501", c, send, {c, a});  // a stranger
    expect_error("42501", c, send, {a, b});  // in another's name
    expect_error("42501", b, send, {a, b});
    // The conversation is listed for both sides, by the server.
    EXPECT_EQ(must(a, "select peer_id from public.chat_sessions").at(0, 0), b);
    EXPECT_EQ(must(b, "select peer_id from public.chat_sessions").at(0, 0), a);

    // Taken after the first message so that there is a message and a conversation to damage; on
    // empty tables the attempts below would prove little.
    const auto before = fingerprint({"public.messages", "public.chat_sessions"});
    EXPECT_EQ(must(c, "select count(*) from public.messages").at(0, 0), "0");
    // No filter at all: the update covers whatever Cal can reach, so a count of 0 speaks for the
    // whole table.
    EXPECT_EQ(must(c, "update public.messages set is_read = true").affected, 0);
    EXPECT_EQ(must(c, "delete from public.chat_sessions").affected, 0);
    // Conversation entries may be deleted by clients, so Cal's delete above succeeds with 0 rows.
    // Deleting messages is not granted, and the statement fails even though Cal would have no row
    // to delete.
    expect_error("42501", c, "delete from public.messages");
    // Amy can read her message but is its sender, so the update finds no row for her. Ben, the
    // receiver, may update the row below, yet only its read mark: naming the content column is
    // refused.
    EXPECT_EQ(must(a, "update public.messages set is_read = true where id = $1", {id}).affected, 0);
    expect_error("42501", b, "update public.messages set content = 'edited' where id = $1", {id});
    EXPECT_EQ(fingerprint({"public.messages", "public.chat_sessions"}), before);

    EXPECT_EQ(must(b,
                   "update public.messages set is_read = true where receiver_id = $1 and sender_id = $2 and "
                   "is_read = false",
                   {b, a})
                  .affected,
              1);
    // A report may point only at a message of the two users' conversation.
    must(b, "insert into public.user_reports (reporter_id, reported_user_id, reason, message_id) values ($1, $2, "
            "'harassment', $3)",
         {b, a, id});
    // Cal reports Amy and names a real message, but one that Cal neither sent nor received. Ben's
    // report with the same message id has just gone through.
    expect_error("42501", c,
                 "insert into public.user_reports (reporter_id, reported_user_id, reason, message_id) values ($1, "
                 "$2, 'spam', $3)",
                 {c, a, id});
    // Blocking (the client then deletes the friendship and its chat entry) stops new messages.
    must(b, "insert into public.user_blocks (blocker_id, blocked_id) values ($1, $2)", {b, a});
    expect_error("42501", a, send, {a, b});
    // Filtered to Ben's own entry for Amy. Writing the block row directly, as done above, leaves
    // this entry standing, which is why one is still there to delete.
    EXPECT_EQ(must(b, "delete from public.chat_sessions where user_id = $1 and peer_id = $2", {b, a}).affected, 1);
}

// Follows three shares through their states, task-7 in the default mode, task-8 in help mode and
// task-9 left unanswered. P0002 answers a user who has no part in the share or not the right role
// for the call, 55000 a call that does not fit the present state.
TEST_F(Schema, SharedTasksChangeOnlyThroughTheirParties) {
    const auto a = make_user("Amy");
    const auto b = make_user("Ben");
    const auto c = make_user("Cal");
    // Takes only the id out of the JSON answer. The text is sent four times with one parameter,
    // the assignee; the task id is fixed, and that makes the second successful-looking call a
    // duplicate.
    const std::string share = "select public.create_task_assignment($1, 'task-7', '{\"title\":\"Paint\"}') ->> 'id'";
    expect_error("42501", a, share, {b});  // only friends
    owner->run("insert into public.friendships (user_id, friend_id, status) values ('" + a + "', '" + b +
               "', 'accepted')");
    const auto id = must(a, share, {b}).at(0, 0);
    expect_error("55000", a, share, {b});  // one open share per task
    expect_error("22023", a, share, {a});
    // Clients hold no right to insert into the table, so the friendship, duplicate and self checks
    // of the procedure cannot be passed by.
    expect_error("42501", a, "insert into public.task_assignments (assigner_id, assignee_id, source_task_id) "
                             "values ($1, $2, 'x')",
                 {a, b});

    const auto before = fingerprint({"public.task_assignments"});
    EXPECT_EQ(must(c, "select count(*) from public.task_assignments").at(0, 0), "0");
    // Each of these calls names an existing share, and Cal gets the code for "no data found". The
    // procedures thus answer an outsider as they would for a row that is not there.
    for (const auto& call : {"select public.respond_to_task_assignment($1, true, 'copy-1')",
                             "select public.cancel_task_assignment($1)",
                             "select public.set_task_assignment_completion($1, true)",
                             "select public.send_task_nudge($1)"}) {
        expect_error("P0002", c, call, {id});
    }
    // The assigner cannot answer for the assignee, nor the assignee withdraw.
    expect_error("P0002", a, "select public.respond_to_task_assignment($1, true, 'copy-1')", {id});
    expect_error("P0002", b, "select public.cancel_task_assignment($1)", {id});
    // Ben is the right person here, but the share is still pending, so the state is what stops him
    // and the code is 55000, not P0002.
    expect_error("55000", b, "select public.set_task_assignment_completion($1, true)", {id});
    EXPECT_EQ(fingerprint({"public.task_assignments"}), before);

    must(a, "select public.send_task_nudge($1)", {id});
    // Calls the procedure in the FROM clause and reads two fields of its one answer. Two calls in
    // the select list would not do, since a second reply to the same share is refused, as the
    // check after the comparisons shows.
    auto accepted = must(b, "select r ->> 'status', r ->> 'accepted_task_id' from "
                            "public.respond_to_task_assignment($1, true, 'copy-1') r",
                         {id});
    EXPECT_EQ(accepted.at(0, 0), "accepted");
    EXPECT_EQ(accepted.at(0, 1), "copy-1");
    expect_error("55000", b, "select public.respond_to_task_assignment($1, false, null)", {id});
    // Together mode: the assigner may complete it too.
    must(a, "select public.set_task_assignment_completion($1, true)", {id});
    EXPECT_EQ(must(b, "select status, completed_at is not null from public.task_assignments").at(0, 0), "completed");
    // Completion can be taken back, here by the other party than the one who set it. The share is
    // then open again, and Amy can still withdraw it on the next line.
    must(b, "select public.set_task_assignment_completion($1, false)", {id});
    must(a, "select public.cancel_task_assignment($1)", {id});
    EXPECT_EQ(must(b, "select status from public.task_assignments").at(0, 0), "retracted");

    // In help mode only the helper completes.
    const auto help = must(a, "select public.create_task_assignment($1, 'task-8', "
                              "'{\"title\":\"Fix\",\"collaborationMode\":\"help\"}') ->> 'id'",
                           {b})
                          .at(0, 0);
    // In help mode the same three calls as above run with the roles apart: Amy, who asked for
    // help, gets 42501 for completing, while Ben succeeds. The share ends as completed, which
    // matters for the check on the ended friendship.
    must(b, "select public.respond_to_task_assignment($1, true, 'copy-2')", {help});
    expect_error("42501", a, "select public.set_task_assignment_completion($1, true)", {help});
    must(b, "select public.set_task_assignment_completion($1, true)", {help});

    // Ending the friendship abandons what is still open, and only that.
    const auto open = must(a, "select public.create_task_assignment($1, 'task-9', '{}') ->> 'id'", {b}).at(0, 0);
    must(b, "delete from public.friendships where user_id = $1", {a});
    // Ordered by task id, the three statuses belong to task-7, task-8 and task-9. The first two
    // had already come to an end and keep their status; only the pending third one becomes
    // abandoned.
    EXPECT_EQ(must(b, "select string_agg(status, ',' order by source_task_id) from public.task_assignments").at(0, 0),
              "retracted,completed,abandoned");
    // The abandoned share is still found for Amy, so the answer is about its state and not a
    // missing row.
    expect_error("55000", a, "select public.send_task_nudge($1)", {open});
}

// Fills a small world for Amy and Ben, then calls the procedures as Cal, who belongs to nothing,
// and as Dee, who has spaces of her own. A fingerprint over the listed tables has to stay the same
// after both rounds. The unusual names matter: the search for "AmyThird" must not find an Amy left
// by another test.
TEST_F(Schema, ThirdUserReachesNothingThroughProcedures) {
    const auto a = make_user("AmyThird");
    const auto b = make_user("BenThird");
    const auto c = make_user("CalThird");
    owner->run("insert into public.friendships (user_id, friend_id, status) values ('" + a + "', '" + b +
               "', 'accepted')");
    // Amy's block on Cal is part of the setup: it is what the profile search below has to respect,
    // as Cal could otherwise find her by name.
    owner->run("insert into public.user_blocks (blocker_id, blocked_id) values ('" + a + "', '" + c + "')");
    // Amy and Ben share a group space with an item, a duty and a countdown, a
    // couple space, a parcel, and Amy has a question and stored objects.
    const auto space =
        must(a, "select public.group_create_space('family', 'Home', null) #>> '{spaces,0,id}'").at(0, 0);
    // The join is done with a real code, so both become members in the way the client does it, and
    // the rows are those the procedures themselves write.
    const auto code =
        must(a, "select public.group_create_invite($1) #>> '{spaces,0,inviteCode}'", {space}).at(0, 0);
    must(b, "select public.group_request_join($1)", {code});
    const auto item =
        must(a, "select public.group_add_items($1, '[\"Milk\"]') #>> '{spaces,0,items,0,id}'", {space}).at(0, 0);
    // Duties, countdowns and anniversaries get their id from the caller. Fixed ids save reading
    // them back and let the test use the same ones later from the wrong side.
    const std::string chore = "0a4c6a66-3f0b-4a43-9c1c-000000000001";
    const std::string countdown = "0a4c6a66-3f0b-4a43-9c1c-000000000002";
    must(a, "select public.group_upsert_chore($1, $2, 'Dishes', $3::jsonb, 'daily', null, '2026-01-01')",
         {space, chore, "[\"" + a + "\",\"" + b + "\"]"});
    must(a, "select public.group_upsert_countdown($1, $2, '{\"title\":\"Trip\",\"date\":\"2026-08-01\"}')",
         {space, countdown});
    // Ben uses this code up on the next line. It is kept because Cal tries it again below, and a
    // code that has paired a couple must no longer work.
    const auto couple_code = must(a, "select public.couple_create_invite() #>> '{space,inviteCode}'").at(0, 0);
    must(b, "select public.couple_request_join($1)", {couple_code});
    const auto couple_item =
        must(a, "select public.couple_add_items('[\"Movie\"]', null) #>> '{items,0,id}'").at(0, 0);
    const std::string anniversary = "0a4c6a66-3f0b-4a43-9c1c-000000000003";
    must(a, "select public.couple_upsert_anniversary($1, '{\"title\":\"Met\",\"date\":\"2020-05-01\"}')",
         {anniversary});
    must(a, "select public.request_parcel_sharing_recipients($1::jsonb)", {"[\"" + b + "\"]"});
    // Read by the owner because Cal needs the id as well: the call that answers a request is tried
    // later by someone it was not addressed to.
    const auto request = scalar("select id from internal.parcel_sharing where owner_id = $1", {a});
    must(b, "select public.respond_parcel_sharing_request($1, true)", {request});
    const auto parcel = must(a, "select public.publish_shared_parcel('task-1', 'Asia/Taipei', "
                                "'{\"codes\":[\"1234\"],\"title\":\"Parcel\"}') ->> 'id'")
                            .at(0, 0);
    // Planted by the owner, and already with a reply, so that the answer is on the wall and there
    // is something Cal could try to mark as seen.
    const auto question = scalar(
        "insert into internal.question_wall (user_id, title, description, reply) values ($1, 'Q', 'Why?', 'Because') "
        "returning id",
        {a});
    // The object's name starts with Amy's id, and only the row is made, not a stored file. Cal's
    // listing and usage must leave it out, and Amy's listing at the end must show it.
    owner->run("insert into storage.objects (bucket_id, name, owner, size, mime_type) values "
               "('quillora-attachments', '" + a + "/x.jpg', '" + a + "', 1000, 'image/jpeg')");
    // Dee has a group space and a couple space of her own, so she can name a
    // space she belongs to together with an id from Amy's spaces.
    const auto d = make_user("DeeThird");
    // Without a space of her own Dee would be turned away for lacking membership, just as Cal is.
    // With one, the calls reach the question of whether the item belongs to the space she names.
    const auto own_space =
        must(d, "select public.group_create_space('family', 'Dee home', null) #>> '{spaces,0,id}'").at(0, 0);
    must(d, "select public.couple_create_invite()");

    // Taken once the setup is complete. Anything added to the setup must stand above this line, or
    // both comparisons below fail.
    const auto before = fingerprint(kAllTables);
    // One attempt by Cal with its expected outcome. An empty state means that the call has to
    // succeed, and `answer` is looked at only in that case.
    struct Call {
        std::string sql;
        Params params;
        std::string state;  // expected error, or empty when the call succeeds harmlessly
        std::string answer; // expected answer of a successful call, or empty for any
    };
    // Calls that read succeed with an empty answer, such as "[]" or "0", while calls that name a
    // foreign row mostly get P0002. The 42501 entries are those that ask for a friendship Cal does
    // not have. Answering a request meant for Ben is no error but returns "f". JSON texts are
    // compared as PostgreSQL prints jsonb, with a space after the colon.
    const std::vector<Call> calls = {
        {"select public.get_related_profiles($1::jsonb)", {"[\"" + a + "\",\"" + b + "\"]"}, "", "[]"},
        {"select jsonb_array_length(public.search_public_profiles('AmyThird'))", {}, "", "0"},  // Amy blocks Cal
        {"select public.use_friend_invite($1)", {"NOPE1234"}, "P0002", ""},
        {"select public.create_task_assignment($1, 't', '{}')", {a}, "42501", ""},
        {"select public.group_create_invite($1)", {space}, "P0002", ""},
        {"select public.group_leave($1)", {space}, "P0002", ""},
        {"select public.group_add_items($1, '[\"x\"]')", {space}, "P0002", ""},
        {"select public.group_update_item($1, '{\"done\":true}')", {item}, "P0002", ""},
        {"select public.group_delete_item($1)", {item}, "P0002", ""},
        {"select public.group_upsert_chore($1, $2, 'x', '[]', 'daily', null, null)", {space, chore}, "P0002", ""},
        {"select public.group_set_chore_done($1, '2026-01-02', true)", {chore}, "P0002", ""},
        {"select public.group_upsert_countdown($1, $2, '{\"title\":\"x\",\"date\":\"2026-01-01\"}')",
         {space, countdown}, "P0002", ""},
        {"select public.group_delete_countdown($1, $2)", {space, countdown}, "P0002", ""},
        {"select public.group_get_state()", {}, "", "{\"spaces\": []}"},
        {"select public.group_request_join($1)", {"ZZZZ-0000"}, "P0002", ""},
        {"select public.couple_get_state() -> 'space'", {}, "", "null"},
        {"select public.couple_request_join($1)", {couple_code}, "P0002", ""},  // the code was used up
        {"select public.couple_send_nudge()", {}, "P0002", ""},
        {"select public.couple_leave()", {}, "P0002", ""},
        {"select public.couple_publish_status('2026-01-02', '😊', 1, 2, 'en')", {}, "P0002", ""},
        {"select public.couple_upsert_anniversary($1, '{\"title\":\"x\",\"date\":\"2026-01-01\"}')", {anniversary},
         "P0002", ""},
        {"select public.couple_delete_anniversary($1)", {anniversary}, "P0002", ""},
        {"select public.couple_add_items('[\"x\"]', null)", {}, "P0002", ""},
        {"select public.couple_update_item($1, null, true)", {couple_item}, "P0002", ""},
        {"select public.couple_delete_item($1)", {couple_item}, "P0002", ""},
        {"select public.get_parcel_sharing_snapshot(null, null, 100) -> 'parcels'", {}, "", "[]"},
        {"select public.set_shared_parcel_collected($1, true, 1)", {parcel}, "P0002", ""},
        {"select public.respond_parcel_sharing_request($1, false)", {request}, "", "f"},
        {"select public.request_parcel_sharing_recipients($1::jsonb)", {"[\"" + a + "\"]"}, "42501", ""},
        {"select public.retire_shared_parcel('task-1')", {}, "", ""},  // retires only Cal's own mark
        {"select public.list_attachment_cloud_objects()", {}, "", "[]"},
        {"select public.get_attachment_cloud_storage_usage() ->> 'object_count'", {}, "", "0"},
        {"select public.mark_question_reply_seen($1)", {question}, "P0002", ""},
        {"select public.couple_set_period_share(true, null, null, null)", {}, "P0002", ""},
        {"select bool_or((q ->> 'mine')::boolean or (q ->> 'reply_seen')::boolean) "
         "from jsonb_array_elements(public.list_question_wall()) q",
         {}, "", "f"},
    };
    for (const auto& call : calls) {
        auto result = as(c, call.sql, call.params);
        // The call is expected to go through. It was then also committed, so a harmful effect
        // would remain in the tables and show in the fingerprint below, even where no answer is
        // given to compare.
        if (call.state.empty()) {
            EXPECT_TRUE(result.ok) << call.sql << "\n" << result.describe();
            if (result.ok && !call.answer.empty()) {
                EXPECT_EQ(result.at(0, 0), call.answer) << call.sql;
            }
        } else {
            EXPECT_EQ(result.sqlstate, call.state) << call.sql << "\n" << result.describe();
        }
    }
    // Cal's own withdrawal mark is the only new row.
    owner->run("delete from internal.parcel_shares where owner_id = '" + c + "'");
    // Holds only because Cal's mark has been removed by hand just before. Refused calls need no
    // such step, as they were rolled back.
    EXPECT_EQ(fingerprint(kAllTables), before);

    // Every id of Amy's spaces, tried by Dee through her own spaces.
    const std::string payload = "{\"title\":\"x\",\"date\":\"2026-01-01\"}";
    // Where a call takes a space and an id, most entries pair Dee's own space with an id from
    // Amy's, so membership in the space alone must not be enough. The others name Amy's space or
    // item directly. The couple calls take no space, so they would work on Dee's own.
    const std::vector<std::pair<std::string, Params>> foreign = {
        {"select public.group_update_item($1, '{\"done\":true}')", {item}},
        {"select public.group_delete_item($1)", {item}},
        {"select public.group_upsert_chore($1, $2, 'x', '[]', 'daily', null, null)", {own_space, chore}},
        {"select public.group_set_chore_done($1, '2026-01-02', true)", {chore}},
        {"select public.group_set_chore_done($1, '2026-01-02', false)", {chore}},
        {"select public.group_upsert_countdown($1, $2, $3::jsonb)", {own_space, countdown, payload}},
        {"select public.group_delete_countdown($1, $2)", {own_space, countdown}},
        {"select public.group_delete_countdown($1, $2)", {space, countdown}},
        {"select public.group_add_items($1, '[\"x\"]')", {space}},
        {"select public.group_create_invite($1)", {space}},
        {"select public.group_leave($1)", {space}},
        {"select public.couple_upsert_anniversary($1, $2::jsonb)", {anniversary, payload}},
        {"select public.couple_delete_anniversary($1)", {anniversary}},
        {"select public.couple_update_item($1, 'mine now', true)", {couple_item}},
        {"select public.couple_delete_item($1)", {couple_item}},
    };
    for (const auto& [sql, params] : foreign) {
        // One code for the whole list: to Dee these rows are to look as if they did not exist, not
        // like rows she is barred from.
        expect_error("P0002", d, sql, params);
    }
    // A duty of her space cannot name Amy either.
    expect_error("22023", d, "select public.group_upsert_chore($1, gen_random_uuid(), 'x', $2::jsonb, 'daily', null, null)",
                 {own_space, "[\"" + a + "\"]"});
    // The same fingerprint as before Cal's round, so it covers both rounds. Dee's own spaces were
    // part of it from the start and must be unchanged as well.
    EXPECT_EQ(fingerprint(kAllTables), before);

    // Ben sees what was shared with him.
    EXPECT_EQ(must(b, "select public.get_parcel_sharing_snapshot(null, null, 100) #>> '{parcels,0,id}'").at(0, 0),
              parcel);
    // Ben asks for Amy and Cal in one call and gets one profile back. People he has no relation to
    // are left out of the answer without an error.
    EXPECT_EQ(must(b, "select jsonb_array_length(public.get_related_profiles($1::jsonb))",
                   {"[\"" + a + "\",\"" + c + "\"]"})
                  .at(0, 0),
              "1");
    EXPECT_EQ(must(a, "select public.list_attachment_cloud_objects() #>> '{0,object_path}'").at(0, 0), a + "/x.jpg");
}

// An empty user id still goes through as_user, so the setting is present but blank. Procedures
// have to turn that away with 28000, an authorization error, while plain table access just finds
// no row that belongs to nobody.
TEST_F(Schema, ProceduresRefuseARequestWithoutCaller) {
    for (const auto& call : {"select public.group_get_state()", "select public.list_question_wall()",
                             "select public.set_presence_hidden(true)",
                             "select public.get_attachment_cloud_storage_usage()"}) {
        expect_error("28000", "", call);
    }
    // Without a caller no row matches and no row may be written.
    EXPECT_EQ(must("", "select count(*) from public.profiles").at(0, 0), "0");
    // The row names a random owner, so there is no caller it could match. Inserts are refused with
    // an error where reads only come back empty.
    expect_error("42501", "", "insert into public.tasks (user_id, id) values (gen_random_uuid(), 'x')");
}

// Two clocks are kept apart: updated_at comes from the device and is stored as sent, even if it
// lies years back, while synced_at has to come from the server on insert and on update.
TEST_F(Schema, ServerStampsSyncedAtOnEveryWrite) {
    const auto a = make_user("Amy");
    struct Case {
        std::string insert;
        std::string update;
        std::string table;
    };
    // Each insert sends a date in 2020 as updated_at, far enough from the present that a server
    // time written there by mistake would be seen. Only the mood insert has a conflict clause, as
    // it is the one sent a second time at the end.
    const std::vector<Case> cases = {
        {"insert into public.mood_entries (user_id, day, mood, updated_at) values ($1, '2026-02-01', 'happy', "
         "'2020-01-01T00:00:00Z') on conflict (user_id, day) do update set mood = excluded.mood",
         "update public.mood_entries set mood = 'sad'", "public.mood_entries"},
        {"insert into public.diary_entries (user_id, day, body, updated_at) values ($1, '2026-02-01', 'x', "
         "'2020-01-01T00:00:00Z')",
         "update public.diary_entries set body = 'y'", "public.diary_entries"},
        {"insert into public.expense_entries (user_id, id, updated_at, deleted_at, created_at) values ($1, "
         "gen_random_uuid(), '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z')",
         "update public.expense_entries set title = null", "public.expense_entries"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.table);
        must(a, t.insert, {a});
        // The query needs no filter because Amy is new and has one row per table. synced_at is
        // read back as text to be passed in again later, and the minute of tolerance allows for
        // the time between the two requests.
        const auto first = must(a, "select synced_at, synced_at > now() - interval '1 minute', updated_at = "
                                   "'2020-01-01T00:00:00Z' from " + t.table);
        EXPECT_EQ(first.at(0, 1), "t");
        EXPECT_EQ(first.at(0, 2), "t");  // the device's time is kept as sent
        must(a, t.update);
        // Must be strictly later. Insert and update are separate transactions, and PostgreSQL's
        // now() stands still only within one, so a stamp taken on the update has moved on.
        EXPECT_EQ(must(a, "select synced_at > $1::timestamptz from " + t.table, {first.at(0, 0)}).at(0, 0), "t");
        // The client cannot set it.
        expect_error("42501", a, "update " + t.table + " set synced_at = now() - interval '1 day'");
    }
    // Upserting the same day again merges and moves synced_at on.
    const auto mood_before = must(a, "select synced_at from public.mood_entries").at(0, 0);
    // The same statement with the same day now takes its conflict branch, which sets only the
    // mood. synced_at has to move although the statement does not mention it.
    must(a, cases[0].insert, {a});
    EXPECT_EQ(must(a, "select count(*), max(synced_at) > $1::timestamptz from public.mood_entries", {mood_before})
                  .at(0, 1),
              "t");
}

// One document is taken through revisions 1, 2, 3 and 4. The upsert is the telling step: it asks
// for excluded.revision, which is 1, while the stored row is at 2, and the answer must be 3. The
// server thus counts on from the stored value and does not take over the number the client sent.
TEST_F(Schema, AccountDocumentsCountRevisionsUpByOne) {
    const auto a = make_user("Amy");
    // The key of the one document, reused in several statements; $1 has to be the user in each of
    // them.
    const std::string doc = "user_id = $1 and collection = 'preferences' and record_key = 'themeMode'";
    auto created = must(a,
                        "insert into public.account_sync_documents (user_id, collection, record_key, payload, revision, "
                        "updated_at) values ($1, 'preferences', 'themeMode', '\"dark\"', 1, '2000-01-01T00:00:00Z') "
                        "returning revision, updated_at > now() - interval '1 minute'",
                        {a});
    EXPECT_EQ(created.at(0, 0), "1");
    EXPECT_EQ(created.at(0, 1), "t");  // updated_at belongs to the server
    // A guarded write lands once; a second one on the same base matches nothing.
    const std::string guarded =
        "update public.account_sync_documents set payload = '\"light\"', revision = 2 where " + doc +
        " and revision = 1 returning revision";
    // The statement carries its base in "revision = 1". The first run raises the row to 2, so the
    // same text finds no row the second time and returns none. A client can tell from the empty
    // answer that someone else wrote first.
    EXPECT_EQ(must(a, guarded, {a}).at(0, 0), "2");
    EXPECT_EQ(must(a, guarded, {a}).rows.size(), 0u);
    // An upsert made from a stale read still counts forward.
    EXPECT_EQ(must(a,
                   "insert into public.account_sync_documents (user_id, collection, record_key, payload, revision) "
                   "values ($1, 'preferences', 'themeMode', '\"system\"', 1) on conflict (user_id, collection, "
                   "record_key) do update set payload = excluded.payload, revision = excluded.revision "
                   "returning revision",
                   {a})
                  .at(0, 0),
              "3");
    // A tombstone has no value; a JSON null payload counts as none.
    EXPECT_EQ(must(a,
                   "update public.account_sync_documents set payload = 'null'::jsonb, deleted_at = now() where " +
                       doc + " returning payload is null, revision",
                   {a})
                  .at(0, 1),
              "4");
    // The tombstone has lost its payload. Clearing deleted_at alone would leave a live document
    // without a value, and the check constraint refuses that.
    expect_error("23514", a, "update public.account_sync_documents set deleted_at = null where " + doc, {a});
    // In the E string the \n becomes a real line break, so the stored key would contain a control
    // character. The refusal is a constraint's, not an access rule's.
    expect_error("23514", a,
                 "insert into public.account_sync_documents (user_id, collection, record_key, payload, revision) "
                 "values ($1, 'zorvi', E'bad\\nkey', '{}', 1)",
                 {a});
}

// A client that pages through keys and compares them byte by byte needs the server to sort in the
// same way. The database default is en-US, so the byte order must come from the columns
// themselves.
TEST_F(Schema, KeysPageInCodePointOrder) {
    const auto a = make_user("Amy");
    // Chosen so that the two orderings differ. By code point "B" (66) comes before "a" (97), and
    // after a leading "a" the order is "-" (45), "_" (95), "b" (98). This gives "B a a-b a_b ab".
    for (const auto& key : {"ab", "a-b", "B", "a_b", "a"}) {
        must(a, "insert into public.account_sync_documents (user_id, collection, record_key, payload, revision) "
                "values ($1, 'preferences', $2, '1', 1)",
             {a, key});
        must(a, "insert into public.tasks (user_id, id) values ($1, $2)", {a, key});
    }
    EXPECT_EQ(must(a, "select string_agg(record_key, ' ' order by record_key) from public.account_sync_documents")
                  .at(0, 0),
              "B a a-b a_b ab");
    // The comparison has to follow the same order as the sort, or a page that starts after the
    // last key seen would skip or repeat rows. After "a" come three keys; "B" and "a" itself lie
    // before the cut.
    EXPECT_EQ(must(a, "select string_agg(id, ' ' order by id) from public.tasks where id > 'a'").at(0, 0),
              "a-b a_b ab");
}

// A client can treat 23505 as "already stored", so a repeated insert must give that code and not
// be hidden behind an access error or merged in silence.
TEST_F(Schema, DuplicateKeysAnswer23505) {
    const auto a = make_user("Amy");
    const auto b = make_user("Ben");
    // Each statement has one parameter, the writer, and otherwise fixed keys, so sending it twice
    // repeats the key exactly. The name before it is only a label for the trace and for the
    // exception made for bug reports below.
    const std::vector<std::pair<std::string, std::string>> inserts = {
        {"tasks", "insert into public.tasks (user_id, id, updated_at) values ($1, 'same-id', now())"},
        {"mood_entries", "insert into public.mood_entries (user_id, day, mood, updated_at) values ($1, "
                         "'2026-03-01', 'happy', now())"},
        {"diary_entries", "insert into public.diary_entries (user_id, day, body, updated_at) values ($1, "
                          "'2026-03-01', 'x', now())"},
        {"expense_entries", "insert into public.expense_entries (user_id, id, updated_at) values ($1, "
                            "'6f1c0e2a-1111-4222-8333-444455556666', now())"},
        {"account_sync_documents", "insert into public.account_sync_documents (user_id, collection, record_key, "
                                   "payload, revision) values ($1, 'today-order', '2026-03-01', '[]', 1)"},
        {"user_preferences", "insert into public.user_preferences (user_id) values ($1)"},
        {"exclusions", "insert into public.user_attachment_cloud_exclusions (user_id, object_path) values ($1, 'p')"},
        {"bug_reports", "insert into public.bug_reports (id, reporter_id, description) values "
                        "('6f1c0e2a-1111-4222-8333-444455550000'::uuid, $1, 'x')"},
    };
    for (const auto& [name, sql] : inserts) {
        SCOPED_TRACE(name);
        // The first insert has to succeed for the second to mean anything. The second is sent by
        // the same user, which rules out a refusal by the access rules.
        must(a, sql, {a});
        expect_error("23505", a, sql, {a});
        // The same key under another user is another row (bug report ids are global).
        if (name != "bug_reports") must(b, sql, {b});
    }
    must(a, "insert into public.user_blocks (blocker_id, blocked_id) values ($1, $2)", {a, b});
    expect_error("23505", a, "insert into public.user_blocks (blocker_id, blocked_id) values ($1, $2)", {a, b});
    // With "on conflict do nothing" the repeated block is accepted, so a client that does not care
    // about the difference has a way to ask for that.
    must(a, "insert into public.user_blocks (blocker_id, blocked_id) values ($1, $2) on conflict do nothing", {a, b});
    // Invite codes are unique across users, unlike most keys above: Ben's insert of Amy's code is
    // refused. It does tell Ben that the code exists, but the row stays out of his sight.
    must(a, "insert into public.friend_invites (user_id, invite_code, expires_at) values ($1, 'ABCD1234', now())",
         {a});
    expect_error("23505", b,
                 "insert into public.friend_invites (user_id, invite_code, expires_at) values ($1, 'ABCD1234', now())",
                 {b});
}

// Uses a code in several spellings and states. 22023 stands for a code that cannot be meant, being
// malformed or one's own, P0002 for one that finds no valid invite, and 55000 for a use that the
// present state rules out.
TEST_F(Schema, InviteCodesMakeFriendRequests) {
    const auto a = make_user("Amy");
    const auto b = make_user("Ben");
    must(a, "insert into public.friend_invites (user_id, invite_code, expires_at) values ($1, 'F00DCAFE', now() + "
            "interval '30 days')",
         {a});
    // Differs from the valid code in its expiry only, which lies one second in the past, so the
    // refusal below is due to the time.
    must(a, "insert into public.friend_invites (user_id, invite_code, expires_at) values ($1, 'OLDC0DE1', now() - "
            "interval '1 second')",
         {a});
    // Written in lower case and still recognised as Amy's own, so the code is matched without
    // regard to case before this rule is applied.
    expect_error("22023", a, "select public.use_friend_invite('f00dcafe')");  // one's own
    expect_error("P0002", b, "select public.use_friend_invite('OLDC0DE1')");  // expired
    expect_error("22023", b, "select public.use_friend_invite('AB-12')");
    // The spaces around the code and the lower case are both tolerated. The second use, with the
    // plain spelling, must neither fail nor add a second request; the row count below checks that.
    must(b, "select public.use_friend_invite(' f00dcafe ')");
    must(b, "select public.use_friend_invite('F00DCAFE')");  // again: nothing more
    auto row = must(a, "select user_id, friend_id, status from public.friendships");
    ASSERT_EQ(row.rows.size(), 1u);
    // The one who uses the code becomes the requester, and the code's owner is the addressee. Amy
    // therefore still has to accept, which she does in the next step.
    EXPECT_EQ(row.at(0, 0), b);
    EXPECT_EQ(row.at(0, 2), "pending");

    // Between friends the code changes nothing, and says so; such a use is no
    // guess, so it does not count towards the limit on attempts.
    EXPECT_EQ(must(a, "update public.friendships set status = 'accepted' where friend_id = $1", {a}).affected, 1);
    // Counted by the owner, as clients cannot read the internal tables. The count is taken before
    // and after the use between friends.
    const std::string counted = "select count(*) from internal.invite_attempts where user_id = $1";
    const auto attempts = scalar(counted, {b});
    const auto friendships = fingerprint({"public.friendships"});
    auto again = as(b, "select public.use_friend_invite('F00DCAFE')");
    EXPECT_EQ(again.sqlstate, "55000") << again.describe();
    // The code alone is not enough here, because the limit on attempts is answered with 55000 too.
    // The wording tells the two apart.
    EXPECT_NE(again.message.find("already friends"), std::string::npos) << again.describe();
    EXPECT_EQ(fingerprint({"public.friendships"}), friendships);
    EXPECT_EQ(scalar(counted, {b}), attempts);
}

// Amy and Ben become friends, talk and share a task; Ben's block ends all of
// it in one call and then refuses Amy's messages, requests, invite uses and
// shares, while Cal reaches nothing of the two at any point.
TEST_F(Schema, BlockingInOneCallEndsWhatTheTwoShared) {
    // Names of their own keep these users distinct in the profile checks, where display names are
    // compared.
    const auto a = make_user("AmyBlock");
    const auto b = make_user("BenBlock");
    const auto c = make_user("CalBlock");
    const auto row =
        must(a, "insert into public.friendships (user_id, friend_id) values ($1, $2) returning id", {a, b}).at(0, 0);
    // The status in the filter guards the acceptance: it would not touch a request that had been
    // answered in the meantime.
    EXPECT_EQ(must(b, "update public.friendships set status = 'accepted' where id = $1 and friend_id = $2 and "
                      "status = 'pending'",
                   {row, b})
                  .affected,
              1);
    // Reads the first profile of the answer. An empty list has no element 0, so the path gives SQL
    // null and the text "<null>", which is how the test sees that a person may not look up
    // another.
    const auto name_of = [&](const std::string& me, const std::string& other) {
        return must(me, "select public.get_related_profiles($1::jsonb) #>> '{0,display_name}'",
                    {"[\"" + other + "\"]"})
            .at(0, 0);
    };
    EXPECT_EQ(name_of(a, b), "BenBlock");
    EXPECT_EQ(name_of(b, a), "AmyBlock");
    const std::string send = "insert into public.messages (sender_id, receiver_id, content_type, content, metadata) "
                             "values ($1, $2, $3, $4, $5::jsonb)";
    must(a, send, {a, b, "text", "hello", R"({"clientMessageId":"m1"})"});
    // The raw string ends after "chat-images/" so that Amy's id can be put in. The path then lies
    // in a folder named after the sender.
    must(a, send, {a, b, "image", "[image]", R"({"clientMessageId":"m2","attachmentPath":"chat-images/)" + a + "/p.png\"}"});
    EXPECT_EQ(must(b, "update public.messages set is_read = true where receiver_id = $1 and sender_id = $2 and "
                      "is_read = false",
                   {b, a})
                  .affected,
              2);
    const auto task =
        must(a, "select public.create_task_assignment($1, 'task-1', '{\"title\":\"Paint\"}') ->> 'id'", {b}).at(0, 0);
    // Accepted before the block, so the test sees a share that is in progress being ended, not
    // just a request that is still open.
    must(b, "select public.respond_to_task_assignment($1, true, 'copy-1')", {task});

    // The tables the two have in common. user_blocks is still empty for them at this point and is
    // included so that Cal's attempts cannot add a block unseen.
    const std::vector<std::string> theirs = {"public.friendships", "public.messages", "public.chat_sessions",
                                             "public.task_assignments", "public.user_blocks"};
    const auto before = fingerprint(theirs);
    for (const auto& table : theirs) {
        // Cal is new and has no part in anything, so unfiltered counts of 0 cover the rows of
        // earlier tests too.
        EXPECT_EQ(must(c, "select count(*) from " + table).at(0, 0), "0") << table;
    }
    EXPECT_EQ(must(c, "update public.messages set is_read = false").affected, 0);
    EXPECT_EQ(must(c, "delete from public.friendships where id = $1", {row}).affected, 0);
    expect_error("P0002", c, "select public.set_task_assignment_completion($1, true)", {task});
    expect_error("42501", c, send, {a, b, "text", "forged", "{}"});
    EXPECT_EQ(name_of(c, a), "<null>");
    // Cal's tries had no effect so far. It has to be checked before the block, which changes most
    // of these tables.
    EXPECT_EQ(fingerprint(theirs), before);

    // The two refusals differ: blocking oneself is an invalid argument, while a random id is a
    // person who does not exist.
    expect_error("22023", b, "select public.block_user($1)", {b});
    expect_error("P0002", b, "select public.block_user(gen_random_uuid())");
    must(b, "select public.block_user($1)", {a});
    must(b, "select public.block_user($1)", {a});  // blocking twice is no error
    // Exactly one row after two calls, so the second call found the block and left it as it was.
    // The owner counts, because the question is what is stored, not what either user sees.
    EXPECT_EQ(scalar("select count(*) from public.user_blocks where blocker_id = $1 and blocked_id = $2", {b, a}), "1");
    EXPECT_EQ(scalar("select count(*) from public.friendships where id = $1", {row}), "0");
    EXPECT_EQ(must(b, "select count(*) from public.chat_sessions").at(0, 0), "0");
    EXPECT_EQ(must(a, "select count(*) from public.chat_sessions").at(0, 0), "1");  // only the blocker's entry goes
    // The share had been accepted and not completed, so it still counted as open. It is kept for
    // Amy with a final status and not deleted.
    EXPECT_EQ(must(a, "select status from public.task_assignments where id = $1", {task}).at(0, 0), "abandoned");
    EXPECT_EQ(must(a, "select count(*) from public.user_blocks").at(0, 0), "0");  // Amy does not see the block

    // Ben publishes a code after the block, so Amy has a valid code in hand below. Her use of it
    // must fail because of the block and not because the code is unknown.
    must(b, "insert into public.friend_invites (user_id, invite_code, expires_at) values ($1, 'BEN0CODE', now() + "
            "interval '1 day')",
         {b});
    // Four ways back to Ben are closed to Amy: a message, a direct request, an invite code and a
    // shared task. The last line turns the first one round, as the blocker cannot write to the
    // blocked either.
    expect_error("42501", a, send, {a, b, "text", "still there?", "{}"});
    expect_error("42501", a, "insert into public.friendships (user_id, friend_id) values ($1, $2)", {a, b});
    expect_error("42501", a, "select public.use_friend_invite('BEN0CODE')");
    expect_error("42501", a, "select public.create_task_assignment($1, 'task-2', '{}')", {b});
    expect_error("42501", b, send, {b, a, "text", "bye", "{}"});

    // Reports are written once and never changed or withdrawn.
    const auto message = scalar("select id from public.messages where sender_id = $1 limit 1", {a});
    must(b, "insert into public.user_reports (reporter_id, reported_user_id, reason, details, message_id) values ($1, "
            "$2, 'harassment', 'rude', $3)",
         {b, a, message});
    // No filter and still an error, not a count of 0: the right to update or delete reports is
    // missing altogether, also for the reporter.
    expect_error("42501", b, "update public.user_reports set reason = 'spam'");
    expect_error("42501", b, "delete from public.user_reports");

    // A request already waiting cannot be accepted across a block.
    const auto d = make_user("DeeBlock");
    // Dee asks before any block exists. Ben then inserts the block row directly, since block_user
    // would have removed the waiting request along with it.
    const auto waiting =
        must(d, "insert into public.friendships (user_id, friend_id) values ($1, $2) returning id", {d, b}).at(0, 0);
    must(b, "insert into public.user_blocks (blocker_id, blocked_id) values ($1, $2)", {b, d});
    expect_error("42501", b, "update public.friendships set status = 'accepted' where id = $1", {waiting});
    // Turning the request down stays possible, so Ben can clear it away without lifting the block.
    EXPECT_EQ(must(b, "update public.friendships set status = 'rejected' where id = $1", {waiting}).affected, 1);
}

// Two limits are checked: how long a code may live and how often one person may try codes. The
// count of attempts is traced exactly, so calls added here for Ben would shift the point at which
// he is refused.
TEST_F(Schema, InviteCodesLiveAtMostThirtyDaysAndTheirUseIsRateLimited) {
    const auto a = make_user("AmyLimit");
    const auto b = make_user("BenLimit");
    const auto c = make_user("CalLimit");
    must(a, "insert into public.friend_invites (user_id, invite_code, expires_at) values ($1, 'LONG0001', now() + "
            "interval '1 year')",
         {a});
    // A year was asked for, and the insert succeeded, so the server shortens the time instead of
    // refusing it. now() is later here than it was at the insert, so an expiry of exactly 30 days
    // passes.
    EXPECT_EQ(scalar("select expires_at <= now() + interval '30 days' from public.friend_invites where invite_code = "
                     "'LONG0001'"),
              "t");
    // A refused call is rolled back, and a count it had written would go with it. Refusals
    // therefore reach the table through a separate call, which the test makes here as the owner.
    // The fatal check leaves only this lambda, not the test.
    const auto note = [&](const std::string& user, const std::string& procedure, const std::string& state) {
        auto noted = owner->run("select internal.note_refused_call($1::uuid, $2, $3)", {user, procedure, state});
        ASSERT_TRUE(noted.ok) << noted.describe();
    };
    // One use and eight refusals the server noted; refusals of other
    // procedures and the limit's own answer do not count.
    must(b, "select public.use_friend_invite('LONG0001')");
    // With the use above, Ben now stands at nine. The two notes that follow must not count: if
    // they did, he would be at eleven, and the next use, meant to be the tenth, would be refused.
    for (int i = 0; i < 8; ++i) note(b, "use_friend_invite", "P0002");
    note(b, "group_request_join", "P0002");
    note(b, "use_friend_invite", "55000");
    must(b, "select public.use_friend_invite('LONG0001')");  // the tenth attempt
    // The eleventh attempt within the window. Neither the code nor the user has changed, so the
    // number of attempts is the only reason for the refusal.
    expect_error("55000", b, "select public.use_friend_invite('LONG0001')");
    must(c, "select public.use_friend_invite('LONG0001')");  // others are not held back
    // Ten minutes later the attempts no longer count.
    owner->run("update internal.invite_attempts set at = at - interval '11 minutes' where user_id = $1", {b});
    // Moving the recorded times back by 11 minutes takes them out of the ten-minute window without
    // waiting, so the same call succeeds again.
    must(b, "select public.use_friend_invite('LONG0001')");
}

// The revision is followed by hand: 1 for the first publish, still 1 for the same content, 2 for
// other codes, 3 when the first content returns, and then up by one for the pickup. The later
// calls rely on these numbers, so a publish added in between would break them.
TEST_F(Schema, ParcelSharingNeedsConsentAndTheCurrentRevision) {
    const auto a = make_user("Amy");
    const auto b = make_user("Ben");
    const auto c = make_user("Cal");
    owner->run("insert into public.friendships (user_id, friend_id, status) values ('" + a + "', '" + b +
               "', 'accepted')");
    // The timezone does not exist, on purpose: publishing and the later pickup have to work all
    // the same. The JSON carries no location, which is checked in the answer.
    const std::string publish = "select public.publish_shared_parcel('task-9', 'Nowhere/Invalid', "
                                "'{\"codes\":[\"A1\",\"B2\"],\"title\":\"Parcel\",\"station\":\"Shop\"}')";
    const auto parcel = must(a, publish).at(0, 0);
    // Searches the printed jsonb, which has one space after each colon. The key "collectorId" must
    // be there with null, while "location", which was not sent, must not appear even as null.
    EXPECT_NE(parcel.find("\"revision\": 1"), std::string::npos) << parcel;
    EXPECT_NE(parcel.find("\"collectorId\": null"), std::string::npos) << parcel;
    EXPECT_EQ(parcel.find("\"location\""), std::string::npos) << parcel;  // absent fields stay absent
    // Republishing the same content keeps the revision; new content counts on.
    EXPECT_EQ(must(a, publish + " ->> 'revision'").at(0, 0), "1");
    // Only the codes are sent, without title and station, so the content differs from before and
    // the count goes to 2.
    EXPECT_EQ(must(a, "select public.publish_shared_parcel('task-9', 'UTC', '{\"codes\":[\"A1\"]}') ->> 'revision'")
                  .at(0, 0),
              "2");
    // Puts the full content back. It equals the first version but not the present one, so it
    // counts as a change and brings revision 3, the number Ben sees later.
    must(a, publish);
    expect_error("22023", a,
                 "select public.publish_shared_parcel('task-9', 'UTC', '{\"codes\":[\"A1\",\"A1\"]}')");
    expect_error("22023", a, "select public.publish_shared_parcel('task-9', 'UTC', '{\"codes\":[]}')");

    // Ben sees nothing until he accepts Amy's request; Cal never.
    expect_error("42501", a, "select public.request_parcel_sharing_recipients($1::jsonb)",
                 {"[\"" + b + "\",\"" + c + "\"]"});
    // The earlier call, which named Cal as well, was refused as a whole, so Ben had not been asked
    // yet. This one sends the request, and its answer is still an empty list, as Ben has not
    // agreed.
    EXPECT_EQ(must(a, "select public.request_parcel_sharing_recipients($1::jsonb)", {"[\"" + b + "\"]"}).at(0, 0),
              "[]");
    EXPECT_EQ(must(b, "select jsonb_array_length(public.get_parcel_sharing_snapshot(null, null, 100) -> 'parcels')")
                  .at(0, 0),
              "0");
    // Ben finds the request in his own snapshot, the way a client would, and answers it by its id.
    // The parcel itself is not in his list until then.
    const auto incoming =
        must(b, "select public.get_parcel_sharing_snapshot(null, null, 100) #>> '{incomingShares,0,id}'").at(0, 0);
    EXPECT_EQ(must(b, "select public.respond_parcel_sharing_request($1, true)", {incoming}).at(0, 0), "t");
    EXPECT_EQ(must(a, "select public.get_parcel_sharing_snapshot(null, null, 100) ->> 'recipientIds'").at(0, 0),
              "[\"" + b + "\"]");
    auto shared = must(b, "select s #>> '{parcels,0,id}', s #>> '{parcels,0,revision}' from "
                          "public.get_parcel_sharing_snapshot(null, null, 100) s");
    const auto id = shared.at(0, 0);
    // Matches the trace of the publishes: 1, 1, 2, 3. The refused ones in between did not raise
    // it.
    EXPECT_EQ(shared.at(0, 1), "3");

    // Ben picks it up on the current revision; a stale revision conflicts.
    auto picked = must(b, "select p ->> 'collected', p ->> 'collectorId', p ->> 'revision', p ->> 'collectedDate' "
                          "from public.set_shared_parcel_collected($1, true, 3) p",
                       {id});
    EXPECT_EQ(picked.at(0, 0), "true");
    EXPECT_EQ(picked.at(0, 1), b);
    // The pickup was made on revision 3 and raised it to 4. That is why Amy's call with 3 is
    // refused with 55000 next, and why the same call with 4 goes through.
    EXPECT_EQ(picked.at(0, 2), "4");
    // The day of collection is filled in although the parcel was published with a timezone that
    // does not exist.
    EXPECT_NE(picked.at(0, 3), "<null>");
    expect_error("55000", a, "select public.set_shared_parcel_collected($1, false, 3)", {id});
    must(a, "select public.set_shared_parcel_collected($1, false, 4)", {id});

    // Ending the friendship ends the sharing.
    owner->run("delete from public.friendships where user_id = '" + a + "'");
    // Ben had accepted the sharing, but with the friendship gone the parcel disappears from his
    // list without a call by either side.
    EXPECT_EQ(must(b, "select jsonb_array_length(public.get_parcel_sharing_snapshot(null, null, 100) -> 'parcels')")
                  .at(0, 0),
              "0");
    // A withdrawn parcel is not brought back by a late publish.
    must(a, "select public.retire_shared_parcel('task-9')");
    // The answer is SQL null instead of a parcel, and no error, so a device that publishes late
    // learns that nothing was stored. The owner's own list stays empty too.
    EXPECT_EQ(must(a, publish).at(0, 0), "<null>");
    EXPECT_EQ(must(a, "select public.get_parcel_sharing_snapshot(null, null, 100) ->> 'parcels'").at(0, 0), "[]");
}

// Reads five parcels in pages of two, passing each nextCursor back as the start of the next page.
// The pages hold 2, 2 and 1 parcels; the third comes with a null cursor and ends the loop.
TEST_F(Schema, ParcelSnapshotPagesWithARisingCursor) {
    const auto a = make_user("Amy");
    for (int i = 0; i < 5; ++i) {
        must(a, "select public.publish_shared_parcel($1, 'UTC', '{\"codes\":[\"X\"]}')", {"t" + std::to_string(i)});
    }
    // Starts without a value, which goes to the server as SQL null and asks for the first page.
    std::optional<std::string> cursor;
    std::vector<std::string> seen;
    // Five rounds are more than the three needed. The bound keeps a cursor that does not come to
    // an end from hanging the test; the count of pages afterwards would then be wrong and show it.
    for (int page = 0; page < 5; ++page) {
        auto got = must(a, "select s ->> 'nextCursor', (select string_agg(p ->> 'id', ',') from "
                           "jsonb_array_elements(s -> 'parcels') p) from public.get_parcel_sharing_snapshot(null, $1, 2) s",
                        {cursor});
        seen.push_back(got.at(0, 1));
        if (got.at(0, 0) == "<null>") break;
        if (cursor) {
            // Compared as text, so the cursor has to be in a form whose text order rises with the
            // pages. A repeated cursor fails as well, since it must be strictly greater.
            EXPECT_GT(got.at(0, 0), *cursor);
        }
        cursor = got.at(0, 0);
    }
    EXPECT_EQ(seen.size(), 3u);  // 2 + 2 + 1
    // 100 is accepted by the other calls in this file, and 101 is refused with an error rather
    // than cut down to 100.
    expect_error("22023", a, "select public.get_parcel_sharing_snapshot(null, null, 101)");
}

// First a group space with three members, then a couple space, each from creation to leaving. The
// JSON paths use index 0 throughout, which works because the users are new and each has just one
// space with one item, duty and countdown in it.
TEST_F(Schema, GroupAndCoupleSpacesServeTheirMembers) {
    const auto a = make_user("Amy");
    const auto b = make_user("Ben");
    const auto c = make_user("Cal");
    // The name has blanks around it and the emoji is empty. An empty emoji is to be replaced by a
    // default, which for a family is the house checked on the next line.
    const auto space = must(a, "select public.group_create_space('family', '  Home ', '') #>> '{spaces,0,id}'").at(0, 0);
    EXPECT_EQ(must(a, "select public.group_get_state() #>> '{spaces,0,emoji}'").at(0, 0), "🏠");
    // Blanks alone do not make a name, so it is refused just as the unknown kind on the next line
    // is.
    expect_error("22023", a, "select public.group_create_space('family', '   ', null)");
    expect_error("22023", a, "select public.group_create_space('castle', 'x', null)");
    const auto code = must(a, "select public.group_create_invite($1) #>> '{spaces,0,inviteCode}'", {space}).at(0, 0);
    // Codes are typed loosely: case, spaces and punctuation do not matter.
    std::string typed = " " + code.substr(0, 4) + " " + code.substr(4) + "! ";
    // std::tolower is undefined for negative values other than EOF, and plain char may be signed;
    // taking the character as unsigned char avoids that.
    std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char ch) { return std::tolower(ch); });
    must(b, "select public.group_request_join($1)", {typed});
    EXPECT_EQ(must(b, "select jsonb_array_length(public.group_get_state() #> '{spaces,0,members}')").at(0, 0), "2");
    // A duty may name only members.
    expect_error("22023", a, "select public.group_upsert_chore($1, gen_random_uuid(), 'x', $2::jsonb, 'daily', null, null)",
                 {space, "[\"" + c + "\"]"});
    // Ben adds the item and Amy ticks it off, so the rights go with membership and not with the
    // person who wrote the row. The blanks around "Milk" have to be gone when the members read it
    // below.
    const auto item = must(b, "select public.group_add_items($1, '[\" Milk \"]') #>> '{spaces,0,items,0,id}'", {space})
                          .at(0, 0);
    EXPECT_EQ(must(a, "select public.group_update_item($1, '{\"done\":true}') #>> '{spaces,0,items,0,done}'", {item})
                  .at(0, 0),
              "true");
    // Cal joins too; a duty for all three, done today by Cal, and a
    // countdown show for every member.
    must(c, "select public.group_request_join($1)", {code});
    // Sent by Cal, who joined last, and with the same code Ben had used. A group code serves
    // several people, unlike the couple code further down, which is spent after one pairing.
    const auto duty =
        must(c, "select public.group_upsert_chore($1, gen_random_uuid(), 'Dishes', $2::jsonb, 'daily', null, "
                "'2026-01-01') #>> '{spaces,0,chores,0,id}'",
             {space, "[\"" + a + "\",\"" + b + "\",\"" + c + "\"]"})
            .at(0, 0);
    // The day is the period of a daily duty. It comes back to the members as lastDonePeriod.
    must(c, "select public.group_set_chore_done($1, '2026-01-02', true)", {duty});
    must(b, "select public.group_upsert_countdown($1, gen_random_uuid(), "
            "'{\"title\":\" Trip \",\"date\":\"2026-08-01\",\"mode\":\"countdown\"}')",
         {space});
    // Only the date is missing compared with the countdown that was accepted, so that field is
    // required.
    expect_error("22023", b, "select public.group_upsert_countdown($1, gen_random_uuid(), '{\"title\":\"Trip\"}')",
                 {space});
    // The three members have to see the same content, whoever wrote it: the item is Ben's, the
    // duty Cal's and the countdown Ben's.
    for (const auto& member : {a, b, c}) {
        auto seen = must(member, "select s #>> '{spaces,0,items,0,title}', s #>> '{spaces,0,chores,0,lastDonePeriod}', "
                                 "s #>> '{spaces,0,countdowns,0,title}', s #>> '{spaces,0,countdowns,0,date}', "
                                 "jsonb_array_length(s #> '{spaces,0,members}') from public.group_get_state() s");
        EXPECT_EQ(seen.at(0, 0), "Milk");
        EXPECT_EQ(seen.at(0, 1), "2026-01-02");
        EXPECT_EQ(seen.at(0, 2), "Trip");
        EXPECT_EQ(seen.at(0, 3), "2026-08-01");
        EXPECT_EQ(seen.at(0, 4), "3");
    }
    must(a, "select public.group_leave($1)", {space});
    EXPECT_EQ(must(b, "select jsonb_array_length(public.group_get_state() #> '{spaces,0,members}')").at(0, 0), "2");
    // Amy has left, so the space is gone from her state, while the two others still count two
    // members.
    EXPECT_EQ(must(a, "select public.group_get_state() ->> 'spaces'").at(0, 0), "[]");
    must(b, "select public.group_leave($1)", {space});
    must(c, "select public.group_leave($1)", {space});
    // The space is removed with its last member. The owner has to look, as nobody is left who
    // could see it.
    EXPECT_EQ(scalar("select count(*) from internal.group_spaces where id = $1", {space}), "0");

    // Couples: one pairing per code and per person; what the joiner wrote
    // down alone comes along.
    const auto couple = must(a, "select public.couple_create_invite() #>> '{space,inviteCode}'").at(0, 0);
    // Ben already has an unpaired space with an item in it when he joins Amy. Joining must not be
    // refused for that, and the item has to move over, which Amy's view of "Picnic" confirms.
    must(b, "select public.couple_create_invite()");
    must(b, "select public.couple_add_items('[\"Picnic\"]', null)");
    // Amy tries her own code, which would pair her with herself; it stays usable for Ben
    // afterwards.
    expect_error("22023", a, "select public.couple_request_join($1)", {couple});
    // One call, two fields of its answer. The partner's name comes with it, so the joiner does not
    // need a second request.
    auto paired = must(b, "select s #>> '{space,paired}', s #>> '{partner,displayName}' from "
                          "public.couple_request_join($1) s",
                       {couple});
    EXPECT_EQ(paired.at(0, 0), "true");
    EXPECT_EQ(paired.at(0, 1), "Amy");
    EXPECT_EQ(must(a, "select public.couple_get_state() #>> '{items,0,title}'").at(0, 0), "Picnic");
    // The code worked a moment ago, but it was spent by the pairing and now counts as not found.
    expect_error("P0002", c, "select public.couple_request_join($1)", {couple});
    must(a, "select public.couple_publish_status('2026-01-02', '😊', 3, 5, 'en')");
    EXPECT_EQ(must(b, "select public.couple_get_state() #>> '{partnerStatus,done}'").at(0, 0), "3");
    must(b, "select public.couple_send_nudge()");
    EXPECT_NE(must(a, "select public.couple_get_state() ->> 'lastNudgeAt'").at(0, 0), "<null>");
    // The partner's cycle summary shows only while the partner shares it.
    const auto partner_period = [&](const std::string& me) {
        return must(me, "select public.couple_get_state() ->> 'partnerPeriod'").at(0, 0);
    };
    EXPECT_EQ(partner_period(a), "<null>");
    // An unknown phase and a missing on/off value are both refused as invalid arguments. Neither
    // may leave a trace, as the sharing that follows starts from nothing.
    expect_error("22023", b, "select public.couple_set_period_share(true, null, null, 'spring')");
    expect_error("22023", b, "select public.couple_set_period_share(null, null, null, null)");
    must(b, "select public.couple_set_period_share(true, '2026-01-01', '2026-01-29', 'menstrual')");
    auto shared = must(a, "select s #>> '{partnerPeriod,enabled}', s #>> '{partnerPeriod,since}', "
                          "s #>> '{partnerPeriod,next}', s #>> '{partnerPeriod,phase}' from public.couple_get_state() s");
    EXPECT_EQ(shared.at(0, 0), "true");
    EXPECT_EQ(shared.at(0, 1), "2026-01-01");
    EXPECT_EQ(shared.at(0, 2), "2026-01-29");
    EXPECT_EQ(shared.at(0, 3), "menstrual");
    // Sharing goes one way: what Ben shares is shown to Amy, and he does not see his own entry in
    // the place of the partner's.
    EXPECT_EQ(partner_period(b), "<null>");  // Amy shares nothing
    must(b, "select public.couple_set_period_share(false, null, null, null)");
    EXPECT_EQ(partner_period(a), "<null>");
    // Dates and phase are optional, so one date is enough. It also switches the sharing on again,
    // so there is a row to be removed when Ben leaves.
    must(b, "select public.couple_set_period_share(true, null, '2026-02-26', null)");
    expect_error("P0002", c, "select public.couple_set_period_share(true, null, null, null)");
    must(b, "select public.couple_leave()");
    // Leaving takes the shared cycle data along, so it cannot turn up for a later partner.
    EXPECT_EQ(scalar("select count(*) from internal.couple_period_shares where user_id = $1", {b}), "0");
    EXPECT_EQ(must(a, "select public.couple_get_state() #>> '{space,paired}'").at(0, 0), "false");
    // Amy still has her space, now without a partner, and so gets 55000. Someone without a couple
    // space at all gets P0002, as Cal does in an earlier test.
    expect_error("55000", a, "select public.couple_send_nudge()");
}

// The names hold the characters that LIKE treats specially: underscore, percent sign and
// backslash. Since the search runs over the users of the whole suite, a test that adds a name
// containing one of these queries would change the expected lists.
TEST_F(Schema, SearchFindsNamesAndPlayerIdsTreatingWildcardsAsText) {
    const auto a = make_user("Searcher");
    const auto pat = make_user("Pat_100%");
    make_user("Patrick");
    make_user("Back\\slash");
    // Joins the names found into one sorted text. When nobody is found, string_agg has no input
    // and gives null, so the expected text is "<null>" and not an empty one.
    auto names = [&](const std::string& query) {
        return must(a, "select string_agg(p ->> 'display_name', ',' order by p ->> 'display_name') from "
                       "jsonb_array_elements(public.search_public_profiles($1)) p",
                    {query})
            .at(0, 0);
    };
    // Lower case finds both, so case does not count. The underscore sorts before the "r", which
    // puts "Pat_100%" first.
    EXPECT_EQ(names("pat"), "Pat_100%,Patrick");
    EXPECT_EQ(names("t_1"), "Pat_100%");
    EXPECT_EQ(names("0%"), "Pat_100%");
    // The query is k, backslash, s. If LIKE took the backslash as its escape sign, the pattern
    // would look for "ks", which the name does not contain.
    EXPECT_EQ(names("k\\s"), "Back\\slash");
    EXPECT_EQ(names("\\\\"), "<null>");  // two backslashes are two characters, not one escaped
    // The prefix and the first eight characters of the user's id form the player id, which leads
    // to the person without the name.
    EXPECT_EQ(names("#ql-" + pat.substr(0, 8)), "Pat_100%");
    EXPECT_EQ(names("Searcher"), "<null>");  // never oneself
    // Three characters like "pat", but with blanks around a single letter. That it is refused
    // shows the blanks are not counted; the two characters of "0%" were enough.
    expect_error("22023", a, "select public.search_public_profiles(' x ')");
    expect_error("22023", a, "select public.search_public_profiles($1)", {std::string(65, 'a')});
    // At most 20 answers, however many match.
    for (int i = 0; i < 21; ++i) make_user("Crowd" + std::to_string(i));
    // 21 names match, one more than the limit, so a missing limit would give 21. Too many matches
    // are cut off and not treated as an error.
    EXPECT_EQ(must(a, "select jsonb_array_length(public.search_public_profiles('crowd'))").at(0, 0), "20");
}

// Looks at the same two questions through the eyes of the person who asked and of another user. A
// question without a reply is visible to the first only, and the mark for a reply that was seen
// belongs to that person as well.
TEST_F(Schema, QuestionWallShowsAnsweredAndOwnQuestions) {
    const auto a = make_user("Amy");
    const auto b = make_user("Ben");
    // Inserted by the owner, because replies are not written through the client's procedures. The
    // id is kept for marking the reply as seen.
    const auto answered = scalar("insert into internal.question_wall (user_id, title, description, reply, "
                                 "replied_version) values ($1, 'Sync?', 'How', 'Like this', '1.10.0') returning id",
                                 {a});
    scalar("insert into internal.question_wall (user_id, title, description) values ($1, 'Open', 'Why') returning id",
           {a});
    // Renders each question as title, mine and reply_seen, as in "Open:true:false". The filter on
    // the titles is needed because another test leaves a question with a reply on the same wall.
    auto wall = [&](const std::string& user) {
        return must(user, "select string_agg(q ->> 'title' || ':' || (q ->> 'mine') || ':' || (q ->> 'reply_seen'), "
                          "',' order by q ->> 'title') from jsonb_array_elements(public.list_question_wall()) q "
                          "where q ->> 'title' in ('Sync?', 'Open')")
            .at(0, 0);
    };
    EXPECT_EQ(wall(a), "Open:true:false,Sync?:true:false");
    EXPECT_EQ(wall(b), "Sync?:false:false");
    // Ben can read this question, yet he cannot mark it: for this call it does not exist for him.
    // Amy's call with the same id succeeds.
    expect_error("P0002", b, "select public.mark_question_reply_seen($1)", {answered});
    must(a, "select public.mark_question_reply_seen($1)", {answered});
    EXPECT_EQ(wall(a), "Open:true:false,Sync?:true:true");
    // Unchanged for Ben, since the mark Amy has set says nothing about him.
    EXPECT_EQ(wall(b), "Sync?:false:false");
}

// Gives Amy at least one row of several kinds, deletes her account and expects the rows to be
// gone. Only auth.users is deleted from directly, so the schema has to carry the removal to the
// other tables.
TEST_F(Schema, DeletingAnAccountRemovesItsRowsEverywhere) {
    const auto a = make_user("Amy");
    const auto b = make_user("Ben");
    owner->run("insert into public.friendships (user_id, friend_id, status) values ('" + a + "', '" + b +
               "', 'accepted')");
    must(a, "insert into public.tasks (user_id, id, updated_at) values ($1, 't', now())", {a});
    // Has a second effect that the check relies on: the message makes the server list the
    // conversation for both sides, so Ben gets an entry that points to Amy.
    must(a, "insert into public.messages (sender_id, receiver_id, content_type, content) values ($1, $2, 'text', 'hi')",
         {a, b});
    must(a, "select public.create_task_assignment($1, 't', '{}')", {b});
    must(a, "select public.group_create_space('family', 'Home', null)");
    must(a, "select public.couple_create_invite()");
    must(a, "select public.publish_shared_parcel('t', 'UTC', '{\"codes\":[\"1\"]}')");
    // Fatal, because the counts below would only repeat the same failure for one table after the
    // other.
    ASSERT_TRUE(owner->run("delete from auth.users where id = '" + a + "'").ok);
    // The column says where Amy would still appear. For conversations it is peer_id, so this looks
    // at Ben's entry about her and not at her own.
    for (const auto& [table, column] :
         std::vector<std::pair<std::string, std::string>>{{"public.profiles", "id"},
                                                          {"public.tasks", "user_id"},
                                                          {"public.friendships", "user_id"},
                                                          {"public.messages", "sender_id"},
                                                          {"public.chat_sessions", "peer_id"},
                                                          {"public.task_assignments", "assigner_id"},
                                                          {"internal.group_members", "user_id"},
                                                          {"internal.couple_members", "user_id"},
                                                          {"internal.parcel_shares", "owner_id"}}) {
        EXPECT_EQ(scalar("select count(*) from " + table + " where " + column + " = $1", {a}), "0") << table;
    }
    // Amy was alone in her group space, and it must not stay behind without members. Both counts
    // run over the whole suite's rows: they agree only if each remaining space has at least one
    // member.
    EXPECT_EQ(scalar("select count(*) from internal.group_spaces"), scalar("select count(distinct space_id) from "
                                                                             "internal.group_members"));
}

}  // namespace
}  // namespace schema_test
