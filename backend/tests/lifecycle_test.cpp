// The server's own cluster over its life: a database that is gone shows in
// the health answer, a killed one is started again, and a backup of the
// cluster and the files restores every account. (A damaged one: data_folder_test.)
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "harness.hpp"

namespace quillora::backend::testing {
namespace {

pid_t postmaster_of(const Server& s) {
    std::ifstream in(s.data_dir() + "/data/postgres/postmaster.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Runs a shell command as the cluster's user (postgres when the tests run as root).
int as_cluster_user(const std::string& command) {
    std::string full = ::geteuid() == 0 ? "runuser -u postgres -- sh -c '" + command + "'" : command;
    return std::system((full + " >/dev/null 2>&1").c_str());
}

// While the database is gone, health answers 503 and so do the requests that
// need it (try again), in the words of a database outage, not of a busy server.
TEST(Lifecycle, HealthAndRequestsAnswer503WhileTheDatabaseIsUnreachable) {
    auto owner = Server::start();
    ASSERT_TRUE(owner->error.empty()) << owner->error;
    ServerOptions o;
    o.database_url = owner->database_url();
    o.jwt_secret = jwt_secret_of(*owner);
    auto relay = Server::start(o);
    ASSERT_TRUE(relay->error.empty()) << relay->error;
    EXPECT_EQ(relay->request("GET", "/auth/v1/health").status, 200);
    User u = sign_up(*relay, "outage");
    // Stopping the first server stops the cluster both use.
    owner->stop();
    auto health = relay->request("GET", "/auth/v1/health");
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.json()["error_code"], "database_unreachable");
    struct Case {
        const char* what;
        Reply reply;
        const char* member;
    } cases[] = {
        {"a signed-in read of the user", relay->request("GET", "/auth/v1/user", "", bearer(*relay, u)), "msg"},
        {"a table read", relay->request("GET", "/rest/v1/tasks?select=id", "", bearer(*relay, u)), "message"},
        {"a password sign-in",
         relay->json("POST", "/auth/v1/token?grant_type=password", {{"email", u.email}, {"password", u.password}}, anon(*relay)),
         "message"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply.status, 503) << c.what << ": " << c.reply.body;
        EXPECT_TRUE(c.reply.has_header("Retry-After")) << c.what;
        EXPECT_EQ(c.reply.json()[c.member], "The database is unavailable; try again shortly") << c.what << ": " << c.reply.body;
    }
    ASSERT_TRUE(owner->restart()) << owner->error;
    EXPECT_EQ(relay->request("GET", "/auth/v1/health").status, 200);
}

TEST(Lifecycle, AKilledClusterIsStartedAgain) {
    auto s = Server::start();
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "killed");
    // With the test switch the cluster commits without waiting for its log;
    // a checkpoint puts the account on disk before the crash.
    ASSERT_EQ(std::system(("psql -h " + s->data_dir() + "/data/run -U postgres -d quillora -qc checkpoint").c_str()), 0);
    pid_t first = postmaster_of(*s);
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // Waits for the event (a new postmaster that answers), not for a time.
    bool back = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !back && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        pid_t now = postmaster_of(*s);
        back = now > 0 && now != first && s->request("GET", "/auth/v1/health").status == 200;
    }
    ASSERT_TRUE(back) << s->log();
    EXPECT_NE(s->log().find("stopped; starting it again"), std::string::npos) << s->log();
    EXPECT_EQ(s->json("POST", "/auth/v1/token?grant_type=password", {{"email", u.email}, {"password", u.password}}, anon(*s)).status, 200);
}

// The steps the README gives for a backup and its restore, run once.
TEST(Lifecycle, ABackupOfTheClusterAndTheFilesRestoresEverything) {
    if (!external_database_url().empty()) GTEST_SKIP() << "about the server's own cluster; run once, with it";
    auto s = Server::start();
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "backup");
    ASSERT_EQ(s->json("POST", "/rest/v1/tasks", {{"id", "kept"}, {"title", "survives the restore"}}, bearer(*s, u)).status, 201);
    auto h = bearer(*s, u);
    h.emplace("Content-Type", "image/jpeg");
    std::string object = "/storage/v1/object/quillora-attachments/" + u.id + "/photo.jpg";
    ASSERT_EQ(s->request("POST", object, "jpeg bytes", h).status, 200);
    std::string anon_before = s->anon_key();

    std::string data = s->data_dir() + "/data";
    std::string backup = s->data_dir() + "/backup";
    std::filesystem::create_directories(backup);
    ::chmod(backup.c_str(), 0777);
    ASSERT_EQ(std::system(("pg_dump -h " + data + "/run -U postgres -d quillora -Fc > " + backup +
                           "/quillora.dump && tar -C " + data + " -cf " + backup +
                           "/files.tar storage jwt_secret anon_key")
                              .c_str()),
              0);

    // A new machine: a fresh data folder the server fills once, then the backup goes in.
    auto fresh = Server::start();
    ASSERT_TRUE(fresh->error.empty()) << fresh->error;
    fresh->stop();
    std::string target = fresh->data_dir() + "/data";
    std::string bin = "/usr/lib/postgresql/15/bin";
    ASSERT_EQ(as_cluster_user(bin + "/pg_ctl -D " + target + "/postgres -l " + target + "/postgres/server.log -w start"), 0);
    int restored = std::system(("dropdb -h " + target + "/run -U postgres quillora && createdb -h " + target +
                                "/run -U postgres quillora && pg_restore -h " + target +
                                "/run -U postgres -d quillora --exit-on-error < " + backup + "/quillora.dump")
                                   .c_str());
    EXPECT_EQ(as_cluster_user(bin + "/pg_ctl -D " + target + "/postgres -m fast -w stop"), 0);
    ASSERT_EQ(restored, 0);
    ASSERT_EQ(std::system(("tar -C " + target + " -xf " + backup + "/files.tar").c_str()), 0);
    ASSERT_TRUE(fresh->restart()) << fresh->error;

    EXPECT_EQ(fresh->anon_key(), anon_before);
    EXPECT_EQ(fresh->json("POST", "/auth/v1/token?grant_type=password", {{"email", u.email}, {"password", u.password}},
                          anon(*fresh))
                  .status,
              200);
    // The same signing secret: tokens issued before the backup still hold.
    EXPECT_EQ(fresh->request("GET", "/rest/v1/tasks?select=title", "", bearer(*fresh, u)).body,
              R"([{"title":"survives the restore"}])");
    auto photo = fresh->request("GET", "/storage/v1/object/authenticated/quillora-attachments/" + u.id + "/photo.jpg", "",
                                bearer(*fresh, u));
    EXPECT_EQ(photo.status, 200);
    EXPECT_EQ(photo.body, "jpeg bytes");
}

}  // namespace
}  // namespace quillora::backend::testing
