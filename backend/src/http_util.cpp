/*
 * Gives request handlers their common ground: small text helpers, a mutex-guarded store of
 * prepared faults, JSON answers and error bodies, the check of who is calling, and the reading of
 * JSON bodies. A caller is established in two steps: the signed tokens in the headers are verified
 * first, and for a signed-in user the session is then looked up in the database. Failures travel
 * as plain strings, and auth_failure_status turns such a string into an HTTP status by comparing
 * its text. Database errors are mapped from their SQLSTATE to a status and a JSON body instead.
 */
#include <ctime>
#include <iostream>

#include "app.hpp"

namespace quillora::backend {

// Takes milliseconds since the Unix epoch and writes UTC: 1500 becomes 1970-01-01T00:00:01.500Z.
// gmtime_r fills the local tm, so concurrent worker threads share no buffer.
std::string iso_time(std::int64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

std::string lower_ascii(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits at commas and trims spaces, but not tabs, from each item. Empty items are kept, so "a,
// ,b" gives "a", "", "b", and an empty text gives one empty item rather than an empty list.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto b = item.find_first_not_of(' ');
        auto e = item.find_last_not_of(' ');
        out.push_back(b == std::string::npos ? "" : item.substr(b, e - b + 1));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

void Faults::add(Fault f) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(f));
}

void Faults::clear() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_removed_tables.clear();
    m_crashes.clear();
}

void Faults::arm_crash(std::string point, std::string path_prefix) {
    std::lock_guard lock(m_mutex);
    m_crashes.emplace_back(std::move(point), std::move(path_prefix));
}

// Answers whether an armed crash matches, and uses it up: the first entry with this point and a
// fitting path prefix is erased, so arming the same pair twice lets it match twice. An empty
// prefix fits every path.
bool Faults::crash_at(const std::string& point, const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_crashes.begin(); it != m_crashes.end(); ++it) {
        if (it->first == point && path.starts_with(it->second)) {
            m_crashes.erase(it);
            return true;
        }
    }
    return false;
}

// Hands out the first matching fault in the order of adding, so an earlier broad fault hides a
// later narrow one. An empty method matches any method, and the path needs only to begin with the
// prefix.
std::optional<Fault> Faults::take(const std::string& method, const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->method.empty() && it->method != method) continue;
        if (path.compare(0, it->path_prefix.size(), it->path_prefix) != 0) continue;
        // Copied before the erase below, which invalidates the iterator.
        Fault f = *it;
        // A fault added with remaining 2 is handed out twice and then erased. One added with 0 or
        // less is never counted down and stays until clear().
        if (it->remaining > 0 && --it->remaining == 0) m_faults.erase(it);
        return f;
    }
    return std::nullopt;
}

void Faults::remove_table(const std::string& table) {
    std::lock_guard lock(m_mutex);
    m_removed_tables.push_back(table);
}

bool Faults::table_removed(const std::string& table) {
    std::lock_guard lock(m_mutex);
    return std::find(m_removed_tables.begin(), m_removed_tables.end(), table) != m_removed_tables.end();
}

void reply_json(http::Response& res, int status, const Json& body) {
    res.status = status;
    // With the replace handler, invalid UTF-8 in a string is written as the replacement character;
    // the default handler would throw in the middle of answering.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// Each area has its own body shape, and the same key can differ in meaning: "code" is the numeric
// status for Auth but the error string for Rest, while Storage sends the status as a string.
void reply_error(http::Response& res, Area area, int status, const std::string& code, const std::string& message) {
    switch (area) {
    case Area::Auth:
        reply_json(res, status, {{"code", status}, {"error_code", code}, {"msg", message}});
        break;
    case Area::Rest:
        reply_json(res, status, {{"code", code}, {"message", message}, {"details", nullptr}, {"hint", nullptr}});
        break;
    case Area::Storage:
        reply_json(res, status, {{"statusCode", std::to_string(status)}, {"error", code}, {"message", message}});
        break;
    case Area::Functions:
    case Area::Test:
        reply_json(res, status, {{"error", code}, {"message", message}});
        break;
    }
}

// Picks the status from the SQLSTATE, then one of three bodies: a fixed one for read-only, a
// general one for other 5xx, and the database's own message, detail and hint below 500. An
// unlisted state stays at 500, so its text goes to the log and not to the client.
void reply_db_error(http::Response& res, const DbError& e) {
    const std::string& s = e.sqlstate;
    int status = 500;
    // An empty SQLSTATE means that the error carries no code from the database, as with a busy
    // pool or a lost connection.
    if (s.empty() || s == "25006") {
        status = 503;
    } else if (s == "53100") {
        // disk_full: the database could not grow its files.
        status = 507;
    } else if (s == "23505" || s == "23503" || s == "40001" || s == "40P01") {
        // These exact states must be tested before the "23" prefix further down: 23505 gives 409
        // here, whereas 23502 falls through to 400.
        status = 409;
    } else if (s == "42501") {
        status = 403;
    } else if (s == "28000") {
        status = 401;
    } else if (s == "P0002") {
        status = 404;
    } else if (s == "55000") {
        status = 409;
    } else if (s.starts_with("22") || s.starts_with("23") || s == "P0001" || s == "42P10" || s == "42703" ||
               s == "42883" || s == "42804") {
        status = 400;
    }
    if (status == 503) {
        // Busy or briefly unreachable: worth another try soon.
        res.set_header("Retry-After", "1");
    }
    // A busy pool is left out of the log; the other 5xx errors are logged here because their
    // message is withheld from the answer.
    if (status >= 500 && !e.pool_busy) {
        std::cerr << "database error " << s << ": " << e.message << "\n";
    }
    if (s == "25006") {
        // The database is a read-only standby for now (a failover under way):
        // reads go on, changes wait for a writable primary.
        reply_json(res, 503, {{"code", s}, {"message", "The database accepts no changes at the moment (read-only); try again shortly."},
                              {"details", nullptr}, {"hint", nullptr}});
        return;
    }
    if (status >= 500) {
        reply_json(res, status, {{"code", s.empty() ? "503" : s},
                                 {"message", e.pool_busy            ? "The server is busy; try again shortly."
                                             : status == 507        ? "The server's disk is full: nothing was written."
                                             : s.empty()            ? kDatabaseUnavailable
                                                                    : "The database could not answer."},
                                 {"details", nullptr}, {"hint", nullptr}});
        return;
    }
    reply_json(res, status, {{"code", s}, {"message", e.message},
                             {"details", e.detail.empty() ? Json(nullptr) : Json(e.detail)},
                             {"hint", e.hint.empty() ? Json(nullptr) : Json(e.hint)}});
}

// Adds the session check to token_caller. A caller without a user id is returned at once, so
// anonymous requests cost no database lookup.
std::expected<Caller, std::string> authenticate(App& app, const http::Request& req) {
    auto c = token_caller(app, req);
    if (!c || c->user_id.empty()) return c;
    if (auto live = session_live(app, *c); !live) return std::unexpected(live.error());
    return c;
}

// Checks signatures and claims only and never asks the database, so a signed-out session still
// passes here; use authenticate where that matters.
std::expected<Caller, std::string> token_caller(App& app, const http::Request& req) {
    std::string apikey = req.get_header_value("apikey");
    if (apikey.empty()) return std::unexpected("No API key found in request");
    auto key = app.signer.verify(apikey, app.clock.now_s());
    if (!key || !issued_here(*key)) return std::unexpected("Invalid API key");
    std::string auth = req.get_header_value("Authorization");
    // Without an Authorization header the API key serves as the token too, and its role claim
    // decides who is calling.
    std::string token = apikey;
    if (!auth.empty()) {
        // "Bearer " has 7 characters, so a size below 8 leaves no room for a token. Only these two
        // spellings of the scheme are accepted.
        if (auth.size() < 8 || (auth.compare(0, 7, "Bearer ") != 0 && auth.compare(0, 7, "bearer ") != 0)) {
            return std::unexpected("Invalid authorization header");
        }
        token = auth.substr(7);
    }
    auto claims = app.signer.verify(token, app.clock.now_s());
    // Relies on the exact error text of the signer: if that wording changes, expired tokens are
    // reported as "Invalid JWT".
    if (!claims) return std::unexpected(claims.error() == "token is expired" ? "JWT expired" : "Invalid JWT");
    if (!issued_here(*claims)) return std::unexpected("Invalid JWT");
    Caller c;
    std::string role = claims->value("role", "");
    // The caller goes back with nothing filled in, and the empty user_id is what marks it as
    // anonymous to authenticate.
    if (role == "anon") return c;
    if (role != "authenticated") return std::unexpected("Invalid JWT");
    auto sub = claims->find("sub");
    if (sub == claims->end() || !sub->is_string() || !is_uuid(sub->get<std::string>())) {
        return std::unexpected("Invalid JWT");
    }
    // Lower-cased so that the same UUID written in either case yields one user_id.
    c.user_id = lower_ascii(sub->get<std::string>());
    c.email = claims->value("email", "");
    c.session_id = claims->value("session_id", "");
    return c;
}

// A signed token is only as good as its session: signed out (or ended as a
// stolen refresh chain) or gone with its account, it is refused at once on
// every instance, not an hour later when it expires. One primary-key lookup
// per request, no cache, so a sign-out takes effect with the next request.
std::expected<void, std::string> session_live(App& app, const Caller& caller) {
    // A token without a well-formed session id is refused before a pooled connection is taken.
    if (!is_uuid(caller.session_id)) return std::unexpected("Invalid JWT");
    auto lease = app.pool.acquire();
    if (!lease) return std::unexpected(std::string(session_lookup_failure(lease.error())));
    // One statement on its own, no transaction around it: one round trip.
    const std::string lookup = kSessionLookup;
    const Params params = {caller.session_id, caller.user_id};
    auto r = (*lease)->exec(lookup, params);
    // An empty SQLSTATE points to the connection rather than the statement. An error that has a
    // state is not retried, and if connect() fails the first error is the one reported.
    if (!r && r.error().sqlstate.empty() && (*lease)->connect()) {
        // A connection the database closed (a restart): one new one, one more try.
        r = (*lease)->exec(lookup, params);
    }
    if (!r) return std::unexpected(std::string(session_lookup_failure(r.error())));
    if (r->rows() == 0) return std::unexpected("Session not found");
    return {};
}

// Both texts are compared again in auth_failure_status, so an outage must be reported through
// these constants; any other wording would be answered as 401.
const char* session_lookup_failure(const DbError& e) { return e.pool_busy ? kAuthBusy : kDatabaseUnavailable; }

// Separates "could not check" from "refused": the two outage texts give 503 with Retry-After, and
// everything else gives 401. It sets only the header; the caller still has to send the status and
// body.
int auth_failure_status(http::Response& res, const std::string& error) {
    if (error != kAuthBusy && error != kDatabaseUnavailable) return 401;
    res.set_header("Retry-After", "1");
    return 503;
}

// A body of exactly limit bytes is accepted. An empty body yields JSON null and not an error, so
// callers must be ready for a value that is no object.
std::expected<Json, std::string> read_body(const http::Request& req, std::size_t limit) {
    if (req.body.size() > limit) return std::unexpected("too_large");
    if (req.body.empty()) return Json(nullptr);
    auto parsed = parse_strict_json(req.body);
    if (!parsed) return std::unexpected(parsed.error().message);
    return *parsed;
}

}  // namespace quillora::backend
