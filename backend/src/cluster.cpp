#include "cluster.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// Hands a file or folder of the cluster to the postgres user it runs as.
std::expected<void, std::string> give_to_postgres(const std::filesystem::path& path, const passwd& pw) {
    if (::chown(path.c_str(), pw.pw_uid, pw.pw_gid) == 0) return {};
    return std::unexpected("cannot give " + path.string() + " to the postgres user: " + std::strerror(errno));
}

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

bool empty_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::directory_iterator(dir, ec) == std::filesystem::directory_iterator();
}

std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// What is wrong with the cluster folder, or nothing when it is complete or
// does not exist yet. Only reads.
std::optional<std::string> cluster_damage(const std::filesystem::path& dir, const std::filesystem::path& bin_dir) {
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec) || empty_folder(dir)) return std::nullopt;
    if (!std::filesystem::is_directory(dir, ec)) return "it is not a folder";
    if (!std::filesystem::exists(dir / "PG_VERSION", ec)) return "PG_VERSION is missing";
    std::string version = first_line(dir / "PG_VERSION");
    std::string ours = bin_dir.parent_path().filename().string();
    if (!ours.empty() && std::all_of(ours.begin(), ours.end(), ::isdigit) && version != ours) {
        return "PG_VERSION says PostgreSQL " + version + ", and this server runs PostgreSQL " + ours;
    }
    for (const char* part : {"global/pg_control", "base", "pg_wal"}) {
        if (!std::filesystem::exists(dir / part, ec)) return std::string(part) + " is missing";
    }
    return std::nullopt;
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
        if (::chdir(m_data_dir.c_str()) != 0) ::_exit(126);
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
    // Before anything is written: a cluster that may hold someone's data is
    // never replaced, however broken it looks.
    if (auto damage = cluster_damage(m_cluster_dir, m_bin_dir)) {
        return std::unexpected("the PostgreSQL cluster in " + m_cluster_dir.string() + " is incomplete or damaged (" +
                               *damage + "). The server does not replace a cluster that may hold data: restore the "
                               "folder from a backup, or move it away to start with an empty one.");
    }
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
    // A new cluster is made beside its place and moved there once complete, so
    // that an interrupted first start leaves no half-made cluster behind.
    std::filesystem::path staging = m_data_dir / "postgres.new";
    std::filesystem::path target = fresh ? staging : m_cluster_dir;
    if (fresh) {
        std::filesystem::remove_all(staging, ec);
        std::filesystem::create_directories(staging, ec);
        ::chmod(staging.c_str(), 0700);
    }
    if (m_as_postgres) {
        passwd* pw = ::getpwnam("postgres");
        if (!pw) return std::unexpected("running as root needs the postgres user");
        ::close(::open((m_data_dir / "postgres-tools.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
        for (const auto& path : {target, m_socket_dir, m_data_dir / "postgres-tools.log"})
            if (auto r = give_to_postgres(path, *pw); !r) return r;
    }
    if (fresh) {
        std::vector<std::string> initdb = {(m_bin_dir / "initdb").string(), "-D", staging.string(),
                                           "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C"};
        if (m_fast_sync) initdb.push_back("--no-sync");
        if (auto r = run(initdb); !r) return r;
        // An empty cluster folder (nothing to lose) gives way to the new one.
        std::filesystem::remove(m_cluster_dir, ec);
        std::filesystem::rename(staging, m_cluster_dir, ec);
        if (ec) return std::unexpected("cannot move the new cluster to " + m_cluster_dir.string() + ": " + ec.message());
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
                if (auto r = give_to_postgres(m_cluster_dir / "quillora.conf", *pw); !r) return r;
            }
        }
    }
    if (fresh) {
        std::ofstream main_conf(m_cluster_dir / "postgresql.conf", std::ios::app);
        main_conf << "include_if_exists = 'quillora.conf'\n";
    }
    if (auto r = pg_ctl_start(); !r) {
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

std::expected<void, std::string> OwnCluster::pg_ctl_start() const {
    return run({(m_bin_dir / "pg_ctl").string(), "-D", m_cluster_dir.string(), "-l",
                (m_cluster_dir / "server.log").string(), "-w", "-t", "60", "start"});
}

bool OwnCluster::alive() const {
    std::string line = first_line(m_cluster_dir / "postmaster.pid");
    pid_t pid = 0;
    try {
        pid = static_cast<pid_t>(std::stol(line));
    } catch (const std::exception&) {
        return false;
    }
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::expected<void, std::string> OwnCluster::start_again() {
    std::expected<void, std::string> r;
    for (int attempt = 0; attempt < 30; ++attempt) {
        // Someone may have started it meanwhile (an operator's pg_ctl restart).
        if (alive()) return {};
        r = pg_ctl_start();
        if (r) return r;
        ::sleep(2);
    }
    return r;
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
