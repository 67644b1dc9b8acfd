#pragma once

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    // A prepared statement the database no longer accepts as it was prepared
    // (its tables changed shape, or the session lost it). The connection has
    // forgotten it; running the statement again prepares it anew.
    bool stale_statement = false;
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
    // A value's text in place, and its length in bytes.
    const char* value(int row, int col) const { return PQgetvalue(m_r.get(), row, col); }
    int length(int row, int col) const { return PQgetlength(m_r.get(), row, col); }
    // The one value of a one-row, one-column answer, or "" when there is none.
    std::string scalar() const { return rows() > 0 && !is_null(0, 0) ? get(0, 0) : std::string(); }
    std::string affected() const { return PQcmdTuples(m_r.get()); }

private:
    std::shared_ptr<PGresult> m_r;
};

// One statement of an exchange (Connection::check_then_read).
struct Statement {
    std::string sql;
    Params params;
};

// What one such exchange answered: the check, and the transaction's reads
// when every statement of it ran and committed.
struct CheckedRead {
    std::expected<Result, DbError> check = std::unexpected(DbError{});
    std::optional<std::vector<Result>> reads;
};

class Connection;

// Runs on every new session of a connection before anything else does; a
// session it refuses is closed, and connect() answers its error.
using SessionStart = std::function<std::expected<void, DbError>(Connection&)>;

class Connection {
public:
    // Statements a connection keeps prepared, the most recently used ones.
    static constexpr std::size_t kPreparedLimit = 128;

    explicit Connection(std::string conninfo, std::shared_ptr<const SessionStart> on_start = {})
        : m_conninfo(std::move(conninfo)), m_on_start(std::move(on_start)) {}
    ~Connection();
    std::expected<void, DbError> connect();
    // One statement with bound text parameters. A text seen a second time on
    // this connection is prepared under a name and reused from then on, so
    // the database parses and plans it once rather than on every request.
    std::expected<Result, DbError> exec(const std::string& sql, const Params& params = {});
    // A script of several statements, no parameters (schema files, BEGIN/COMMIT).
    std::expected<void, DbError> run_script(const std::string& sql);
    bool healthy() const;
    // `check` on its own, then a transaction with the statement timeout,
    // acting as `user_id` (as Transaction::act_as) that runs `reads` and
    // commits: all sent before the first answer is read (libpq's pipeline),
    // so the request holds the connection for one round trip instead of one
    // per statement. The check and the reads are each answered as they would
    // be alone; the reads are left out when any statement of the transaction
    // failed (it is rolled back), for the caller to run them the long way and
    // answer what that answers. A stale prepared statement, or a connection
    // the database closed before the check, is tried once more.
    CheckedRead check_then_read(const Statement& check, const std::string& user_id, const std::vector<Statement>& reads);
    // Statements now prepared on this session (for tests and figures).
    std::size_t prepared_count() const { return m_prepared.size(); }
    // The session's own server process id, 0 when not connected.
    int backend_pid() const { return m_conn ? PQbackendPID(m_conn) : 0; }
    // Deallocates the statements pushed out of the cache, when no transaction is open.
    void close_evicted();

private:
    struct Prepared {
        std::string name;
        std::list<std::string>::iterator use;
    };
    std::expected<Result, DbError> exec_once(const std::string& sql, const std::vector<const char*>& values);
    void forget(const std::string& sql);
    void clear_statements();
    // The statements sent at once, a sync after each index in `syncs`; one
    // answer per statement. After a failure the rest of its segment answers
    // errors without running.
    std::vector<std::expected<Result, DbError>> pipeline(const std::vector<const Statement*>& batch,
                                                        const std::vector<std::size_t>& syncs);
    // Takes one answer of a statement, with the bookkeeping exec_once does.
    std::expected<Result, DbError> answer_of(PGresult* r, const std::string& sql, bool named);

    std::string m_conninfo;
    std::shared_ptr<const SessionStart> m_on_start;
    PGconn* m_conn = nullptr;
    // Prepared statements by SQL text; m_use holds the texts, most recent first.
    std::unordered_map<std::string, Prepared> m_prepared;
    std::list<std::string> m_use;
    // Texts run once, unnamed: preparing pays off only for a text that returns.
    std::unordered_set<std::string> m_seen;
    // Names pushed out of the cache, deallocated together when the session allows.
    std::vector<std::string> m_evicted;
    unsigned long m_next_name = 0;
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

// Connections are handed out first come, first served: a request that waits
// is given the next connection released, and one arriving later queues
// behind it rather than taking that connection first.
class Pool {
public:
    Pool(std::string conninfo, int size, int wait_ms = 5000)
        : m_conninfo(std::move(conninfo)), m_size(size), m_wait_ms(wait_ms) {}
    std::expected<Lease, DbError> acquire();
    void release(std::unique_ptr<Connection> c);
    // Run on a connection just opened, before any request has it.
    using Warmup = std::function<std::expected<void, DbError>(Connection&)>;
    // Opens every connection the pool may still open, all at once, and
    // answers how many it opened. Called at start, so that the first burst of
    // requests finds them ready: opened on demand, each of its first requests
    // paid for a new session (a process the database starts, its
    // authentication) while every other request queued behind it. A
    // connection that cannot be opened now leaves its place to be opened on
    // demand, as before. `warm`, when given, runs on each connection opened
    // before it is lent (a new session's first statements load its catalog
    // caches, which costs many times what the same statements cost later);
    // a connection whose warm-up fails is closed and its place left to be
    // opened on demand, as one that could not be opened.
    int fill(const Warmup& warm = {});
    // Runs `start` on every session the pool holds from now on: at once on
    // the idle ones (closing those it refuses), then on each one its
    // connections open, including those they open again after the database
    // closed theirs. Set before requests are served.
    void on_new_session(SessionStart start);
    const std::string& conninfo() const { return m_conninfo; }
    // Requests now waiting for a connection (for tests and figures).
    std::size_t waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiters.size();
    }

private:
    // One waiting request. Served with a released connection, or with leave
    // to open a new one (counted in m_open already) when one was lost.
    struct Waiter {
        std::condition_variable cv;
        std::unique_ptr<Connection> conn;
        bool may_open = false;
        bool served = false;
    };
    std::expected<Lease, DbError> open_new(const Warmup& warm = {});
    // With m_mutex held: the oldest waiter gets leave to open a connection in
    // place of one that could not be opened; else the count goes down.
    void pass_on_open_slot();

    std::string m_conninfo;
    std::shared_ptr<SessionStart> m_on_start = std::make_shared<SessionStart>();
    int m_size;
    int m_wait_ms;
    int m_open = 0;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::list<Waiter*> m_waiters;
    std::mutex m_mutex;
};

// A transaction on a leased connection, rolled back unless committed.
class Transaction {
public:
    static std::expected<Transaction, DbError> begin(Pool& pool);
    Transaction(Transaction&& other) noexcept
        : m_lease(std::move(other.m_lease)),
          m_done(other.m_done),
          m_fresh(other.m_fresh),
          m_user_id(std::move(other.m_user_id)),
          m_settings(std::move(other.m_settings)) {
        other.m_lease.reset();
    }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    // A statement the first of its transaction (after act_as) that meets a
    // stale prepared statement is run again in a new transaction with the
    // same role and settings: nothing before it is lost. A later one answers
    // the error; its connection has forgotten the statement by then.
    std::expected<Result, DbError> exec(const std::string& sql, const Params& params = {});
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
    std::expected<void, DbError> apply_identity();
    std::expected<void, DbError> restart();
    std::optional<Lease> m_lease;
    bool m_done = false;
    // Nothing but act_as has run yet: the transaction may start over.
    bool m_fresh = true;
    std::optional<std::string> m_user_id;
    std::vector<std::pair<std::string, std::string>> m_settings;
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
