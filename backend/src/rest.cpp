// Tables and procedures of schema public in the manner of PostgREST: filters
// in the query, Prefer modes, upserts. Every request runs as quillora_user
// with the caller's id, and the server adds the owner condition itself.
#include <iostream>
#include <set>

#include "app.hpp"
#include "filters.hpp"
#include "row_json.hpp"

namespace quillora::backend {
namespace {

// Rows one insert or upsert may carry: about a second's work for the
// database, well inside the statement timeout on a slow machine.
constexpr std::size_t kWriteRowLimit = 10'000;

struct Prefer {
    bool representation = false;
    std::string resolution;  // merge-duplicates, ignore-duplicates or empty
    bool count = false;
};

Prefer read_prefer(const http::Request& req) {
    Prefer p;
    for (auto [it, end] = req.headers.equal_range("Prefer"); it != end; ++it) {
        for (const auto& item : split_list(it->second)) {
            if (item == "return=representation") p.representation = true;
            else if (item == "resolution=merge-duplicates") p.resolution = "merge-duplicates";
            else if (item == "resolution=ignore-duplicates") p.resolution = "ignore-duplicates";
            else if (item == "count=exact" || item == "count=planned" || item == "count=estimated") p.count = true;
        }
    }
    return p;
}

void fail(http::Response& res, int status, const std::string& code, const std::string& message) {
    reply_error(res, Area::Rest, status, code, message);
}

void fail(http::Response& res, const QueryError& e) { fail(res, 400, e.code, e.message); }

void forbidden_owner(http::Response& res, const Table& t) {
    fail(res, 403, "42501", "new row violates row-level security policy for table \"" + t.name + "\"");
}

// The owner field of a body must name the caller.
bool owner_matches(const Json& value, const std::string& user_id) {
    return value.is_string() && lower_ascii(value.get<std::string>()) == user_id;
}

std::string projection(const std::vector<std::string>& cols, const std::string& alias) {
    std::string out;
    for (const auto& c : cols) {
        if (!out.empty()) out += ", ";
        out += alias + "." + quote_ident(c);
    }
    return out;
}

struct Where {
    std::vector<std::string> conditions;
};

// Every filter of the query string; the reserved keys are left to the caller.
std::expected<void, QueryError> collect_filters(const http::Request& req, const Table& table, SqlBuilder& sql,
                                                Where& where, const std::set<std::string>& reserved) {
    for (const auto& [key, value] : req.params) {
        if (reserved.contains(key)) continue;
        std::expected<std::string, QueryError> c = std::unexpected(QueryError{});
        if (key == "or" || key == "and") c = logic_condition(table, key, false, value, sql);
        else if (key == "not.or" || key == "not.and") c = logic_condition(table, key.substr(4), true, value, sql);
        else c = filter_condition(table, key, value, sql);
        if (!c) return std::unexpected(c.error());
        where.conditions.push_back(*c);
    }
    return {};
}

std::string where_sql(const Where& w) {
    if (w.conditions.empty()) return "";
    std::string out = " where ";
    for (size_t i = 0; i < w.conditions.size(); ++i) {
        if (i) out += " and ";
        out += "(" + w.conditions[i] + ")";
    }
    return out;
}

void add_owner(const Table& t, const Caller& caller, SqlBuilder& sql, Where& where) {
    if (t.owner_column.empty()) return;
    where.conditions.push_back(sql.column(t.owner_column) + " = " + sql.bind(caller.user_id) + "::" +
                               t.types.at(t.owner_column));
}

// The statements of one page read, made from the request alone (no database).
struct PagePlan {
    std::string query;
    Params params;
    // "select count(*)" of the same rows when Prefer asks for the total, with the filters' parameters.
    std::optional<Statement> count;
    // The columns' JSON kinds when the server writes the JSON; nothing: `query` answers json_agg's text.
    std::optional<std::vector<JsonColumn>> json_cols;
    long long offset = 0;
};

std::expected<PagePlan, QueryError> plan_page(const http::Request& req, const Table& t, const Caller& caller) {
    SqlBuilder sql("_t");
    Where where;
    static const std::set<std::string> reserved = {"select", "order", "limit", "offset"};
    auto cols = select_columns(t, req.get_param_value("select"));
    if (!cols) return std::unexpected(cols.error());
    if (auto r = collect_filters(req, t, sql, where, reserved); !r) return std::unexpected(r.error());
    add_owner(t, caller, sql, where);
    std::string order;
    if (req.has_param("order")) {
        auto o = order_clause(t, req.get_param_value("order"), sql);
        if (!o) return std::unexpected(o.error());
        order = " order by " + *o;
    }
    long long limit = -1, offset = 0;
    if (req.has_param("limit")) {
        auto l = non_negative("limit", req.get_param_value("limit"));
        if (!l) return std::unexpected(l.error());
        limit = *l;
    }
    if (req.has_param("offset")) {
        auto o = non_negative("offset", req.get_param_value("offset"));
        if (!o) return std::unexpected(o.error());
        offset = *o;
    }
    PagePlan plan;
    plan.offset = offset;
    std::string from = " from public." + quote_ident(t.name) + " _t" + where_sql(where);
    // The count below takes the filters' parameters only.
    if (read_prefer(req).count) plan.count = Statement{"select count(*)" + from, sql.params()};
    // Limit and offset are parameters, so every page of a pull is one text
    // the connection prepares once.
    std::string page = "select " + projection(*cols, "_t") + from + order +
                       (limit >= 0 ? " limit " + sql.bind(std::to_string(limit)) + "::bigint" : "") +
                       (offset > 0 ? " offset " + sql.bind(std::to_string(offset)) + "::bigint" : "");
    // The rows as text, made into JSON here, where the columns' types allow;
    // json_agg in the database otherwise (the same text, at several times the cost there).
    plan.json_cols = json_columns(t, *cols);
    plan.query = plan.json_cols ? page : "select coalesce(json_agg(_x), '[]'::json)::text, count(*) from (" + page + ") _x";
    plan.params = sql.params();
    return plan;
}

struct Page {
    Result rows;
    std::string total;
};

// The page in a transaction of its own, statement by statement.
std::expected<Page, DbError> read_page(App& app, const PagePlan& plan, const Caller& caller) {
    auto tx = Transaction::begin(app.pool);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = tx->act_as(caller.user_id); !r) return std::unexpected(r.error());
    auto rows = tx->exec(plan.query, plan.params);
    if (!rows) return std::unexpected(rows.error());
    std::string total = "*";
    if (plan.count) {
        auto c = tx->exec(plan.count->sql, plan.count->params);
        if (!c) return std::unexpected(c.error());
        total = c->get(0, 0);
    }
    (void)tx->commit();
    return Page{std::move(*rows), std::move(total)};
}

void answer_page(const http::Request& req, http::Response& res, const PagePlan& plan, const Page& page) {
    const Result& rows = page.rows;
    long long n = plan.json_cols ? rows.rows() : std::stoll(rows.get(0, 1));
    long long offset = plan.offset;
    res.set_header("Content-Range", (n > 0 ? std::to_string(offset) + "-" + std::to_string(offset + n - 1) : std::string("*")) +
                                        "/" + page.total);
    res.status = 200;
    if (req.method == "HEAD") return;
    res.body = plan.json_cols ? rows_json(rows, *plan.json_cols) : rows.get(0, 0);
    res.set_header("Content-Type", "application/json; charset=utf-8");
}

// A page for a caller whose session is not looked up yet: the session's
// check and the page's transaction go to the database in one exchange on
// one connection (a pull is most of what clients ask). The answer is the
// one the check and the read give one after the other: a closed session or
// a database that cannot check it is refused first, exactly as
// authenticate refuses it, and the rows read for it are dropped unseen.
// The connection goes back to the pool before the JSON is made.
void select_rows_checked(App& app, const http::Request& req, http::Response& res, const PagePlan& plan,
                         const Caller& caller) {
    auto refuse = [&](const std::string& why) { fail(res, auth_failure_status(res, why), "PGRST301", why); };
    if (!is_uuid(caller.session_id)) return refuse("Invalid JWT");
    std::optional<Page> page;
    {
        auto lease = app.pool.acquire();
        if (!lease) return refuse(session_lookup_failure(lease.error()));
        (*lease)->close_evicted();
        std::vector<Statement> reads = {{plan.query, plan.params}};
        if (plan.count) reads.push_back(*plan.count);
        auto answers = (*lease)->check_then_read({kSessionLookup, {caller.session_id, caller.user_id}}, caller.user_id, reads);
        if (!answers.check) return refuse(session_lookup_failure(answers.check.error()));
        if (answers.check->rows() == 0) return refuse("Session not found");
        if (answers.reads) {
            auto& r = *answers.reads;
            page = Page{std::move(r[0]), plan.count ? r[1].get(0, 0) : std::string("*")};
        }
    }
    if (!page) {
        // A statement of the read failed: its transaction, statement by
        // statement, says how (or succeeds, as after a lost connection).
        auto again = read_page(app, plan, caller);
        if (!again) return reply_db_error(res, again.error());
        page = std::move(*again);
    }
    answer_page(req, res, plan, *page);
}

// Runs a write and answers its rows (Prefer return=representation) or nothing.
void finish_write(App& app, http::Response& res, const Caller& caller, const std::string& write, const Params& params,
                  const std::vector<std::string>& cols, bool representation, int status_rows, int status_empty) {
    std::string query = "with _w as (" + write + ") select coalesce(json_agg(_x), '[]'::json)::text from (select " +
                        projection(cols, "_w") + " from _w) _x";
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    if (auto r = tx->act_as(caller.user_id); !r) return reply_db_error(res, r.error());
    auto rows = tx->exec(query, params);
    if (!rows) return reply_db_error(res, rows.error());
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    if (representation) {
        res.status = status_rows;
        res.set_content(rows->get(0, 0), "application/json; charset=utf-8");
    } else {
        res.status = status_empty;
    }
}

void insert_rows(App& app, const http::Request& req, http::Response& res, const Table& t, const Caller& caller) {
    auto body = read_body(req, kJsonBodyLimit);
    if (!body) {
        if (body.error() == "too_large") return fail(res, 413, "PGRST413", "Request body is too large");
        return fail(res, 400, "PGRST102", "Empty or invalid json: " + body.error());
    }
    Json rows = body->is_array() ? *body : Json::array({*body});
    // A write larger than this may not finish within the statement timeout:
    // refused before it starts rather than failing after it.
    if (rows.size() > kWriteRowLimit) {
        reply_json(res, 413, {{"code", "PGRST413"},
                              {"message", "A write may hold at most " + std::to_string(kWriteRowLimit) +
                                              " rows; this one holds " + std::to_string(rows.size()) +
                                              ". Send it in parts."},
                              {"details", "limit: " + std::to_string(kWriteRowLimit) + " rows"},
                              {"hint", nullptr}});
        return;
    }
    Prefer prefer = read_prefer(req);
    auto cols = select_columns(t, req.get_param_value("select"));
    if (!cols) return fail(res, cols.error());
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (auto& row : rows) {
        if (!row.is_object()) return fail(res, 400, "PGRST102", "Every row must be a JSON object");
        if (!t.owner_column.empty()) {
            auto it = row.find(t.owner_column);
            if (it == row.end() || it->is_null()) row[t.owner_column] = caller.user_id;
            else if (!owner_matches(*it, caller.user_id)) return forbidden_owner(res, t);
        }
        for (const auto& [k, v] : row.items()) {
            if (!t.types.contains(k)) return fail(res, 400, "PGRST204", "Could not find the '" + k + "' column of '" + t.name + "'");
            if (seen.insert(k).second) names.push_back(k);
        }
    }
    if (rows.empty() || names.empty()) {
        res.status = 201;
        if (prefer.representation) res.set_content("[]", "application/json; charset=utf-8");
        return;
    }
    SqlBuilder sql("_t");
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + quote_ident(n);
    std::string table = "public." + quote_ident(t.name);
    std::string write = "insert into " + table + " as _t (" + list + ") select " + list +
                        " from json_populate_recordset(null::" + table + ", " + sql.bind(rows.dump()) + "::json)";
    if (!prefer.resolution.empty()) {
        std::vector<std::string> conflict = t.primary_key;
        if (req.has_param("on_conflict")) {
            auto c = column_list(t, req.get_param_value("on_conflict"));
            if (!c) return fail(res, c.error());
            conflict = *c;
        }
        if (conflict.empty()) return fail(res, 400, "PGRST100", "on_conflict is required for this table");
        std::string target;
        for (const auto& c : conflict) target += (target.empty() ? "" : ", ") + quote_ident(c);
        if (prefer.resolution == "ignore-duplicates") {
            write += " on conflict (" + target + ") do nothing";
        } else {
            std::string set;
            for (const auto& n : names) {
                if (std::find(conflict.begin(), conflict.end(), n) != conflict.end()) continue;
                set += (set.empty() ? "" : ", ") + quote_ident(n) + " = excluded." + quote_ident(n);
            }
            if (set.empty()) set = quote_ident(conflict[0]) + " = excluded." + quote_ident(conflict[0]);
            write += " on conflict (" + target + ") do update set " + set;
        }
    } else if (req.has_param("on_conflict")) {
        if (auto c = column_list(t, req.get_param_value("on_conflict")); !c) return fail(res, c.error());
    }
    write += " returning _t.*";
    finish_write(app, res, caller, write, sql.params(), *cols, prefer.representation, 201, 201);
}

void update_rows(App& app, const http::Request& req, http::Response& res, const Table& t, const Caller& caller) {
    auto body = read_body(req, kJsonBodyLimit);
    if (!body) {
        if (body.error() == "too_large") return fail(res, 413, "PGRST413", "Request body is too large");
        return fail(res, 400, "PGRST102", "Empty or invalid json: " + body.error());
    }
    if (!body->is_object()) return fail(res, 400, "PGRST102", "A PATCH body must be one JSON object");
    if (req.has_param("limit") || req.has_param("offset")) {
        return fail(res, 400, "PGRST100", "limit and offset are not accepted on PATCH");
    }
    Prefer prefer = read_prefer(req);
    auto cols = select_columns(t, req.get_param_value("select"));
    if (!cols) return fail(res, cols.error());
    for (const auto& [k, v] : body->items()) {
        if (!t.types.contains(k)) return fail(res, 400, "PGRST204", "Could not find the '" + k + "' column of '" + t.name + "'");
        if (k == t.owner_column && !owner_matches(v, caller.user_id)) return forbidden_owner(res, t);
    }
    SqlBuilder sql("_t");
    std::string body_param = sql.bind(body->dump());
    Where where;
    static const std::set<std::string> reserved = {"select", "columns"};
    if (auto r = collect_filters(req, t, sql, where, reserved); !r) return fail(res, r.error());
    add_owner(t, caller, sql, where);
    if (body->empty()) {
        // Nothing to change: answer the rows the filters name, unchanged.
        std::string read = "select _t.* from public." + quote_ident(t.name) + " _t" + where_sql(where);
        return finish_write(app, res, caller, read, sql.params(), *cols, prefer.representation, 200, 204);
    }
    std::string set;
    for (const auto& [k, v] : body->items()) {
        set += (set.empty() ? "" : ", ") + quote_ident(k) + " = _b." + quote_ident(k);
    }
    std::string table = "public." + quote_ident(t.name);
    std::string write = "update " + table + " _t set " + set + " from json_populate_record(null::" + table + ", " +
                        body_param + "::json) _b" + where_sql(where) + " returning _t.*";
    finish_write(app, res, caller, write, sql.params(), *cols, prefer.representation, 200, 204);
}

void delete_rows(App& app, const http::Request& req, http::Response& res, const Table& t, const Caller& caller) {
    if (req.has_param("limit") || req.has_param("offset")) {
        return fail(res, 400, "PGRST100", "limit and offset are not accepted on DELETE");
    }
    Prefer prefer = read_prefer(req);
    auto cols = select_columns(t, req.get_param_value("select"));
    if (!cols) return fail(res, cols.error());
    SqlBuilder sql("_t");
    Where where;
    static const std::set<std::string> reserved = {"select"};
    if (auto r = collect_filters(req, t, sql, where, reserved); !r) return fail(res, r.error());
    add_owner(t, caller, sql, where);
    std::string write = "delete from public." + quote_ident(t.name) + " _t" + where_sql(where) + " returning _t.*";
    finish_write(app, res, caller, write, sql.params(), *cols, prefer.representation, 200, 204);
}

// A refusal rolls back everything the procedure wrote, so what a rate limit
// must remember of it is written afterwards, in a transaction of its own; the
// schema decides which refusals count.
void note_refusal(App& app, const Caller& caller, const std::string& procedure, const DbError& e) {
    if (e.sqlstate.empty()) return;
    auto tx = Transaction::begin(app.pool);
    std::expected<Result, DbError> noted = std::unexpected(tx ? DbError{} : tx.error());
    if (tx) noted = tx->exec("select internal.note_refused_call($1::uuid, $2, $3)", {caller.user_id, procedure, e.sqlstate});
    if (noted) {
        if (auto c = tx->commit(); !c) noted = std::unexpected(c.error());
    }
    if (!noted) std::cerr << "could not note a refused call of " << procedure << ": " << noted.error().message << "\n";
}

// The text a procedure argument is bound as. A JSON-typed argument takes the
// value's own JSON text, so a string stays a string ("[1]" is not a list);
// other types read a string's content as their input text.
std::string argument_text(const FunctionArg& arg, const Json& value) {
    bool json_type = arg.type == "json" || arg.type == "jsonb";
    if (json_type || !value.is_string()) return value.dump();
    return value.get<std::string>();
}

// What the storage procedures answer as the account's limits: the figures
// this server enforces on upload.
std::vector<std::pair<std::string, std::string>> request_settings(const App& app) {
    return {{"request.storage_quota_bytes", std::to_string(app.config.storage_quota_bytes)},
            {"request.storage_quota_objects", std::to_string(app.config.storage_quota_objects)}};
}

void call_function(App& app, const http::Request& req, http::Response& res, const std::string& name,
                   const Caller& caller) {
    if (req.method != "POST") return fail(res, 405, "PGRST117", "Procedures are called with POST");
    const Catalog& catalog = app.catalog;
    auto [first, last] = catalog.functions.equal_range(name);
    if (first == last) return fail(res, 404, "PGRST202", "Could not find the function public." + name);
    auto body = read_body(req, kJsonBodyLimit);
    if (!body) {
        if (body.error() == "too_large") return fail(res, 413, "PGRST413", "Request body is too large");
        return fail(res, 400, "PGRST102", "Empty or invalid json: " + body.error());
    }
    Json args = body->is_null() ? Json::object() : *body;
    if (!args.is_object()) return fail(res, 400, "PGRST102", "Procedure arguments must be a JSON object");
    // The overload whose named arguments cover the body and whose required ones it gives.
    const Function* fn = nullptr;
    for (auto it = first; it != last && !fn; ++it) {
        const Function& f = it->second;
        bool fits = true;
        for (const auto& [k, v] : args.items()) {
            bool known = std::any_of(f.args.begin(), f.args.end(), [&](const FunctionArg& a) { return a.name == k; });
            fits = fits && known;
        }
        for (const auto& a : f.args) fits = fits && (a.has_default || args.contains(a.name)) && !a.name.empty();
        if (fits) fn = &f;
    }
    if (!fn) return fail(res, 404, "PGRST202", "Could not find the function public." + name + " with these arguments");
    // Invite codes are short: besides the procedure's own limit per account,
    // the client's address may make only so many wrong guesses.
    std::optional<Guess> guess;
    if (fn->name == "use_friend_invite") {
        auto begun = Guess::begin(app, Guesser{"", client_address(req)});
        if (!begun) return reply_db_error(res, begun.error());
        if (begun->wait_seconds() > 0) return reply_too_many(res, Area::Rest, begun->wait_seconds());
        guess = std::move(*begun);
    }
    SqlBuilder sql("_t");
    std::string call = "public." + quote_ident(fn->name) + "(";
    bool firstArg = true;
    for (const auto& a : fn->args) {
        if (!args.contains(a.name)) continue;
        const Json& v = args[a.name];
        std::optional<std::string> text;
        if (!v.is_null()) text = argument_text(a, v);
        std::string placeholder;
        if (text) {
            placeholder = sql.bind(*text);
        } else {
            placeholder = "null";
        }
        call += (firstArg ? "" : ", ") + quote_ident(a.name) + " => " + placeholder + "::" + a.type;
        firstArg = false;
    }
    call += ")";
    std::string query;
    if (fn->returns_set) query = "select coalesce(json_agg(_r), '[]'::json)::text from " + call + " _r";
    else if (fn->returns_composite) query = "select to_json(_r)::text from " + call + " _r";
    else if (fn->returns_void) query = "select " + call + ", null::text";
    else query = "select to_json(" + call + ")::text";
    std::expected<Result, DbError> r = std::unexpected(DbError{});
    {
        auto tx = Transaction::begin(app.pool);
        if (!tx) return reply_db_error(res, tx.error());
        if (auto a = tx->act_as(caller.user_id, request_settings(app)); !a) return reply_db_error(res, a.error());
        r = tx->exec(query, sql.params());
        if (r) {
            if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
        }
    }
    if (!r) {
        note_refusal(app, caller, fn->name, r.error());
        if (guess && r.error().sqlstate == "P0002") guess->settle(Guess::Outcome::Wrong);
        return reply_db_error(res, r.error());
    }
    std::string out = fn->returns_void ? "null" : (r->rows() == 0 || r->is_null(0, 0) ? "null" : r->get(0, fn->returns_void ? 1 : 0));
    res.status = 200;
    res.set_content(out, "application/json; charset=utf-8");
}

}  // namespace

std::expected<void, DbError> warm_session(const Catalog& catalog, Connection& c) {
    // No account has the nil id, so no session or row matches it.
    static const std::string nobody = "00000000-0000-0000-0000-000000000000";
    std::vector<Statement> reads;
    for (const auto& [name, t] : catalog.tables) {
        if (t.owner_column.empty()) continue;
        std::vector<std::string> cols;
        for (const auto& col : t.columns) cols.push_back(col.name);
        reads.push_back({"select " + projection(cols, "_t") + " from public." + quote_ident(name) +
                             " _t where _t." + quote_ident(t.owner_column) + " = $1::" + t.types.at(t.owner_column) +
                             (t.primary_key.empty() ? "" : " order by " + projection(t.primary_key, "_t")) + " limit 1",
                         {nobody}});
    }
    auto answers = c.check_then_read({kSessionLookup, {nobody, nobody}}, nobody, reads);
    if (!answers.check) return std::unexpected(answers.check.error());
    if (!answers.reads) {
        DbError e;
        e.message = "a table's read failed while the connection warmed up";
        return std::unexpected(e);
    }
    return {};
}

void handle_rest(App& app, const http::Request& req, http::Response& res, const std::string& path) {
    auto caller = token_caller(app, req);
    if (!caller) return fail(res, auth_failure_status(res, caller.error()), "PGRST301", caller.error());
    if (caller->user_id.empty()) return fail(res, 401, "42501", "Tables answer signed-in users only");
    const Catalog& catalog = app.catalog;
    auto it = path.starts_with("rpc/") ? catalog.tables.end() : catalog.tables.find(path);
    bool read = req.method == "GET" || req.method == "HEAD";
    std::optional<std::expected<PagePlan, QueryError>> plan;
    if (read && it != catalog.tables.end() && !app.faults.table_removed(path)) {
        plan = plan_page(req, it->second, *caller);
        // A readable page: its session is checked in the same exchange.
        if (*plan) return select_rows_checked(app, req, res, **plan, *caller);
    }
    // Everything else is refused or served after the session's own check, as before.
    if (auto live = session_live(app, *caller); !live) {
        return fail(res, auth_failure_status(res, live.error()), "PGRST301", live.error());
    }
    if (path.starts_with("rpc/")) return call_function(app, req, res, path.substr(4), *caller);
    if (it == catalog.tables.end() || app.faults.table_removed(path)) {
        return fail(res, 404, "PGRST205", "Could not find the table 'public." + path + "' in the schema cache");
    }
    const Table& t = it->second;
    if (read) return fail(res, plan->error());
    if (req.method == "POST") return insert_rows(app, req, res, t, *caller);
    if (req.method == "PATCH") return update_rows(app, req, res, t, *caller);
    if (req.method == "DELETE") return delete_rows(app, req, res, t, *caller);
    fail(res, 405, "PGRST117", "Unsupported method " + req.method);
}

}  // namespace quillora::backend
