// Three servers on three loopback ports over one database, as relays the
// client fails over between.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <unistd.h>

#include "harness.hpp"
#include "tokens.hpp"

namespace quillora::backend::testing {
namespace {

TEST(Instances, ThreeServersShareOneDatabaseAndSigningSecret) {
    std::string secret = shared_secret();
    ServerOptions first;
    first.database_url = external_database_url();
    first.jwt_secret = secret;
    auto a = Server::start(first);
    ASSERT_TRUE(a->error.empty()) << a->error;
    ServerOptions rest;
    rest.database_url = a->database_url();
    rest.jwt_secret = secret;
    auto b = Server::start(rest);
    auto c = Server::start(rest);
    ASSERT_TRUE(b->error.empty()) << b->error;
    ASSERT_TRUE(c->error.empty()) << c->error;
    std::set<int> ports = {a->port(), b->port(), c->port()};
    EXPECT_EQ(ports.size(), 3u);

    User u = sign_up(*a, "relay");
    ASSERT_EQ(b->json("POST", "/rest/v1/tasks", {{"id", "from-b"}, {"title", "t"}}, bearer(*b, u)).status, 201);
    auto seen = c->request("GET", "/rest/v1/tasks?select=id", "", bearer(*c, u));
    EXPECT_EQ(seen.body, R"([{"id":"from-b"}])");
    auto refreshed = c->json("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", u.refresh_token}}, anon(*c));
    EXPECT_EQ(refreshed.status, 200);
    // A refresh token is spent on every instance at once: a retry on another
    // one answers the same next token, and once that is used on a third the
    // old one ends the session everywhere.
    auto again = b->json("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", u.refresh_token}}, anon(*b));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["refresh_token"], refreshed.json()["refresh_token"]);
    ASSERT_EQ(a->json("POST", "/auth/v1/token?grant_type=refresh_token",
                      {{"refresh_token", refreshed.json()["refresh_token"]}}, anon(*a)).status, 200);
    EXPECT_EQ(b->json("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", u.refresh_token}}, anon(*b)).status, 400);

    // With one relay gone the others still answer.
    c->stop();
    EXPECT_EQ(c->request("GET", "/auth/v1/health").status, 0);
    EXPECT_EQ(b->request("GET", "/auth/v1/health").status, 200);
    if (external_database_url().empty()) {
        // b still answers while a, which runs the shared cluster, is up (the
        // session was ended above, so its tokens are refused: by the database).
        EXPECT_EQ(b->request("GET", "/auth/v1/user", "", bearer(*b, refreshed.json()["access_token"].get<std::string>())).status, 401);
        EXPECT_EQ(b->request("GET", "/auth/v1/user", "", bearer(*b, sign_up(*b, "late").access_token)).status, 200);
    }
    b.reset();
    a.reset();
}

}  // namespace
}  // namespace quillora::backend::testing

namespace quillora::backend::testing {
namespace {

void restart_cluster(const Server& s) {
    std::string cluster = s.data_dir() + "/data/postgres";
    std::string command = std::string(::geteuid() == 0 ? "runuser -u postgres -- " : "") +
                          "/usr/lib/postgresql/15/bin/pg_ctl -D " + cluster + " -m fast -w restart -l " + cluster +
                          "/server.log >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Waits for something to become true, checking every tenth of a second; a
// guard of two minutes only ends a wait for what never comes.
bool eventually(const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        if (done()) return true;
    }
    return false;
}

TEST(Instances, RequestsCarryOnAcrossARestartOfTheDatabase) {
    if (!external_database_url().empty()) GTEST_SKIP() << "the PostgreSQL server is not this suite's to restart";
    auto s = Server::start();
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "restart");
    ASSERT_EQ(s->json("POST", "/rest/v1/tasks", {{"id", "before"}, {"title", "t"}}, bearer(*s, u)).status, 201);
    restart_cluster(*s);
    // Every pooled connection was closed by the restart; none of that shows.
    for (int i = 0; i < 20; ++i) {
        auto r = s->request("GET", "/rest/v1/tasks?select=id", "", bearer(*s, u));
        ASSERT_EQ(r.status, 200) << i << " " << r.body;
    }
}

}  // namespace
}  // namespace quillora::backend::testing

namespace quillora::backend::testing {
namespace {

// A restart of the database ends every session and with them the lock that
// counts an instance among the running ones: the instance takes it again by
// itself, so that one started afterwards with another secret is refused; one
// that could not (stopped meanwhile) refuses to serve once it finds another
// secret recorded, rather than answering 401 to every valid token.
TEST(Instances, AfterADatabaseRestartAnotherSecretIsRefusedOrRefusesToServe) {
    if (!external_database_url().empty()) GTEST_SKIP() << "the PostgreSQL server is not this suite's to restart";
    auto a = Server::start();
    ASSERT_TRUE(a->error.empty()) << a->error;
    User u = sign_up(*a, "restarted");
    restart_cluster(*a);
    ASSERT_TRUE(eventually([&] {
        return sql(*a, "select count(*) from pg_locks where locktype = 'advisory' and classid = 7201 and objid = 10109 "
                       "and granted") != "0";
    })) << a->log();
    ServerOptions other;
    other.database_url = a->database_url();
    other.jwt_secret = random_hex(32);
    auto refused = Server::start(other);
    EXPECT_NE(refused->error.find("the signing secret differs"), std::string::npos) << refused->error;
    EXPECT_EQ(a->request("GET", "/auth/v1/user", "", bearer(*a, u)).status, 200);

    ASSERT_EQ(::kill(a->pid(), SIGSTOP), 0);
    restart_cluster(*a);
    auto b = Server::start(other);
    ::kill(a->pid(), SIGCONT);
    ASSERT_TRUE(b->error.empty()) << b->error;
    auto answer = a->request("GET", "/auth/v1/user", "", bearer(*a, u));
    EXPECT_EQ(answer.status, 503) << answer.body;
    EXPECT_TRUE(eventually([&] {
        return a->log().find("another instance started over this database with another signing secret") != std::string::npos;
    })) << a->log();
}

// Folder-storage instances over one database serve each other's objects only
// from one shared folder: a second one with a folder of its own is refused.
TEST(Instances, ASecondFolderStorageInstanceOverASharedDatabaseIsRefused) {
    ServerOptions first;
    first.database_url = external_database_url();
    auto a = Server::start(first);
    ASSERT_TRUE(a->error.empty()) << a->error;
    User u = sign_up(*a, "folders");
    std::string object = "/storage/v1/object/quillora-attachments/" + u.id + "/x.bin";
    auto h = bearer(*a, u);
    h.emplace("Content-Type", "application/octet-stream");
    ASSERT_EQ(a->request("POST", object, "x", h).status, 200);

    ServerOptions second;
    second.database_url = a->database_url();
    second.jwt_secret = jwt_secret_of(*a);
    second.own_storage = true;
    auto refused = Server::start(second);
    EXPECT_NE(refused->error.find("is not marked as theirs"), std::string::npos) << refused->error;
    second.own_storage = false;
    auto sharing = Server::start(second);
    ASSERT_TRUE(sharing->error.empty()) << sharing->error;
    EXPECT_EQ(sharing->request("GET", object, "", bearer(*sharing, u)).body, "x");
}

}  // namespace
}  // namespace quillora::backend::testing
