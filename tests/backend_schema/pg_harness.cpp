/*
 * Starts a private PostgreSQL server in a temporary folder and turns each statement sent to it
 * into a plain Result. A Cluster must have started before its conninfo is of use, and it has to
 * outlive the connections made from it, because its destructor stops the server and removes the
 * folder. Both run overloads hand their libpq answer to collect, and as_user builds on run to wrap
 * one request in a transaction with its own role and caller.
 */
#include "pg_harness.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace schema_test {

namespace {

constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin";

// Takes over res and clears it before returning. The texts are copied into the Result first,
// because libpq's pointers die with PQclear. A null res, which libpq gives when it could not send
// or had no memory, has no fields to read, so the message comes from the connection.
Result collect(PGresult* res, PGconn* conn) {
    Result out;
    if (res == nullptr) {
        out.sqlstate = "08000";
        out.message = PQerrorMessage(conn);
        return out;
    }
    const auto status = PQresultStatus(res);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        out.ok = true;
        const char* tuples = PQcmdTuples(res);
        // PQcmdTuples gives an empty string for commands without a count, such as BEGIN, and that
        // becomes 0.
        out.affected = (tuples != nullptr && *tuples != '\0') ? std::atol(tuples) : 0;
        for (int r = 0; r < PQntuples(res); ++r) {
            std::vector<std::optional<std::string>> row;
            for (int c = 0; c < PQnfields(res); ++c) {
                if (PQgetisnull(res, r, c)) {
                    row.emplace_back(std::nullopt);
                } else {
                    row.emplace_back(PQgetvalue(res, r, c));
                }
            }
            out.rows.push_back(std::move(row));
        }
    } else {
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        out.sqlstate = state != nullptr ? state : "?????";
        out.message = PQresultErrorMessage(res);
    }
    PQclear(res);
    return out;
}

}  // namespace

std::string Result::at(size_t row, size_t column) const {
    if (row >= rows.size() || column >= rows[row].size()) {
        ADD_FAILURE() << "no cell " << row << "," << column << " in " << describe();
        return {};
    }
    return rows[row][column].value_or("<null>");
}

std::string Result::describe() const {
    std::ostringstream text;
    if (ok) {
        text << "ok, " << rows.size() << " rows, " << affected << " affected";
    } else {
        text << "error " << sqlstate << ": " << message;
    }
    return text.str();
}

Connection::Connection(const std::string& conninfo) : m_conn(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(m_conn) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot connect: " << PQerrorMessage(m_conn);
    }
}

Connection::~Connection() { PQfinish(m_conn); }

Result Connection::run(const std::string& sql) { return collect(PQexec(m_conn, sql.c_str()), m_conn); }

Result Connection::run(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values;
    for (const auto& p : params) {
        // A null pointer is how libpq takes SQL NULL. The pointers borrow from params, which
        // outlives the call.
        values.push_back(p ? p->c_str() : nullptr);
    }
    return collect(PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                nullptr, nullptr, 0),
                   m_conn);
}

Result Connection::as_user(const std::string& user_id, const std::string& sql,
                           const std::vector<std::optional<std::string>>& params) {
    auto begin = run("begin; set local role quillora_user");
    if (!begin.ok) {
        run("rollback");
        return begin;
    }
    // The third argument, true, ends the setting with the transaction, so the next request starts
    // without this caller.
    auto caller = run("select set_config('request.user_id', $1, true)", {user_id});
    if (!caller.ok) {
        run("rollback");
        return caller;
    }
    auto result = run(sql, params);
    run(result.ok ? "commit" : "rollback");
    return result;
}

Cluster::Cluster() {
    char pattern[] = "/tmp/quillora-schema-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        m_failure = "mkdtemp failed";
        return;
    }
    m_dir = pattern;
    std::string run_as;
    // initdb refuses to run as root, so the folder must belong to postgres first.
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (pw == nullptr || chown(m_dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            m_failure = "cannot hand the cluster folder to the postgres user";
            return;
        }
        m_as_postgres = true;
    }
    const std::string data = (m_dir / "data").string();
    if (!shell(std::string(kPgBin) + "/initdb -D " + data +
               " -U postgres -A trust -E UTF8 --locale=C --no-sync >" + (m_dir / "initdb.log").string() +
               " 2>&1")) {
        m_failure = "initdb failed, see " + (m_dir / "initdb.log").string();
        return;
    }
    // An empty listen_addresses turns TCP off, and -w waits until the server accepts connections.
    if (!shell(std::string(kPgBin) + "/pg_ctl -D " + data + " -o \"-k " + m_dir.string() +
               " -c listen_addresses= -c fsync=off -c full_page_writes=off\" -l " +
               (m_dir / "server.log").string() + " -w start >/dev/null")) {
        m_failure = "pg_ctl start failed, see " + (m_dir / "server.log").string();
        return;
    }
    m_started = true;
}

Cluster::~Cluster() {
    if (m_started) {
        shell(std::string(kPgBin) + "/pg_ctl -D " + (m_dir / "data").string() +
              " -m immediate stop >/dev/null 2>&1");
    }
    // After a failure the folder stays, as m_failure may point to a log in it.
    if (!m_dir.empty() && m_failure.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

std::string Cluster::conninfo(const std::string& user, const std::string& database) const {
    // libpq reads a host that starts with a slash as a socket folder.
    return "host=" + m_dir.string() + " user=" + user + " dbname=" + database;
}

bool Cluster::shell(const std::string& command) {
    // The folder comes from mkdtemp and holds no quote characters.
    const std::string line = m_as_postgres ? "/usr/sbin/runuser -u postgres -- sh -c '" + command + "'" : command;
    return std::system(line.c_str()) == 0;
}

}  // namespace schema_test
