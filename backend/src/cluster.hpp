#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quillora::backend {

// The server's own PostgreSQL cluster in its data folder: created with initdb
// on first start, started and stopped with pg_ctl, reachable only through a
// Unix socket in a private folder (no TCP). When the server runs as root the
// cluster runs as the unprivileged `postgres` user.
//
// Nothing is written into a cluster that is not known to be good. examine()
// only reads its files; a cluster that was shut down cleanly is then opened
// once by a throwaway PostgreSQL over a read-only view of it (its small
// changing files copied into a temporary folder, its relation files linked,
// nothing that writes pages switched on, stopped without a checkpoint), so
// that damage only PostgreSQL can see (a truncated catalog) is found before
// the cluster itself is started.
class OwnCluster {
public:
    enum class State {
        Missing,      // no cluster folder
        Empty,        // an empty cluster folder
        Stopped,      // shut down cleanly
        Interrupted,  // not shut down cleanly: PostgreSQL recovers it as it starts
        Running,      // its postmaster runs (left by a server that ended without stopping it)
    };
    // Gets a connection string to the server's database ("" when the cluster
    // has none yet) and answers a refusal, or nothing.
    using Reader = std::function<std::expected<void, std::string>(const std::string& conninfo)>;

    OwnCluster(std::filesystem::path data_dir, std::filesystem::path bin_dir, bool fast_sync);
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;

    // Reads only: what the cluster folder holds, or a sentence naming what is
    // wrong with it.
    std::expected<State, std::string> examine();
    // Runs `read` on a stopped cluster opened read-only as above, or on a
    // running one as it is, before anything is written. Refuses, quoting
    // PostgreSQL, when PostgreSQL cannot open the cluster or its databases.
    // The data folder is as it was afterwards, whatever the answer.
    std::expected<void, std::string> read_only(const Reader& read);
    // Creates the cluster when the folder has none, starts it, and makes the
    // database. Examines first, and opens a stopped cluster read-only first,
    // when the caller has not.
    std::expected<void, std::string> start();
    void stop();
    // Whether the cluster's postmaster is alive (it may have been killed).
    bool alive() const;
    // Starts a cluster whose postmaster died, trying for about a minute while
    // the dead one's last processes let go of its shared memory.
    std::expected<void, std::string> start_again();
    const std::filesystem::path& folder() const { return m_cluster_dir; }
    // libpq connection string for the server's database.
    std::string connection_string() const;

private:
    struct Fault;
    std::expected<State, Fault> inspect();
    std::expected<void, std::string> run(const std::vector<std::string>& argv, const std::string& log) const;
    std::expected<void, std::string> pg_ctl_start() const;
    std::expected<void, std::string> write_settings();
    std::string refusal(const Fault& fault) const;

    std::filesystem::path m_data_dir;
    std::filesystem::path m_bin_dir;
    std::filesystem::path m_cluster_dir;
    std::filesystem::path m_socket_dir;
    bool m_fast_sync;
    bool m_as_postgres;
    uid_t m_uid;
    gid_t m_gid;
    std::string m_user;
    std::optional<State> m_state;
    bool m_read_only_passed = false;
    bool m_running = false;
};

}  // namespace quillora::backend
