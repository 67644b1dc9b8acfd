// Objects kept in the database, the move between folder and database, and
// what instances over one database must agree on.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/wait.h>

#include "db.hpp"
#include "harness.hpp"
#include "tokens.hpp"

namespace quillora::backend::testing {
namespace {

// Followed by the user's id and a file name, since objects live in their owner's folder.
const std::string kAttachments = "/storage/v1/object/quillora-attachments/";

// With x-upsert a POST may replace an existing object instead of being answered with a conflict.
http::Headers upserting(http::Headers h) {
    h.emplace("Content-Type", "application/octet-stream");
    h.emplace("x-upsert", "true");
    return h;
}

// Bytes that differ at every position, so that a chunk out of place shows.
std::string pattern(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    // The product scatters the index, the shift drops its low bits and the cast keeps eight of the
    // rest. With seed 1, index 0 gives 0 and index 1 gives 324027, whose low byte is 187.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return out;
}

// Starts a server with no database URL given, so that it does not join the shared one. A failed
// start still returns an object, so callers check its error first.
std::unique_ptr<Server> own_server(const std::string& storage) {
    ServerOptions o;
    o.env = {{"QUILLORA_STORAGE", storage}};
    return Server::start(o);
}

// Uses the error_code forms throughout, so a folder that does not exist counts as 0 files instead
// of throwing.
std::size_t files_under(const std::filesystem::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) ++n;
    }
    return n;
}

// Follows one object through upload, replacement, signing and deletion, and checks the rows in the
// storage tables after the steps that change them. An empty object stays beside it throughout.
TEST(DatabaseStorage, ObjectsLiveInChunkedRowsWithQuotaSignaturesAndRemoval) {
    // The counts below are over whole tables, so rows of other tests in a shared database would
    // upset them.
    if (!external_database_url().empty()) GTEST_SKIP() << "runs on a cluster of its own";
    auto s = own_server("database");
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "dbstore");
    auto h = bearer(*s, u);
    // Two chunks and a bit; an empty object has no chunk at all.
    std::string big = pattern(600 * 1024, 1), replaced = pattern(300 * 1024, 2);
    std::string url = kAttachments + u.id + "/big.bin", empty_url = kAttachments + u.id + "/empty.bin";
    ASSERT_EQ(s->request("POST", url, big, upserting(h)).status, 200);
    ASSERT_EQ(s->request("POST", empty_url, "", upserting(h)).status, 200);
    EXPECT_EQ(s->request("GET", url, "", h).body, big);
    auto empty = s->request("GET", empty_url, "", h);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
    auto head = s->request("HEAD", url, "", h);
    EXPECT_EQ(head.status, 200);
    // HEAD has no body to measure, so the size has to come from the header.
    EXPECT_EQ(head.headers.find("Content-Length")->second, std::to_string(big.size()));
    // The 600 KB object takes three rows and the empty one none.
    EXPECT_EQ(sql(*s, "select count(*) from storage.object_chunks"), "3");
    EXPECT_EQ(files_under(s->data_dir() + "/data/storage"), 0u) << "nothing goes to the data folder";

    // A replacement takes the old version's rows with it in its commit.
    ASSERT_EQ(s->request("PUT", url, replaced, upserting(h)).status, 200);
    EXPECT_EQ(s->request("GET", url, "", h).body, replaced);
    // Two objects remain, the replaced one with two chunks and the empty one with zero, hence
    // "2|2". Rows of the old version would raise either figure.
    EXPECT_EQ(sql(*s, "select count(*), sum(chunk_count) from storage.object_data"), "2|2");

    auto signed_url = s->json("POST", "/storage/v1/object/sign/quillora-attachments/" + u.id + "/big.bin",
                              {{"expiresIn", 60}}, h);
    ASSERT_EQ(signed_url.status, 200) << signed_url.body;
    // No token is sent: the signature in the URL is enough. The URL comes back relative to
    // /storage/v1.
    EXPECT_EQ(s->request("GET", "/storage/v1" + signed_url.json()["signedURL"].get<std::string>()).body, replaced);

    ASSERT_EQ(s->request("DELETE", url, "", h).status, 200);
    EXPECT_EQ(s->request("GET", url, "", h).status, 404);
    // The one left is the empty object.
    EXPECT_EQ(sql(*s, "select count(*) from storage.object_data"), "1");

    // The quota counts the same figures in either store.
    s->set_env("QUILLORA_STORAGE_QUOTA_BYTES", "1000");
    // The new quota takes effect with the restart, since it is passed through the environment.
    ASSERT_TRUE(s->restart()) << s->error;
    // One byte over the limit. The empty object already stored adds nothing to the sum.
    auto over = s->request("POST", kAttachments + u.id + "/over.bin", pattern(1001, 3), upserting(bearer(*s, u)));
    EXPECT_EQ(over.status, 403) << over.body;
    EXPECT_EQ(sql(*s, "select count(*) from storage.object_data"), "1") << "a refused upload leaves no rows";
}

// Damages the rows behind the server's back in two ways: a chunk that is absent, and a chunk that
// is present but too short. Counting chunks would find only the first.
TEST(DatabaseStorage, AnObjectWithMissingChunksAnswersAnErrorNeverPartialBytes) {
    if (!external_database_url().empty()) GTEST_SKIP() << "runs on a cluster of its own";
    auto s = own_server("database");
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "broken");
    auto h = bearer(*s, u);
    std::string url = kAttachments + u.id + "/broken.bin";
    ASSERT_EQ(s->request("POST", url, pattern(700 * 1024, 4), upserting(h)).status, 200);
    struct Case {
        const char* damage;
    } cases[] = {{"delete from storage.object_chunks where seq = 2"},
                 {"update storage.object_chunks set bytes = substr(bytes, 1, 10) where seq = 0"}};
    for (const auto& c : cases) {
        // Each case starts from a freshly written whole object, so the second one does not merely
        // see the damage of the first.
        ASSERT_EQ(s->request("PUT", url, pattern(700 * 1024, 5), upserting(h)).status, 200);
        sql(*s, c.damage);
        // HEAD must fail as well, or it would promise a length that GET cannot deliver.
        for (const char* method : {"GET", "HEAD"}) {
            auto r = s->request(method, url, "", h);
            EXPECT_EQ(r.status, 500) << c.damage << " " << method;
            // A HEAD reply carries no body, so the message can only be looked for after GET.
            if (std::string(method) == "GET") EXPECT_NE(r.body.find("incomplete"), std::string::npos) << r.body;
        }
    }
    EXPECT_NE(s->log().find("are incomplete"), std::string::npos);
}

// The move, cut off after the second object each way and run again, loses nothing.
TEST(DatabaseStorage, MovingBetweenFolderAndDatabaseSurvivesAKillMidway) {
    if (!external_database_url().empty()) GTEST_SKIP() << "runs on a cluster of its own";
    auto s = own_server("folder");
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "mover");
    std::map<std::string, std::string> objects;
    for (int i = 0; i < 5; ++i) {
        std::string url = kAttachments + u.id + "/file-" + std::to_string(i);
        // Sizes run from 0 to 400,000 bytes; the empty object must be moved like the others
        // although it has no bytes to copy.
        objects[url] = pattern(i == 0 ? 0 : 100'000 * static_cast<std::size_t>(i), i);
        ASSERT_EQ(s->request("POST", url, objects[url], upserting(bearer(*s, u))).status, 200);
    }
    auto all_read_back = [&](const char* when) {
        for (const auto& [url, bytes] : objects) {
            auto r = s->request("GET", url, "", bearer(*s, u));
            EXPECT_EQ(r.status, 200) << when << " " << url;
            // EXPECT_TRUE on the comparison keeps a failure from printing both bodies, which may
            // be hundreds of kilobytes.
            EXPECT_TRUE(r.body == bytes) << when << " " << url;
        }
    };
    // The second round moves back what the first one moved, so both directions are cut off and
    // resumed on the same five objects.
    for (std::string target : {"database", "folder"}) {
        s->stop();
        std::string out;
        // The tool gets its own environment variable that kills it after two objects. The result
        // is a wait status, not an exit code, hence the macros.
        int killed = s->run_tool({"move-storage", target}, {"QUILLORA_TEST_MOVE_KILL_AFTER=2"}, &out);
        ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << out;
        s->set_env("QUILLORA_STORAGE", target);
        // Tried with the target already configured, to show that the unfinished move itself stops
        // the start and not a mismatch of settings.
        EXPECT_FALSE(s->restart()) << "no instance starts while a move is cut off";
        EXPECT_NE(s->error.find("run \"quillora-server move-storage " + target + "\" again"), std::string::npos) << s->error;
        int again = s->run_tool({"move-storage", target}, {}, &out);
        ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << out;
        // Of five objects two had arrived before the kill, so the second run moves three and finds
        // two in place.
        EXPECT_NE(out.find("moved 3 object version(s)"), std::string::npos) << out;
        EXPECT_NE(out.find("2 were there already"), std::string::npos) << out;
        ASSERT_TRUE(s->restart()) << s->error;
        all_read_back(target.c_str());
        bool in_db = target == "database";
        // Both stores are counted: the target must hold all five and the source must be empty
        // again.
        EXPECT_EQ(sql(*s, "select count(*) from storage.object_data"), in_db ? "5" : "0");
        EXPECT_EQ(files_under(s->data_dir() + "/data/storage/versions"), in_db ? 0u : 5u);
    }
}

TEST(DatabaseStorage, InstancesThatDisagreeRefuseToStart) {
    if (!external_database_url().empty()) GTEST_SKIP() << "runs on a cluster of its own";
    ServerOptions first;
    // The secret is chosen here, not left to the server, so that a second instance can be given
    // the same one.
    first.jwt_secret = random_hex(32);
    first.env = {{"QUILLORA_STORAGE", "database"}};
    auto a = Server::start(first);
    ASSERT_TRUE(a->error.empty()) << a->error;
    User u = sign_up(*a, "agree");
    ASSERT_EQ(a->request("POST", kAttachments + u.id + "/x", "x", upserting(bearer(*a, u))).status, 200);

    // Each case changes exactly one setting from the first server's, so the refusal must name that
    // setting.
    struct Case {
        const char* what;
        std::string secret, storage, refusal;
    } cases[] = {
        {"another secret", random_hex(32), "database", "the signing secret differs"},
        {"another storage", first.jwt_secret, "folder", "the stored objects are kept in the database"},
    };
    for (const auto& c : cases) {
        ServerOptions o;
        o.database_url = a->database_url();
        o.jwt_secret = c.secret;
        o.env = {{"QUILLORA_STORAGE", c.storage}};
        auto b = Server::start(o);
        EXPECT_NE(b->error.find(c.refusal), std::string::npos) << c.what << ": " << b->error;
    }
    // With both settings equal the second instance starts, accepts the user's token and serves an
    // object that the first one stored.
    ServerOptions same = first;
    same.database_url = a->database_url();
    auto b = Server::start(same);
    ASSERT_TRUE(b->error.empty()) << b->error;
    EXPECT_EQ(b->request("GET", kAttachments + u.id + "/x", "", bearer(*b, u)).body, "x");

    // With every instance stopped a new secret is taken (a rotation): the old tokens are refused.
    b->stop();
    a->set_env("QUILLORA_JWT_SECRET", random_hex(32));
    ASSERT_TRUE(a->restart()) << a->error;
    EXPECT_EQ(a->request("GET", "/auth/v1/user", "", bearer(*a, u)).status, 401);
    EXPECT_NE(a->log().find("tokens signed before are refused"), std::string::npos);
}

TEST(DatabaseStorage, AReadOnlyDatabaseAnswersWritesWith503AndReadsGoOn) {
    if (!external_database_url().empty()) GTEST_SKIP() << "runs on a cluster of its own";
    auto s = own_server("database");
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "standby");
    ASSERT_EQ(s->json("POST", "/rest/v1/tasks", {{"id", "before"}, {"title", "t"}}, bearer(*s, u)).status, 201);
    ASSERT_EQ(s->request("POST", kAttachments + u.id + "/a", "bytes", upserting(bearer(*s, u))).status, 200);
    // As a standby is: every new transaction read-only; the open connections closed.
    sql(*s, "alter database quillora set default_transaction_read_only = on");
    // A database default reaches only new sessions, so the open ones are ended. The calling
    // session spares itself, as it could not finish the statement otherwise.
    sql(*s, "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = 'quillora' "
            "and pid <> pg_backend_pid()");
    auto write = s->json("POST", "/rest/v1/tasks", {{"id", "during"}, {"title", "t"}}, bearer(*s, u));
    EXPECT_EQ(write.status, 503) << write.body;
    EXPECT_NE(write.body.find("read-only"), std::string::npos) << write.body;
    // Uploads write rows here too, so they must give the same answer as a table write.
    EXPECT_EQ(s->request("POST", kAttachments + u.id + "/b", "bytes", upserting(bearer(*s, u))).status, 503);
    auto read = s->request("GET", "/rest/v1/tasks?select=id", "", bearer(*s, u));
    EXPECT_EQ(read.status, 200) << read.body;
    // Only the row from before: the refused one left no trace.
    EXPECT_EQ(read.body, R"([{"id":"before"}])");
    EXPECT_EQ(s->request("GET", kAttachments + u.id + "/a", "", bearer(*s, u)).body, "bytes");

    // This session overrides the database's default for itself; without that its own ALTER
    // DATABASE would run in a read-only transaction and fail.
    Connection writer(s->database_url() + " options='-c default_transaction_read_only=off'");
    ASSERT_TRUE(writer.connect());
    ASSERT_TRUE(writer.exec("alter database quillora reset default_transaction_read_only"));
    // The server's sessions still carry the read-only default, so they are ended once more and the
    // next ones take the reset value.
    ASSERT_TRUE(writer.exec("select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = 'quillora' "
                            "and pid <> pg_backend_pid()"));
    // The server goes back to writing without a restart.
    EXPECT_EQ(s->json("POST", "/rest/v1/tasks", {{"id", "after"}, {"title", "t"}}, bearer(*s, u)).status, 201);
}

}  // namespace
}  // namespace quillora::backend::testing
