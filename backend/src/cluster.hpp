#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quillora::backend {

// The server's own PostgreSQL cluster in its data folder: created with initdb
// on first start, started and stopped with pg_ctl, reachable only through a
// Unix socket in a private folder (no TCP). When the server runs as root the
// cluster runs as the unprivileged `postgres` user.
class OwnCluster {
public:
    OwnCluster(std::filesystem::path data_dir, std::filesystem::path bin_dir, bool fast_sync);
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;

    // Creates the cluster when the folder has none, starts it, and makes the
    // database. A folder that holds an incomplete or damaged cluster is left
    // exactly as it is and the start is refused with what is wrong.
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
    std::expected<void, std::string> run(const std::vector<std::string>& argv) const;
    std::expected<void, std::string> pg_ctl_start() const;

    std::filesystem::path m_data_dir;
    std::filesystem::path m_bin_dir;
    std::filesystem::path m_cluster_dir;
    std::filesystem::path m_socket_dir;
    bool m_fast_sync;
    bool m_as_postgres = false;
    bool m_running = false;
};

}  // namespace quillora::backend
