#pragma once

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <libpq-fe.h>

namespace quillora::backend {

struct DbError {
    std::string sqlstate;  // empty when the connection itself failed
    std::string message;
    std::string detail;
    std::string hint;
    // Every connection stayed busy for the pool's longest wait: the request
    // is answered 503 with Retry-After instead of queueing without end.
    bool pool_busy = false;
};

// Text parameters for PQexecParams; nullopt is SQL NULL.
using Params = std::vector<std::optional<std::string>>;

class Result {
public:
    explicit Result(PGresult* r) : m_r(r, PQclear) {}
    int rows() const { return PQntuples(m_r.get()); }
    int columns() const { return PQnfields(m_r.get()); }
    bool is_null(int row, int col) const { return PQgetisnull(m_r.get(), row, col) != 0; }
    std::string get(int row, int col) const { return PQgetvalue(m_r.get(), row, col); }
    // The one value of a one-row, one-column answer, or "" when there is none.
    std::string scalar() const { return rows() > 0 && !is_null(0, 0) ? get(0, 0) : std::string(); }
    std::string affected() const { return PQcmdTuples(m_r.get()); }

private:
    std::shared_ptr<PGresult> m_r;
};

class Connection {
public:
    explicit Connection(std::string conninfo) : m_conninfo(std::move(conninfo)) {}
    ~Connection();
    std::expected<void, DbError> connect();
    // One statement with bound text parameters.
    std::expected<Result, DbError> exec(const std::string& sql, const Params& params = {});
    // A script of several statements, no parameters (schema files, BEGIN/COMMIT).
    std::expected<void, DbError> run_script(const std::string& sql);
    bool healthy() const;

private:
    std::string m_conninfo;
    PGconn* m_conn = nullptr;
};

class Pool;

// A connection borrowed from the pool; returned when destroyed.
class Lease {
public:
    Lease(Pool* pool, std::unique_ptr<Connection> c) : m_pool(pool), m_conn(std::move(c)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Connection* operator->() { return m_conn.get(); }
    Connection& operator*() { return *m_conn; }

private:
    Pool* m_pool;
    std::unique_ptr<Connection> m_conn;
};

class Pool {
public:
    Pool(std::string conninfo, int size, int wait_ms = 5000)
        : m_conninfo(std::move(conninfo)), m_size(size), m_wait_ms(wait_ms) {}
    std::expected<Lease, DbError> acquire();
    void release(std::unique_ptr<Connection> c);
    const std::string& conninfo() const { return m_conninfo; }

private:
    std::string m_conninfo;
    int m_size;
    int m_wait_ms;
    int m_open = 0;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// A transaction on a leased connection, rolled back unless committed.
class Transaction {
public:
    static std::expected<Transaction, DbError> begin(Pool& pool);
    Transaction(Transaction&& other) noexcept : m_lease(std::move(other.m_lease)), m_done(other.m_done) {
        other.m_lease.reset();
    }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    std::expected<Result, DbError> exec(const std::string& sql, const Params& params = {}) {
        return (*m_lease)->exec(sql, params);
    }
    std::expected<void, DbError> commit();
    // Every client request: the restricted role and the caller's id for
    // row-level security, both local to this transaction.
    std::expected<void, DbError> act_as(const std::string& user_id);
    // The same, with further request settings (name, value) the schema's
    // procedures may read with current_setting, also local to this transaction.
    std::expected<void, DbError> act_as(const std::string& user_id,
                                        const std::vector<std::pair<std::string, std::string>>& settings);

private:
    explicit Transaction(Lease lease) : m_lease(std::move(lease)) {}
    std::optional<Lease> m_lease;
    bool m_done = false;
};

struct Column {
    std::string name;
    std::string type;  // as format_type writes it, used for casts
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::map<std::string, std::string> types;
    // The column the server compares with the caller; empty: row-level security only.
    std::string owner_column;
    // Columns that reference auth.users(id), cleared on account deletion.
    std::vector<std::string> user_columns;
    // Of those, the ones whose reference says what happens when the account
    // goes other than removing the row: column -> 'n' (set null) or 'd' (set default).
    std::map<std::string, char> kept_user_columns;
    std::vector<std::string> primary_key;
};

struct FunctionArg {
    std::string name;
    std::string type;
    bool has_default = false;
};

struct Function {
    std::string name;
    std::vector<FunctionArg> args;
    bool returns_set = false;
    bool returns_void = false;
    bool returns_composite = false;
};

// The whitelist: what of schema public a client may reach.
struct Catalog {
    std::map<std::string, Table> tables;
    std::multimap<std::string, Function> functions;
};

std::expected<void, std::string> apply_schema(Pool& pool, const std::filesystem::path& dir);
std::expected<Catalog, std::string> load_catalog(Pool& pool);

std::string quote_ident(const std::string& name);

}  // namespace quillora::backend
