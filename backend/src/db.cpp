#include "db.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "common/json.hpp"

namespace quillora::backend {
namespace {

DbError error_of(PGconn* conn, PGresult* r) {
    DbError e;
    if (r) {
        if (const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE)) e.sqlstate = s;
        if (const char* s = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)) e.message = s;
        if (const char* s = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL)) e.detail = s;
        if (const char* s = PQresultErrorField(r, PG_DIAG_MESSAGE_HINT)) e.hint = s;
    }
    if (e.message.empty() && conn) e.message = PQerrorMessage(conn);
    return e;
}

}  // namespace

std::string quote_ident(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + "\"";
}

Connection::~Connection() {
    if (m_conn) PQfinish(m_conn);
}

std::expected<void, DbError> Connection::connect() {
    if (m_conn) PQfinish(m_conn);
    // A new session holds none of the old one's prepared statements.
    clear_statements();
    m_conn = PQconnectdb(m_conninfo.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) return std::unexpected(error_of(m_conn, nullptr));
    PGresult* r = PQexec(m_conn, "set client_encoding = 'UTF8'; set datestyle = 'ISO'; set timezone = 'UTC'");
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) return std::unexpected(error_of(m_conn, nullptr));
    if (m_on_start && *m_on_start) {
        if (auto started = (*m_on_start)(*this); !started) {
            PQfinish(m_conn);
            m_conn = nullptr;
            clear_statements();
            return std::unexpected(started.error());
        }
    }
    return {};
}

bool Connection::healthy() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

void Connection::clear_statements() {
    m_prepared.clear();
    m_use.clear();
    m_seen.clear();
    m_evicted.clear();
}

void Connection::forget(const std::string& sql) {
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) return;
    m_evicted.push_back(it->second.name);
    m_use.erase(it->second.use);
    m_prepared.erase(it);
}

// Names pushed out wait for a moment between transactions, where a failing
// DEALLOCATE cannot spoil anyone's work, and then go in one round trip.
void Connection::close_evicted() {
    if (m_evicted.empty() || !m_conn || PQtransactionStatus(m_conn) != PQTRANS_IDLE) return;
    std::string script;
    for (const auto& name : m_evicted) script += "deallocate " + quote_ident(name) + ";";
    m_evicted.clear();
    PGresult* r = PQexec(m_conn, script.c_str());
    PQclear(r);
}

std::expected<Result, DbError> Connection::exec_once(const std::string& sql, const std::vector<const char*>& values) {
    const int n = static_cast<int>(values.size());
    PGresult* r = nullptr;
    auto found = m_prepared.find(sql);
    bool named = found != m_prepared.end();
    if (named) {
        m_use.splice(m_use.begin(), m_use, found->second.use);
        r = PQexecPrepared(m_conn, found->second.name.c_str(), n, values.data(), nullptr, nullptr, 0);
    } else if (m_seen.insert(sql).second) {
        // Texts that never return (literals in them) must not grow the set without end.
        if (m_seen.size() > 8 * kPreparedLimit) {
            m_seen.clear();
            m_seen.insert(sql);
        }
        r = PQexecParams(m_conn, sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0);
    } else {
        if (m_prepared.size() >= kPreparedLimit) forget(m_use.back());
        std::string name = "q" + std::to_string(++m_next_name);
        PGresult* p = PQprepare(m_conn, name.c_str(), sql.c_str(), n, nullptr);
        if (PQresultStatus(p) != PGRES_COMMAND_OK) {
            // The same error the statement itself would have met (syntax, a
            // missing column): it is the caller's answer.
            DbError e = error_of(m_conn, p);
            PQclear(p);
            return std::unexpected(e);
        }
        PQclear(p);
        m_use.push_front(sql);
        m_prepared.emplace(sql, Prepared{name, m_use.begin()});
        named = true;
        r = PQexecPrepared(m_conn, name.c_str(), n, values.data(), nullptr, nullptr, 0);
    }
    return answer_of(r, sql, named);
}

std::expected<Result, DbError> Connection::answer_of(PGresult* r, const std::string& sql, bool named) {
    auto status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return Result(r);
    DbError e = error_of(m_conn, r);
    PQclear(r);
    // The tables under a prepared statement changed what it answers (a
    // migration), or the session lost its statements (DISCARD ALL).
    bool changed = e.sqlstate == "0A000" && e.message.find("cached plan must not change result type") != std::string::npos;
    bool lost = e.sqlstate == "26000" && named;
    if (changed || lost) {
        // A session that lost one statement lost them all.
        if (lost) clear_statements();
        else forget(sql);
        e.stale_statement = true;
    }
    return std::unexpected(e);
}

std::vector<std::expected<Result, DbError>> Connection::pipeline(const std::vector<const Statement*>& batch,
                                                                 const std::vector<std::size_t>& syncs) {
    std::vector<std::expected<Result, DbError>> out;
    out.reserve(batch.size());
    auto broken = [&] {
        // The session cannot be trusted to be where the protocol expects:
        // it is closed, and the pool opens a new one before lending it again.
        DbError e = error_of(m_conn, nullptr);
        PQfinish(m_conn);
        m_conn = nullptr;
        clear_statements();
        while (out.size() < batch.size()) out.push_back(std::unexpected(e));
        return out;
    };
    if (!m_conn || PQenterPipelineMode(m_conn) != 1) return broken();
    // Per statement: the name it runs under (empty: unnamed), and whether a
    // prepare of that name goes ahead of it.
    struct Sent {
        std::string name;
        bool prepared_here = false;
    };
    std::vector<Sent> sent(batch.size());
    std::vector<const char*> values;
    bool sent_all = true;
    for (std::size_t i = 0; i < batch.size() && sent_all; ++i) {
        const Statement& st = *batch[i];
        values.clear();
        for (const auto& p : st.params) values.push_back(p ? p->c_str() : nullptr);
        const int n = static_cast<int>(values.size());
        auto found = m_prepared.find(st.sql);
        if (found != m_prepared.end()) {
            m_use.splice(m_use.begin(), m_use, found->second.use);
            sent[i].name = found->second.name;
        } else if (m_seen.insert(st.sql).second) {
            if (m_seen.size() > 8 * kPreparedLimit) {
                m_seen.clear();
                m_seen.insert(st.sql);
            }
        } else {
            if (m_prepared.size() >= kPreparedLimit) forget(m_use.back());
            sent[i].name = "q" + std::to_string(++m_next_name);
            sent[i].prepared_here = true;
            m_use.push_front(st.sql);
            m_prepared.emplace(st.sql, Prepared{sent[i].name, m_use.begin()});
            sent_all = PQsendPrepare(m_conn, sent[i].name.c_str(), st.sql.c_str(), n, nullptr) == 1;
        }
        if (sent_all) {
            sent_all = sent[i].name.empty()
                           ? PQsendQueryParams(m_conn, st.sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0) == 1
                           : PQsendQueryPrepared(m_conn, sent[i].name.c_str(), n, values.data(), nullptr, nullptr, 0) == 1;
        }
        if (sent_all && std::find(syncs.begin(), syncs.end(), i) != syncs.end()) sent_all = PQpipelineSync(m_conn) == 1;
    }
    if (!sent_all) return broken();
    // One answer and its end marker.
    auto next = [&]() -> PGresult* {
        PGresult* r = PQgetResult(m_conn);
        if (r && PQresultStatus(r) != PGRES_PIPELINE_SYNC && PQgetResult(m_conn) != nullptr) {
            PQclear(r);
            return nullptr;
        }
        return r;
    };
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::string& sql = batch[i]->sql;
        if (sent[i].prepared_here) {
            PGresult* p = next();
            if (!p) return broken();
            if (PQresultStatus(p) != PGRES_COMMAND_OK) {
                // Not prepared after all: its name never existed on the session.
                if (auto it = m_prepared.find(sql); it != m_prepared.end() && it->second.name == sent[i].name) {
                    m_use.erase(it->second.use);
                    m_prepared.erase(it);
                }
                // The statement's own answer follows (aborted); the prepare's
                // error is the one the statement met.
                PGresult* r = next();
                if (!r) {
                    PQclear(p);
                    return broken();
                }
                PQclear(r);
                out.push_back(answer_of(p, sql, false));
            } else {
                PQclear(p);
                PGresult* r = next();
                if (!r) return broken();
                out.push_back(answer_of(r, sql, true));
            }
        } else {
            PGresult* r = next();
            if (!r) return broken();
            out.push_back(answer_of(r, sql, !sent[i].name.empty()));
        }
        if (std::find(syncs.begin(), syncs.end(), i) != syncs.end()) {
            PGresult* s = PQgetResult(m_conn);
            bool synced = s && PQresultStatus(s) == PGRES_PIPELINE_SYNC;
            PQclear(s);
            if (!synced) return broken();
        }
    }
    if (PQexitPipelineMode(m_conn) != 1) return broken();
    return out;
}

namespace {
const char* const kSetUser = "select set_config('request.user_id', $1, true)";
}

CheckedRead Connection::check_then_read(const Statement& check, const std::string& user_id,
                                        const std::vector<Statement>& reads) {
    static const Statement begin{"begin", {}}, timeout{"set local statement_timeout = '15s'", {}},
        role{"set local role quillora_user", {}}, commit{"commit", {}};
    Statement identity{kSetUser, {user_id}};
    std::vector<const Statement*> batch = {&check, &begin, &timeout, &role, &identity};
    for (const auto& r : reads) batch.push_back(&r);
    batch.push_back(&commit);
    const std::vector<std::size_t> syncs = {0, batch.size() - 1};
    for (int attempt = 0;; ++attempt) {
        auto answers = pipeline(batch, syncs);
        // A failed statement left its transaction aborted: end it, as a
        // Transaction rolls back one it did not commit.
        if (healthy() && PQtransactionStatus(m_conn) != PQTRANS_IDLE) (void)run_script("rollback");
        bool stale = std::any_of(answers.begin(), answers.end(),
                                 [](const auto& a) { return !a && a.error().stale_statement; });
        // Closed by the database (a restart), with or without last words.
        bool closed = !answers[0] && (answers[0].error().sqlstate.empty() || !healthy());
        if (attempt == 0 && (stale || (closed && connect()))) continue;
        CheckedRead out;
        out.check = std::move(answers[0]);
        if (std::all_of(answers.begin() + 1, answers.end(), [](const auto& a) { return a.has_value(); })) {
            out.reads.emplace();
            for (std::size_t i = 0; i < reads.size(); ++i) out.reads->push_back(std::move(*answers[5 + i]));
        }
        return out;
    }
}

std::expected<Result, DbError> Connection::exec(const std::string& sql, const Params& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    auto r = exec_once(sql, values);
    // Outside a transaction block nothing was lost: prepare it again at once.
    if (!r && r.error().stale_statement && PQtransactionStatus(m_conn) == PQTRANS_IDLE) r = exec_once(sql, values);
    return r;
}

std::expected<void, DbError> Connection::run_script(const std::string& sql) {
    PGresult* r = PQexec(m_conn, sql.c_str());
    auto status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        PQclear(r);
        return {};
    }
    DbError e = error_of(m_conn, r);
    PQclear(r);
    return std::unexpected(e);
}

Lease::~Lease() {
    if (m_pool && m_conn) m_pool->release(std::move(m_conn));
}

std::expected<Lease, DbError> Pool::acquire() {
    std::unique_lock lock(m_mutex);
    std::unique_ptr<Connection> c;
    bool may_open = false;
    if (m_waiters.empty() && !m_idle.empty()) {
        c = std::move(m_idle.back());
        m_idle.pop_back();
    } else if (m_waiters.empty() && m_open < m_size) {
        ++m_open;
        may_open = true;
    } else {
        Waiter me;
        auto place = m_waiters.insert(m_waiters.end(), &me);
        if (!me.cv.wait_for(lock, std::chrono::milliseconds(m_wait_ms), [&] { return me.served; })) {
            m_waiters.erase(place);
            DbError busy;
            busy.message = "every database connection stayed busy";
            busy.pool_busy = true;
            return std::unexpected(busy);
        }
        c = std::move(me.conn);
        may_open = me.may_open;
    }
    lock.unlock();
    if (may_open) return open_new();
    if (!c->healthy()) {
        if (auto r = c->connect(); !r) {
            std::lock_guard again(m_mutex);
            pass_on_open_slot();
            return std::unexpected(r.error());
        }
    }
    return Lease(this, std::move(c));
}

std::expected<Lease, DbError> Pool::open_new(const Warmup& warm) {
    auto c = std::make_unique<Connection>(m_conninfo, m_on_start);
    auto r = c->connect();
    if (r && warm) r = warm(*c);
    if (!r) {
        std::lock_guard again(m_mutex);
        pass_on_open_slot();
        return std::unexpected(r.error());
    }
    return Lease(this, std::move(c));
}

int Pool::fill(const Warmup& warm) {
    int places = 0;
    {
        std::lock_guard lock(m_mutex);
        places = m_size - m_open;
        // Counted as open from now on: a request arriving meanwhile waits for
        // one of these (or one released) instead of opening more.
        m_open = m_size;
    }
    std::atomic<int> opened{0};
    std::vector<std::thread> openers;
    openers.reserve(static_cast<std::size_t>(places));
    for (int i = 0; i < places; ++i) {
        // The lease of a connection opened goes back to the pool as it ends:
        // idle, or to a request already waiting. A failure gives its place back.
        openers.emplace_back([this, &opened, &warm] {
            if (open_new(warm)) ++opened;
        });
    }
    for (auto& t : openers) t.join();
    return opened;
}

void Pool::on_new_session(SessionStart start) {
    std::lock_guard lock(m_mutex);
    *m_on_start = std::move(start);
    if (!*m_on_start) return;
    std::erase_if(m_idle, [this](const std::unique_ptr<Connection>& c) {
        if (c->healthy() && (*m_on_start)(*c)) return false;
        --m_open;
        return true;
    });
}

void Pool::pass_on_open_slot() {
    if (m_waiters.empty()) {
        --m_open;
        return;
    }
    Waiter* next = m_waiters.front();
    m_waiters.pop_front();
    next->may_open = true;
    next->served = true;
    next->cv.notify_one();
}

void Pool::release(std::unique_ptr<Connection> c) {
    std::lock_guard lock(m_mutex);
    if (m_waiters.empty()) {
        m_idle.push_back(std::move(c));
        return;
    }
    Waiter* next = m_waiters.front();
    m_waiters.pop_front();
    next->conn = std::move(c);
    next->served = true;
    next->cv.notify_one();
}

namespace {
const char* const kTransactionStart = "begin; set local statement_timeout = '15s'";
}

std::expected<Transaction, DbError> Transaction::begin(Pool& pool) {
    auto lease = pool.acquire();
    if (!lease) return std::unexpected(lease.error());
    (*lease)->close_evicted();
    if (auto r = (*lease)->run_script(kTransactionStart); !r) {
        // A connection the database closed (a restart, a terminated session,
        // whose last words may carry a SQLSTATE) is found out here; one new
        // connection and one more try keep the request alive.
        if (!r.error().sqlstate.empty() && (*lease)->healthy()) return std::unexpected(r.error());
        if (auto c = (*lease)->connect(); !c) return std::unexpected(c.error());
        if (auto again = (*lease)->run_script(kTransactionStart); !again) return std::unexpected(again.error());
    }
    return Transaction(std::move(*lease));
}

Transaction::~Transaction() {
    if (m_lease && !m_done) (void)(*m_lease)->run_script("rollback");
}

std::expected<void, DbError> Transaction::commit() {
    m_done = true;
    return (*m_lease)->run_script("commit");
}

std::expected<void, DbError> Transaction::restart() {
    (void)(*m_lease)->run_script("rollback");
    if (auto r = (*m_lease)->run_script(kTransactionStart); !r) return r;
    if (m_user_id) return apply_identity();
    return {};
}

std::expected<Result, DbError> Transaction::exec(const std::string& sql, const Params& params) {
    auto r = (*m_lease)->exec(sql, params);
    if (!r && r.error().stale_statement && m_fresh) {
        if (auto s = restart(); !s) return std::unexpected(s.error());
        r = (*m_lease)->exec(sql, params);
    }
    m_fresh = false;
    return r;
}

std::expected<void, DbError> Transaction::act_as(const std::string& user_id) { return act_as(user_id, {}); }

std::expected<void, DbError> Transaction::act_as(const std::string& user_id,
                                                 const std::vector<std::pair<std::string, std::string>>& settings) {
    m_user_id = user_id;
    m_settings = settings;
    auto r = apply_identity();
    if (!r && r.error().stale_statement && m_fresh) return restart();
    return r;
}

std::expected<void, DbError> Transaction::apply_identity() {
    if (auto r = (*m_lease)->run_script("set local role quillora_user"); !r) return r;
    std::string sql = kSetUser;
    Params params = {*m_user_id};
    for (const auto& [name, value] : m_settings) {
        params.push_back(name);
        params.push_back(value);
        sql += ", set_config($" + std::to_string(params.size() - 1) + ", $" + std::to_string(params.size()) + ", true)";
    }
    auto r = (*m_lease)->exec(sql, params);
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> apply_schema(Pool& pool, const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    static const std::regex name_rule("^[0-9]{2}_[A-Za-z0-9_.-]*\\.sql$");
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.is_regular_file() && std::regex_match(entry.path().filename().string(), name_rule)) {
            files.push_back(entry.path());
        }
    }
    if (ec) return std::unexpected("cannot read the schema folder " + dir.string());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.filename() < b.filename(); });

    auto lease = pool.acquire();
    if (!lease) return std::unexpected("database: " + lease.error().message);
    Connection& c = **lease;
    // Several servers may share one database: one applies, the others wait.
    // Notices ("… does not exist, skipping") are the files' business, not the operator's.
    if (auto r = c.run_script("set client_min_messages = warning; select pg_advisory_lock(720110121)"); !r) {
        return std::unexpected(r.error().message);
    }
    auto unlock = [&] { (void)c.run_script("select pg_advisory_unlock(720110121); reset client_min_messages"); };
    // The list of applied files is the server's own: forced row security with
    // a policy for the applying role only keeps every client role out.
    if (auto r = c.run_script(
            "do $$ begin "
            "if to_regclass('public.schema_migrations') is null then "
            "create table public.schema_migrations (name text primary key, applied_at timestamptz not null default now()); "
            "alter table public.schema_migrations enable row level security; "
            "alter table public.schema_migrations force row level security; "
            "create policy schema_migrations_server on public.schema_migrations to current_user using (true) with check (true); "
            "comment on table public.schema_migrations is 'owner:none'; "
            "end if; end $$");
        !r) {
        unlock();
        return std::unexpected(r.error().message);
    }
    for (const auto& file : files) {
        std::string name = file.filename().string();
        auto seen = c.exec("select 1 from public.schema_migrations where name = $1", {name});
        if (!seen) {
            unlock();
            return std::unexpected(seen.error().message);
        }
        if (seen->rows() > 0) continue;
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        auto fail = [&](const DbError& e) -> std::expected<void, std::string> {
            (void)c.run_script("rollback");
            unlock();
            return std::unexpected(name + ": " + e.message + (e.detail.empty() ? "" : " (" + e.detail + ")"));
        };
        if (auto r = c.run_script("begin"); !r) return fail(r.error());
        if (auto r = c.run_script(ss.str()); !r) return fail(r.error());
        if (auto r = c.exec("insert into public.schema_migrations(name) values ($1)", {name}); !r) {
            return fail(r.error());
        }
        if (auto r = c.run_script("commit"); !r) return fail(r.error());
    }
    unlock();
    return {};
}

std::expected<Catalog, std::string> load_catalog(Pool& pool) {
    auto lease = pool.acquire();
    if (!lease) return std::unexpected("database: " + lease.error().message);
    Catalog cat;
    auto tables = (*lease)->exec(R"SQL(
        select c.relname, coalesce(obj_description(c.oid, 'pg_class'), ''),
               (select json_agg(json_build_array(a.attname, format_type(a.atttypid, a.atttypmod)) order by a.attnum)
                  from pg_attribute a where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped),
               (select coalesce(json_agg(json_build_array(a.attname, k.confdeltype::text)), '[]'::json)
                  from pg_constraint k join pg_attribute a on a.attrelid = k.conrelid and a.attnum = any(k.conkey)
                 where k.conrelid = c.oid and k.contype = 'f' and k.confrelid = 'auth.users'::regclass),
               (select coalesce(json_agg(a.attname), '[]'::json)
                  from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey)
                 where i.indrelid = c.oid and i.indisprimary)
          from pg_class c join pg_namespace n on n.oid = c.relnamespace
         where n.nspname = 'public' and c.relkind in ('r', 'p', 'v') and c.relname <> 'schema_migrations')SQL");
    if (!tables) return std::unexpected("catalog: " + tables.error().message);
    static const std::regex owner_rule("owner:([A-Za-z_][A-Za-z0-9_]*)");
    for (int i = 0; i < tables->rows(); ++i) {
        Table t;
        t.name = tables->get(i, 0);
        auto cols = parse_strict_json(tables->is_null(i, 2) ? "[]" : tables->get(i, 2));
        auto users = parse_strict_json(tables->get(i, 3));
        if (!cols || !users) return std::unexpected("catalog: unreadable column list");
        for (const auto& col : *cols) {
            t.columns.push_back({col[0].get<std::string>(), col[1].get<std::string>()});
            t.types[col[0].get<std::string>()] = col[1].get<std::string>();
        }
        for (const auto& u : *users) {
            std::string column = u[0].get<std::string>();
            std::string action = u[1].get<std::string>();
            t.user_columns.push_back(column);
            if (action == "n" || action == "d") t.kept_user_columns[column] = action[0];
        }
        auto pk = parse_strict_json(tables->get(i, 4));
        if (!pk) return std::unexpected("catalog: unreadable key list");
        for (const auto& k : *pk) t.primary_key.push_back(k.get<std::string>());
        std::string comment = tables->get(i, 1);
        std::smatch m;
        if (std::regex_search(comment, m, owner_rule)) {
            t.owner_column = m[1] == "none" ? "" : std::string(m[1]);
            if (!t.owner_column.empty() && !t.types.contains(t.owner_column)) {
                return std::unexpected("table " + t.name + " names an owner column it does not have");
            }
        } else if (t.types.contains("user_id")) {
            t.owner_column = "user_id";
        }
        cat.tables.emplace(t.name, std::move(t));
    }
    auto funcs = (*lease)->exec(R"SQL(
        select p.proname, p.proretset, p.prorettype = 'void'::regtype,
               (t.typtype = 'c' or p.prorettype = 'record'::regtype), p.pronargdefaults,
               (select coalesce(json_agg(json_build_array(coalesce(p.proargnames[k], ''),
                                                          format_type(all_types[k], null)) order by k), '[]'::json)
                  from (select coalesce(p.proallargtypes, string_to_array(p.proargtypes::text, ' ')::oid[]) as all_types) x,
                       generate_subscripts(x.all_types, 1) k
                 where p.proargmodes is null or p.proargmodes[k] in ('i', 'b', 'v'))
          from pg_proc p join pg_type t on t.oid = p.prorettype
         where p.pronamespace = 'public'::regnamespace and p.prokind = 'f'
           and exists (select 1 from aclexplode(p.proacl) a
                        where a.grantee = 'quillora_user'::regrole and a.privilege_type = 'EXECUTE'))SQL");
    if (!funcs) return std::unexpected("catalog: " + funcs.error().message);
    for (int i = 0; i < funcs->rows(); ++i) {
        Function f;
        f.name = funcs->get(i, 0);
        f.returns_set = funcs->get(i, 1) == "t";
        f.returns_void = funcs->get(i, 2) == "t";
        f.returns_composite = funcs->get(i, 3) == "t";
        int defaults = std::stoi(funcs->get(i, 4));
        auto args = parse_strict_json(funcs->get(i, 5));
        if (!args) return std::unexpected("catalog: unreadable argument list");
        for (const auto& a : *args) f.args.push_back({a[0].get<std::string>(), a[1].get<std::string>(), false});
        for (int k = 0; k < defaults && k < static_cast<int>(f.args.size()); ++k) {
            f.args[f.args.size() - 1 - k].has_default = true;
        }
        cat.functions.emplace(f.name, std::move(f));
    }
    return cat;
}

}  // namespace quillora::backend
