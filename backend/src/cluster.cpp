#include "cluster.hpp"

#include <cstdlib>
#include <fstream>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillora::backend {
namespace {

// A Unix socket path holds at most 107 bytes.
constexpr std::size_t kSocketPathLimit = 100;

std::string quote_conf(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\'') out += "''";
        else out += c;
    }
    return out + "'";
}

std::string quote_conninfo(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

OwnCluster::OwnCluster(std::filesystem::path data_dir, std::filesystem::path bin_dir, bool fast_sync)
    : m_data_dir(std::move(data_dir)), m_bin_dir(std::move(bin_dir)), m_fast_sync(fast_sync) {
    m_cluster_dir = m_data_dir / "postgres";
    m_socket_dir = m_data_dir / "run";
}

OwnCluster::~OwnCluster() { stop(); }

std::expected<void, std::string> OwnCluster::run(const std::vector<std::string>& argv) const {
    uid_t uid = 0;
    gid_t gid = 0;
    if (m_as_postgres) {
        passwd* pw = ::getpwnam("postgres");
        if (!pw) return std::unexpected("the postgres user does not exist");
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    std::string log = (m_data_dir / "postgres-tools.log").string();
    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("cannot start " + argv[0]);
    if (pid == 0) {
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        // The server blocks its stop signals for its waiting thread; PostgreSQL must receive them.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0) ::dup2(null_in, 0);
        if (m_as_postgres) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        }
        ::chdir(m_data_dir.c_str());
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected(argv[0] + " failed (see " + log + ")");
    }
    return {};
}

std::expected<void, std::string> OwnCluster::start() {
    std::error_code ec;
    m_as_postgres = ::geteuid() == 0;
    std::filesystem::create_directories(m_data_dir, ec);
    // When the cluster runs as postgres it must pass through the data folder,
    // which is otherwise private: traversal only, no listing.
    ::chmod(m_data_dir.c_str(), m_as_postgres ? 0711 : 0700);
    if ((m_socket_dir / ".s.PGSQL.5432").string().size() > kSocketPathLimit) {
        char tmpl[] = "/tmp/quillora-pg-XXXXXX";
        if (!::mkdtemp(tmpl)) return std::unexpected("cannot create a socket folder");
        m_socket_dir = tmpl;
    }
    std::filesystem::create_directories(m_socket_dir, ec);
    ::chmod(m_socket_dir.c_str(), 0700);
    bool fresh = !std::filesystem::exists(m_cluster_dir / "PG_VERSION");
    if (fresh) {
        std::filesystem::remove_all(m_cluster_dir, ec);
        std::filesystem::create_directories(m_cluster_dir, ec);
        ::chmod(m_cluster_dir.c_str(), 0700);
    }
    if (m_as_postgres) {
        passwd* pw = ::getpwnam("postgres");
        if (!pw) return std::unexpected("running as root needs the postgres user");
        ::chown(m_cluster_dir.c_str(), pw->pw_uid, pw->pw_gid);
        ::chown(m_socket_dir.c_str(), pw->pw_uid, pw->pw_gid);
        ::close(::open((m_data_dir / "postgres-tools.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
        ::chown((m_data_dir / "postgres-tools.log").c_str(), pw->pw_uid, pw->pw_gid);
    }
    if (fresh) {
        std::vector<std::string> initdb = {(m_bin_dir / "initdb").string(), "-D", m_cluster_dir.string(),
                                           "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C"};
        if (m_fast_sync) initdb.push_back("--no-sync");
        if (auto r = run(initdb); !r) return r;
    }
    // Settings that keep the cluster private: no TCP, a socket only the owner reaches.
    {
        std::ofstream conf(m_cluster_dir / "quillora.conf", std::ios::trunc);
        conf << "listen_addresses = ''\n"
             << "unix_socket_directories = " << quote_conf(m_socket_dir.string()) << "\n"
             << "unix_socket_permissions = 0700\n"
             << "max_connections = 300\n";
        if (m_fast_sync) conf << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
        if (m_as_postgres) {
            if (passwd* pw = ::getpwnam("postgres")) {
                ::chown((m_cluster_dir / "quillora.conf").c_str(), pw->pw_uid, pw->pw_gid);
            }
        }
    }
    if (fresh) {
        std::ofstream main_conf(m_cluster_dir / "postgresql.conf", std::ios::app);
        main_conf << "include_if_exists = 'quillora.conf'\n";
    }
    std::vector<std::string> start = {(m_bin_dir / "pg_ctl").string(), "-D", m_cluster_dir.string(), "-l",
                                      (m_cluster_dir / "server.log").string(), "-w", "-t", "60", "start"};
    if (auto r = run(start); !r) {
        // A server that ended without stopping its cluster left it running: use it.
        if (!run({(m_bin_dir / "pg_ctl").string(), "-D", m_cluster_dir.string(), "status"})) return r;
    }
    m_running = true;

    PGconn* conn = PQconnectdb(("host=" + quote_conninfo(m_socket_dir.string()) + " user=postgres dbname=postgres").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string err = PQerrorMessage(conn);
        PQfinish(conn);
        return std::unexpected("cannot reach the cluster: " + err);
    }
    PGresult* r = PQexec(conn, "select 1 from pg_database where datname = 'quillora'");
    bool exists = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    PQclear(r);
    if (!exists) {
        r = PQexec(conn, "create database quillora");
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        std::string err = PQerrorMessage(conn);
        PQclear(r);
        if (!ok) {
            PQfinish(conn);
            return std::unexpected("cannot create the database: " + err);
        }
    }
    PQfinish(conn);
    return {};
}

void OwnCluster::stop() {
    if (!m_running) return;
    m_running = false;
    (void)run({(m_bin_dir / "pg_ctl").string(), "-D", m_cluster_dir.string(), "-m", "fast", "-w", "stop"});
}

std::string OwnCluster::connection_string() const {
    return "host=" + quote_conninfo(m_socket_dir.string()) + " user=postgres dbname=quillora";
}

}  // namespace quillora::backend
