#pragma once
// A throwaway PostgreSQL 15 cluster for schema tests, and a connection that
// runs statements the way the server runs client requests: inside one
// transaction, as quillora_user, with the caller's id in request.user_id.

#include <libpq-fe.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace schema_test {

struct Result {
    bool ok = false;
    std::string sqlstate;  // empty on success
    std::string message;
    long affected = 0;     // rows changed by INSERT/UPDATE/DELETE
    std::vector<std::vector<std::optional<std::string>>> rows;

    // The text of one cell; "<null>" for SQL NULL. Fails the test when absent.
    std::string at(size_t row, size_t column) const;
    std::string describe() const;
};

class Connection {
public:
    explicit Connection(const std::string& conninfo);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One or more statements, no parameters.
    Result run(const std::string& sql);
    // One statement with text parameters.
    Result run(const std::string& sql, const std::vector<std::optional<std::string>>& params);
    // One statement as a client request of `user_id` (empty: no caller),
    // committed when it succeeds and rolled back when it fails.
    Result as_user(const std::string& user_id, const std::string& sql,
                   const std::vector<std::optional<std::string>>& params = {});

private:
    PGconn* m_conn = nullptr;
};

// initdb + pg_ctl from Debian's PostgreSQL 15 into a temporary folder, on a
// private Unix socket; as the postgres user when the tests run as root.
class Cluster {
public:
    Cluster();
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    bool started() const { return m_started; }
    const std::string& failure() const { return m_failure; }
    std::string conninfo(const std::string& user, const std::string& database) const;

private:
    bool shell(const std::string& command);

    std::filesystem::path m_dir;
    bool m_as_postgres = false;
    bool m_started = false;
    std::string m_failure;
};

}  // namespace schema_test
