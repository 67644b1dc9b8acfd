// What tests need and nothing a real deployment serves: the mailbox, minted
// browser sign-in codes, confirmed e-mail changes, a movable clock, faults and
// the number of password hashes run.
#include "app.hpp"

namespace quillora::backend {
namespace {

void fail(http::Response& res, int status, const std::string& message) {
    reply_error(res, Area::Test, status, "test_switch", message);
}

}  // namespace

// A chain of routes, each matched by path and method and ending in a return. The body is parsed
// before any route is chosen, so a GET with malformed JSON gets 400 as well. A null body becomes
// an empty object, and the defaults below then apply.
void handle_test(App& app, const http::Request& req, http::Response& res, const std::string& path) {
    auto body = read_body(req, 64 * 1024);
    if (!body) return fail(res, 400, "invalid JSON");
    Json b = body->is_null() ? Json::object() : *body;
    if (!b.is_object()) return fail(res, 400, "a JSON object is required");
    if (path == "mailbox" && req.method == "GET") {
        auto tx = Transaction::begin(app.pool);
        if (!tx) return reply_db_error(res, tx.error());
        // json_agg gives null over no rows; coalesce turns that into an empty array, so there is
        // one row to read even for an address without mail.
        auto r = tx->exec("select coalesce(json_agg(json_build_object('email', email, 'kind', kind, 'code', code, "
                          "'link', link, 'created_at', created_at) order by id), '[]'::json)::text "
                          "from auth.mailbox where email = $1",
                          {lower_ascii(req.get_param_value("email"))});
        if (!r) return reply_db_error(res, r.error());
        res.status = 200;
        return res.set_content(r->get(0, 0), "application/json");
    }
    if (path == "oauth-code" && req.method == "POST") {
        std::string email = lower_ascii(b.value("email", ""));
        std::string challenge = b.value("code_challenge", "");
        // Lowered, so S256 and s256 are stored alike.
        std::string method = lower_ascii(b.value("code_challenge_method", "s256"));
        std::string redirect = b.value("redirect_to", "http://127.0.0.1/");
        auto tx = Transaction::begin(app.pool);
        if (!tx) return reply_db_error(res, tx.error());
        auto u = tx->exec("select id from auth.users where email = $1", {email});
        if (!u) return reply_db_error(res, u.error());
        if (u->rows() == 0) return fail(res, 404, "no such user");
        std::string code = random_hex(32);
        // Only the hash of the code is stored; the code itself appears in the reply alone. The
        // expiry is 300000 ms, five minutes, after the app's own clock, so an offset set through
        // the clock route moves it too.
        auto r = tx->exec("insert into auth.oauth_codes(code_hash, user_id, code_challenge, code_challenge_method, redirect_to, expires_at) "
                          "values ($1, $2::uuid, $3, $4, $5, $6::timestamptz)",
                          {sha256_hex(code), u->get(0, 0), challenge, method, redirect,
                           iso_time(app.clock.now_ms() + 300'000)});
        if (!r) return reply_db_error(res, r.error());
        // Committed before the reply, so the code is already in the table when the test receives
        // it.
        if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
        return reply_json(res, 200, {{"code", code}});
    }
    if (path == "confirm-email-change" && req.method == "POST") {
        auto tx = Transaction::begin(app.pool);
        if (!tx) return reply_db_error(res, tx.error());
        // The right-hand sides of an update read the old row, so email gets the pending address
        // although new_email is cleared in the same statement. returning shows the new row, so the
        // reply carries the new address.
        auto r = tx->exec("update auth.users set email = new_email, new_email = null, updated_at = now() "
                          "where email = $1 and new_email is not null returning email",
                          {lower_ascii(b.value("email", ""))});
        if (!r) return reply_db_error(res, r.error());
        // No row covers both an unknown address and a user without a pending change.
        if (r->rows() == 0) return fail(res, 404, "no pending e-mail change for this address");
        if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
        return reply_json(res, 200, {{"email", r->get(0, 0)}});
    }
    if (path == "password-hashes" && req.method == "GET") return reply_json(res, 200, {{"run", password_hashes_run()}});
    if (path == "clock" && req.method == "POST") {
        // Only an integer will do: 1.5 or a quoted number gets the 400 below.
        if (b.contains("offset_ms") && b["offset_ms"].is_number_integer()) {
            app.clock.set_offset_ms(b["offset_ms"].get<std::int64_t>());
        } else {
            return fail(res, 400, "offset_ms is required");
        }
        return reply_json(res, 200, {{"now_ms", app.clock.now_ms()}});
    }
    if (path == "faults" && req.method == "DELETE") {
        app.faults.clear();
        res.status = 204;
        return;
    }
    if (path == "faults" && req.method == "POST") {
        Fault f;
        f.kind = b.value("kind", "");
        static const std::set<std::string> kinds = {"drop_before", "drop_after", "delay", "status",
                                                     "zero_rows", "non_json", "full_quota", "removed_table", "crash",
                                                     "kill_after"};
        if (!kinds.contains(f.kind)) return fail(res, 400, "unknown fault kind");
        // crash and removed_table are handed over by calls of their own and return early, so the
        // fields of f read further down do not apply to them.
        if (f.kind == "crash") {
            static const std::set<std::string> points = {"storage_before_commit"};
            std::string point = b.value("point", "");
            if (!points.contains(point)) return fail(res, 400, "unknown crash point");
            app.faults.arm_crash(point, b.value("path", "/"));
            return reply_json(res, 200, Json::object());
        }
        if (f.kind == "removed_table") {
            app.faults.remove_table(b.value("table", ""));
            return reply_json(res, 200, Json::object());
        }
        // Fields left out take defaults: kind delay with delay_ms 200 adds a fault with the path
        // prefix /, status 0, with_ref true and remaining 1.
        f.method = b.value("method", "");
        f.path_prefix = b.value("path", "/");
        f.status = b.value("status", 0);
        f.with_ref = b.value("with_ref", true);
        f.delay_ms = b.value("delay_ms", 0);
        f.remaining = b.value("times", 1);
        // The default of 0 lies outside the range, so a status fault that names no status is
        // refused. Other kinds may leave it at 0.
        if (f.kind == "status" && (f.status < 400 || f.status > 599)) return fail(res, 400, "status must be 4xx or 5xx");
        app.faults.add(f);
        return reply_json(res, 200, Json::object());
    }
    // A known path with the wrong method ends here too: GET on clock answers 404, not 405.
    fail(res, 404, "unknown test route");
}

}  // namespace quillora::backend
