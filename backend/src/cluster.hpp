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

    std::expected<void, std::string> start();
    void stop();
    // libpq connection string for the server's database.
    std::string connection_string() const;

private:
    std::expected<void, std::string> run(const std::vector<std::string>& argv) const;

    std::filesystem::path m_data_dir;
    std::filesystem::path m_bin_dir;
    std::filesystem::path m_cluster_dir;
    std::filesystem::path m_socket_dir;
    bool m_fast_sync;
    bool m_as_postgres = false;
    bool m_running = false;
};

}  // namespace quillora::backend
