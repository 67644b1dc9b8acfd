#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "config.hpp"
#include "db.hpp"
#include "http.hpp"
#include "limits.hpp"
#include "mail.hpp"
#include "tokens.hpp"

namespace quillora::backend {

// Wall-clock time as the server sees it; tests may move it (test switch only).
class Clock {
public:
    std::int64_t now_ms() const {
        auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
        return real + m_offset_ms.load();
    }
    std::int64_t now_s() const { return now_ms() / 1000; }
    void set_offset_ms(std::int64_t offset) { m_offset_ms = offset; }

private:
    std::atomic<std::int64_t> m_offset_ms{0};
};

// ASCII lower case (ids, e-mail addresses, header values).
std::string lower_ascii(std::string s);
// The items of a comma-separated list, each trimmed of spaces.
std::vector<std::string> split_list(const std::string& text);

// An ISO 8601 UTC text of a time in milliseconds, as PostgreSQL reads it.
std::string iso_time(std::int64_t ms);

struct Fault {
    std::string method;       // empty: any
    std::string path_prefix;  // matched against the request path
    std::string kind;         // drop_before, drop_after, delay, status, zero_rows, non_json, full_quota
    int status = 0;
    bool with_ref = true;
    int delay_ms = 0;
    int remaining = 1;  // negative: until cleared
};

class Faults {
public:
    void add(Fault f);
    void clear();
    std::optional<Fault> take(const std::string& method, const std::string& path);
    void remove_table(const std::string& table);
    bool table_removed(const std::string& table);
    // A point inside a handler where the process ends at once (kill -9), for
    // the next request whose path begins with the prefix; taken once.
    void arm_crash(std::string point, std::string path_prefix);
    bool crash_at(const std::string& point, const std::string& path);

private:
    std::mutex m_mutex;
    std::vector<Fault> m_faults;
    std::vector<std::pair<std::string, std::string>> m_crashes;
    std::vector<std::string> m_removed_tables;
};

enum class Area { Auth, Rest, Storage, Functions, Test };

struct Caller {
    std::string user_id;  // empty for the anonymous key
    std::string email;
    std::string session_id;
};

struct App {
    Config config;
    Pool pool;
    Signer signer;
    std::string anon_key;
    Clock clock;
    Faults faults;
    // Read at start, after the schema is applied, and never changed.
    Catalog catalog;
    Mailer mailer;
    GuessRules guess_rules;
    std::string guess_rules_json;
    HashQueue hashing;
    // Where users reach this server: the start of every link in a mail. Set
    // once the port is bound, before the first request.
    std::string public_url;

    App(Config c, std::string conninfo)
        : config(std::move(c)), pool(std::move(conninfo), config.pool_size, config.pool_wait_ms), signer(config.jwt_secret),
          mailer(config), guess_rules(backend::guess_rules(config)), guess_rules_json(guess_rules.json()),
          hashing(kHashShape) {}

    // Five hashes at most at once keep memory bounded (64 MiB each): four for
    // returning users, one for everything else, so that guessers, however
    // many, keep one processor busy at most; an address waits for at most
    // four of its own; sixty-four waiting in each line.
    static constexpr HashSchedule::Shape kHashShape{4, 1, 4, 64};
};

// Answers and errors in the shape each area's clients read.
void reply_json(http::Response& res, int status, const Json& body);
void reply_error(http::Response& res, Area area, int status, const std::string& code, const std::string& message);
void reply_db_error(http::Response& res, const DbError& e);
// 429 with Retry-After: the caller may try again in `seconds`.
void reply_too_many(http::Response& res, Area area, std::int64_t seconds);

// Whether a statement reaches the database now.
bool database_answers(App& app);

// The caller of a request: the `apikey` header must carry a key this server
// signed; the bearer token names the user (or is the anonymous key).
std::expected<Caller, std::string> authenticate(App& app, const http::Request& req);
// The caller the request's keys name, before its session is looked up
// (authenticate without session_live).
std::expected<Caller, std::string> token_caller(App& app, const http::Request& req);
// Whether the session of a signed-in caller's token is still open.
std::expected<void, std::string> session_live(App& app, const Caller& caller);
// The statement session_live runs (session id, user id): one row while the session is open.
inline constexpr const char* kSessionLookup =
    "select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid and revoked_at is null";
// The failures `authenticate` answers when the session could not be looked
// up: every database connection busy, or the database not answering.
inline constexpr const char* kAuthBusy = "The sign-in service is busy; try again shortly";
inline constexpr const char* kDatabaseUnavailable = "The database is unavailable; try again shortly";
// Which of the two a failed lookup is.
const char* session_lookup_failure(const DbError& e);
// 503 with Retry-After for those failures (try again), 401 for every other one.
int auth_failure_status(http::Response& res, const std::string& error);

// A JSON request body through the strict reader, with a size limit.
std::expected<Json, std::string> read_body(const http::Request& req, std::size_t limit);

inline constexpr std::size_t kJsonBodyLimit = 16 * 1024 * 1024;

void handle_auth(App& app, const http::Request& req, http::Response& res, const std::string& rest);
void handle_rest(App& app, const http::Request& req, http::Response& res, const std::string& rest);
// A new session's first exchange, as a page read makes it, for an account
// that does not exist: the session check and a read of every table with an
// owner column, which load the session's caches of those tables, their
// indexes and policies before a request pays for them. Reads no row and
// writes nothing.
std::expected<void, DbError> warm_session(const Catalog& catalog, Connection& c);
void handle_storage(App& app, const http::Request& req, http::Response& res, const std::string& rest,
                    bool full_quota = false);
void handle_functions(App& app, const http::Request& req, http::Response& res, const std::string& rest);
void handle_test(App& app, const http::Request& req, http::Response& res, const std::string& rest);

// Storage pieces the account deletion and the start use.
std::filesystem::path storage_root(const App& app);
// Where the bytes of one stored version live.
std::filesystem::path version_file(const App& app, const std::string& version);
// Removes the bytes of versions no committed row names any more.
void remove_versions(App& app, const std::vector<std::string>& versions);
// At start: moves bytes stored before versions into place and removes bytes
// that no row names (uploads cut off before their commit).
std::expected<void, std::string> collect_storage_leftovers(App& app);

}  // namespace quillora::backend
