// A start refused for what the data folder shows leaves the folder exactly as
// it was and names the fault: each kind of damage to the cluster, a lost
// storage folder or signing secret, TLS files the server cannot use. Stored
// bytes are never removed across a change of database, and a folder written
// before stored bytes carried their database's id is marked on its next start.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.hpp"
#include "tokens.hpp"
#include "tree_fingerprint.hpp"

namespace quillora::backend::testing {
namespace {

namespace fs = std::filesystem;

const std::string kAttachments = "/storage/v1/object/quillora-attachments/";

// One start of the server to its end: refused (its exit status and what it
// printed), or listening, and then stopped.
struct Attempt {
    bool listened = false;
    std::string output;
};

// `as` runs it as that user (an unprivileged one when the tests run as root).
Attempt attempt_start(const std::vector<std::string>& env, const passwd* as = nullptr) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        if (as && (::setgroups(0, nullptr) != 0 || ::setgid(as->pw_gid) != 0 || ::setuid(as->pw_uid) != 0)) ::_exit(126);
        std::vector<std::string> all = env;
        std::vector<char*> envp;
        for (auto& e : all) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(QUILLORA_SERVER_BINARY), nullptr};
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Attempt a;
    // Guards only against a start that hangs, or one that was not refused and
    // does not stop: a refusal comes long before.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    std::optional<std::chrono::steady_clock::time_point> stopped_at;
    char buffer[4096];
    while (true) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) > 0) {
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            a.output.append(buffer, static_cast<std::size_t>(n));
        }
        auto now = std::chrono::steady_clock::now();
        if (!stopped_at && (a.output.find("listening on") != std::string::npos || now > deadline)) {
            a.listened = a.output.find("listening on") != std::string::npos;
            ::kill(pid, SIGTERM);
            stopped_at = now;
        } else if (stopped_at && now - *stopped_at > std::chrono::minutes(1)) {
            ::kill(pid, SIGKILL);
        }
    }
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return a;
}

std::vector<std::string> start_env(const std::string& data_dir, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"QUILLORA_DATA_DIR=" + data_dir, "QUILLORA_PORT=0", "QUILLORA_TEST_SWITCH=1",
                                    "PATH=/usr/bin:/bin"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

std::string first_line_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char line[512];
        if (std::fgets(line, sizeof line, p)) out = line;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Uploads an object and answers its bytes.
std::string store(const Server& s, const User& u, const std::string& name) {
    auto h = bearer(s, u);
    h.emplace("Content-Type", "application/octet-stream");
    std::string bytes = "the bytes of " + name;
    if (s.request("POST", kAttachments + u.id + "/" + name, bytes, h).status != 200) throw std::runtime_error("upload failed");
    return bytes;
}

// A data folder with an earlier life: accounts, stored objects, a stopped
// cluster of its own (or the database the tests were given). Each case works
// on a copy of it (cp -a keeps owners and modes).
class DataFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ServerOptions o;
        o.database_url = external_database_url();
        s_server = Server::start(o).release();
        if (!s_server->error.empty()) return;
        User u = sign_up(*s_server, "earlier");
        store(*s_server, u, "a.bin");
        store(*s_server, u, "b.bin");
        if (external_database_url().empty()) {
            s_catalog = sql(*s_server, "select pg_relation_filepath('pg_class')");
            s_server->stop();
            s_wal = first_line_of("LC_ALL=C /usr/lib/postgresql/15/bin/pg_controldata " + s_server->data_dir() +
                                  "/data/postgres | sed -n \"s/^Latest checkpoint's REDO WAL file: *//p\"");
        } else {
            s_server->stop();
        }
    }
    static void TearDownTestSuite() { delete s_server; }

    void SetUp() override { ASSERT_TRUE(s_server->error.empty()) << s_server->error; }

    // A fresh copy of the data folder, removed when the test ends.
    std::string copy(const std::string& name) {
        std::string to = s_server->data_dir() + "/" + name;
        shell("rm -rf " + to);
        EXPECT_EQ(shell("cp -a " + s_server->data_dir() + "/data " + to), 0);
        m_copies.push_back(to);
        return to;
    }
    void TearDown() override {
        for (const auto& c : m_copies) {
            // A cluster a start that was not refused left running.
            if (fs::exists(c + "/postgres/postmaster.pid")) {
                shell(std::string(::geteuid() == 0 ? "runuser -u postgres -- " : "") +
                      "/usr/lib/postgresql/15/bin/pg_ctl -D " + c + "/postgres -m immediate -w stop >/dev/null 2>&1");
            }
            shell("rm -rf " + c);
        }
    }
    // The settings the earlier life ran with, but for the data folder.
    std::vector<std::string> settings(const std::string& folder, bool with_secret = true) const {
        std::vector<std::string> extra;
        for (const char* name : {"QUILLORA_DATABASE_URL", "QUILLORA_JWT_SECRET"}) {
            if (std::string v = s_server->env_value(name); !v.empty() && (with_secret || name != std::string("QUILLORA_JWT_SECRET"))) {
                extra.push_back(std::string(name) + "=" + v);
            }
        }
        return start_env(folder, extra);
    }

    static Server* s_server;
    static std::string s_catalog, s_wal;
    std::vector<std::string> m_copies;
};
Server* DataFolder::s_server = nullptr;
std::string DataFolder::s_catalog, DataFolder::s_wal;

TEST_F(DataFolder, EveryDamageIsRefusedNamedAndLeavesTheFolderAsItWas) {
    const bool own = external_database_url().empty();
    const bool root = ::geteuid() == 0;
    // The earlier life began with a first start, which passes none of the schema's notices on.
    EXPECT_EQ(s_server->log().find("NOTICE:"), std::string::npos) << s_server->log();
    struct Case {
        const char* name;
        bool own_cluster_only;
        std::function<void(const fs::path& data)> damage;
        std::vector<std::string> says;
        bool without_secret = false;
    } cases[] = {
        {"PG_VERSION missing", true, [](const fs::path& d) { fs::remove(d / "postgres/PG_VERSION"); }, {"PG_VERSION is missing"}},
        {"PG_VERSION empty", true, [](const fs::path& d) { std::ofstream(d / "postgres/PG_VERSION", std::ios::trunc); },
         {"PG_VERSION is empty"}},
        {"PG_VERSION 14", true, [](const fs::path& d) { std::ofstream(d / "postgres/PG_VERSION", std::ios::trunc) << "14\n"; },
         {"PG_VERSION says PostgreSQL 14, and this server runs PostgreSQL 15"}},
        {"pg_control missing", true, [](const fs::path& d) { fs::remove(d / "postgres/global/pg_control"); },
         {"global/pg_control is missing"}},
        {"pg_control truncated", true, [](const fs::path& d) { fs::resize_file(d / "postgres/global/pg_control", 100); },
         {"global/pg_control is truncated (100 of 8192 bytes)"}},
        {"base missing", true, [](const fs::path& d) { fs::remove_all(d / "postgres/base"); }, {": base is missing"}},
        {"pg_wal missing", true, [](const fs::path& d) { fs::remove_all(d / "postgres/pg_wal"); }, {": pg_wal is missing"}},
        {"pg_xact missing", true, [](const fs::path& d) { fs::remove_all(d / "postgres/pg_xact"); }, {": pg_xact is missing"}},
        // Cut at a block boundary only PostgreSQL can tell: it is asked on a read-only copy, and quoted.
        {"catalog emptied", true, [](const fs::path& d) { fs::resize_file(d / "postgres" / s_catalog, 0); },
         {"PostgreSQL cannot open the cluster", "Its log says: PANIC:"}},
        {"catalog cut mid-block", true, [](const fs::path& d) { fs::resize_file(d / "postgres" / s_catalog, 5000); },
         {s_catalog + " is truncated (5000 bytes, not a whole number of 8192-byte blocks)"}},
        {"WAL segment truncated", true, [](const fs::path& d) { fs::resize_file(d / "postgres/pg_wal" / s_wal, 1000); },
         {"pg_wal/" + s_wal + " is truncated (1000 of 16777216 bytes)"}},
        {"wrong owner", true, [](const fs::path& d) { ASSERT_EQ(::chown((d / "postgres").c_str(), 0, 0), 0); },
         {"the folder belongs to user root, and the cluster runs as user postgres", "chown -R postgres:"}},
        {"wrong mode", true, [](const fs::path& d) { fs::permissions(d / "postgres", fs::perms(0755)); },
         {"the folder has mode 0755, and PostgreSQL needs 0700 (or 0750)"}},
        {"postgres/ emptied", true,
         [](const fs::path& d) {
             for (const auto& e : fs::directory_iterator(d / "postgres")) fs::remove_all(e.path());
         },
         {"holds jwt_secret, anon_key, tls_cert.pem, tls_key.pem and storage/ from an earlier start", "postgres is empty"}},
        {"a file in its place", true,
         [](const fs::path& d) {
             fs::remove_all(d / "postgres");
             std::ofstream(d / "postgres") << "not a cluster";
         },
         {"it is not a folder"}},
        {"a dangling link in its place", true,
         [](const fs::path& d) {
             fs::remove_all(d / "postgres");
             fs::create_symlink("/mnt/quillora-unmounted-disk/postgres", d / "postgres");
         },
         {"it is a link to /mnt/quillora-unmounted-disk/postgres, which does not exist"}},
        {"storage/ missing", false, [](const fs::path& d) { fs::remove_all(d / "storage"); },
         {"storage is missing, and this database names stored objects"}},
        {"jwt_secret missing", false, [](const fs::path& d) { fs::remove(d / "jwt_secret"); }, {"jwt_secret is missing"}, true},
    };
    for (const auto& c : cases) {
        if (c.own_cluster_only && !own) continue;
        if (std::string(c.name) == "wrong owner" && !root) continue;  // only root gives a file away
        SCOPED_TRACE(c.name);
        fs::path data = copy("case");
        c.damage(data);
        auto before = tree_fingerprint(data);
        auto attempt = attempt_start(settings(data, !c.without_secret));
        EXPECT_FALSE(attempt.listened) << attempt.output;
        for (const auto& text : c.says) EXPECT_NE(attempt.output.find(text), std::string::npos) << text << "\n" << attempt.output;
        EXPECT_EQ(tree_difference(before, tree_fingerprint(data)), "") << attempt.output;
    }
    // Undamaged, the folder every case was copied from starts.
    EXPECT_TRUE(s_server->restart()) << s_server->error;
    s_server->stop();
}

// A certificate or key the server cannot use stops the start before anything
// is created, naming the file and why. As root, the unreadable key is tried by
// a server that runs as an unprivileged user, as the service's own user would.
TEST_F(DataFolder, TlsFilesTheServerCannotUseStopTheStartBeforeAnything) {
    fs::path data = copy("tls-case");
    fs::path tls = s_server->data_dir() + "/tls";
    fs::create_directories(tls);
    fs::permissions(tls, fs::perms(0755));
    m_copies.push_back(tls);
    std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost -days 2 ";
    ASSERT_EQ(shell(make + "-keyout " + (tls / "key.pem").string() + " -out " + (tls / "cert.pem").string() + " 2>/dev/null"), 0);
    ASSERT_EQ(shell(make + "-keyout " + (tls / "other-key.pem").string() + " -out " + (tls / "other-cert.pem").string() +
                    " 2>/dev/null"),
              0);
    std::ofstream(tls / "empty.pem");
    fs::permissions(tls / "cert.pem", fs::perms(0644));
    fs::permissions(tls / "key.pem", fs::perms(0600));
    passwd* unprivileged = ::geteuid() == 0 ? ::getpwnam("postgres") : nullptr;
    if (!unprivileged) fs::permissions(tls / "key.pem", fs::perms::none);
    struct Case {
        const char* name;
        std::string cert, key, says;
        const passwd* as = nullptr;
    } cases[] = {
        {"no such certificate", (tls / "fullchain.pem").string(), (tls / "key.pem").string(),
         "cannot read the TLS certificate " + (tls / "fullchain.pem").string() + ": No such file or directory"},
        {"an empty certificate", (tls / "empty.pem").string(), (tls / "other-key.pem").string(),
         "the TLS certificate " + (tls / "empty.pem").string() + " is empty"},
        {"a key the server's user cannot read", (tls / "cert.pem").string(), (tls / "key.pem").string(),
         "cannot read the TLS key " + (tls / "key.pem").string() + ": Permission denied", unprivileged},
        {"a key of another certificate", (tls / "cert.pem").string(), (tls / "other-key.pem").string(),
         "the TLS key " + (tls / "other-key.pem").string() + " does not belong to the certificate " +
             (tls / "cert.pem").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = tree_fingerprint(data);
        auto env = settings(data);
        env.push_back("QUILLORA_TLS_CERT=" + c.cert);
        env.push_back("QUILLORA_TLS_KEY=" + c.key);
        auto attempt = attempt_start(env, c.as);
        EXPECT_FALSE(attempt.listened) << attempt.output;
        EXPECT_NE(attempt.output.find(c.says), std::string::npos) << attempt.output;
        EXPECT_EQ(tree_difference(before, tree_fingerprint(data)), "");
    }
    // The first start of a new data folder with a key it cannot read creates nothing at all.
    fs::path fresh = s_server->data_dir() + "/tls-fresh";
    auto env = start_env(fresh.string(), {"QUILLORA_TLS_CERT=" + (tls / "cert.pem").string(),
                                          "QUILLORA_TLS_KEY=" + (tls / "other-key.pem").string()});
    if (!external_database_url().empty()) env.push_back("QUILLORA_DATABASE_URL=" + external_database_url());
    EXPECT_FALSE(attempt_start(env).listened);
    EXPECT_FALSE(fs::exists(fresh));
}

// The bytes a data folder holds are never removed by a start over another
// database: marked as another's, the folder is refused before anything is
// written; unmarked (a folder from before the marks), the objects the other
// database names are missing from it, and that refuses the start.
TEST_F(DataFolder, StoredBytesSurviveAStartOverAnotherDatabase) {
    auto ours = Server::start();
    ASSERT_TRUE(ours->error.empty()) << ours->error;
    store(*ours, sign_up(*ours, "ours"), "ours.bin");
    ours->stop();
    std::unique_ptr<Server> other_server;
    std::string other_url = external_database_url(), other_secret = shared_secret();
    if (other_url.empty()) {
        other_server = Server::start();
        ASSERT_TRUE(other_server->error.empty()) << other_server->error;
        store(*other_server, sign_up(*other_server, "other"), "theirs.bin");
        other_url = other_server->database_url();
        other_secret = jwt_secret_of(*other_server);
    }
    fs::path data = ours->data_dir() + "/data";
    auto env = start_env(data.string(), {"QUILLORA_DATABASE_URL=" + other_url, "QUILLORA_JWT_SECRET=" + other_secret});
    auto before = tree_fingerprint(data);
    auto marked = attempt_start(env);
    EXPECT_FALSE(marked.listened) << marked.output;
    EXPECT_NE(marked.output.find("the stored bytes in " + (data / "storage").string() + " belong to another database"),
              std::string::npos)
        << marked.output;
    EXPECT_EQ(tree_difference(before, tree_fingerprint(data)), "");

    if (!other_server) return;  // the shared database's mark is every other test's
    fs::remove(data / "storage/database_id");
    sql(*other_server, "delete from internal.instance_settings where key = 'storage_id'");
    auto storage_before = tree_fingerprint(data / "storage");
    auto unmarked = attempt_start(env);
    EXPECT_FALSE(unmarked.listened) << unmarked.output;
    EXPECT_NE(unmarked.output.find("stored object(s) the database names"), std::string::npos) << unmarked.output;
    EXPECT_EQ(tree_difference(storage_before, tree_fingerprint(data / "storage")), "");
}

// A folder the previous release wrote carries no mark: consistent (every
// object its database names is there), it is marked on the next start, and
// only then are the bytes no row names removed.
TEST_F(DataFolder, AFolderFromBeforeTheMarksIsMarkedOnItsNextStart) {
    auto s = Server::start();
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "upgrade");
    std::string bytes = store(*s, u, "kept.bin");
    std::string id = sql(*s, "select value from internal.instance_settings where key = 'storage_id'");
    sql(*s, "delete from internal.instance_settings where key = 'storage_id'");
    s->stop();
    fs::path storage = s->data_dir() + "/data/storage";
    fs::remove(storage / "database_id");
    fs::path leftover = storage / "versions/00/00000000-0000-4000-8000-000000000000";
    fs::create_directories(leftover.parent_path());
    std::ofstream(leftover) << "an upload cut off before its commit";
    ASSERT_TRUE(s->restart()) << s->error;
    std::string mark;
    std::getline(std::ifstream(storage / "database_id"), mark);
    EXPECT_TRUE(is_uuid(mark)) << mark;
    EXPECT_NE(mark, id) << "a new id for the folder and its database";
    EXPECT_EQ(sql(*s, "select value from internal.instance_settings where key = 'storage_id'"), mark);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(s->request("GET", kAttachments + u.id + "/kept.bin", "", bearer(*s, u)).body, bytes);
}

// Objects the database names whose bytes are gone refuse the start, and
// nothing is removed; the operator who knows they are lost starts anyway with
// allow_missing_objects.
TEST_F(DataFolder, MissingObjectsRefuseTheStartUnlessAllowed) {
    auto s = Server::start();
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "missing");
    store(*s, u, "lost.bin");
    std::string kept = store(*s, u, "kept.bin");
    std::string version = sql(*s, "select version from storage.objects where name = '" + u.id + "/lost.bin'");
    s->stop();
    fs::path storage = s->data_dir() + "/data/storage";
    fs::remove(storage / "versions" / version.substr(0, 2) / version);
    auto before = tree_fingerprint(storage);
    EXPECT_FALSE(s->restart());
    EXPECT_NE(s->error.find("1 stored object(s) the database names (quillora-attachments/" + u.id +
                            "/lost.bin) are not in " + storage.string()),
              std::string::npos)
        << s->error;
    EXPECT_EQ(tree_difference(before, tree_fingerprint(storage)), "");
    s->set_env("QUILLORA_ALLOW_MISSING_OBJECTS", "1");
    ASSERT_TRUE(s->restart()) << s->error;
    EXPECT_NE(s->log().find("starting without them (allow_missing_objects)"), std::string::npos);
    EXPECT_EQ(s->request("GET", kAttachments + u.id + "/kept.bin", "", bearer(*s, u)).body, kept);
}

}  // namespace
}  // namespace quillora::backend::testing
