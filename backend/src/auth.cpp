// Sign-up, sign-in (password, refresh token, browser code with PKCE), codes
// mailed for recovery and e-mail change, the user record and sign-out.
#include <iostream>
#include <regex>

#include <sodium.h>

#include "app.hpp"

namespace quillora::backend {
namespace {

// Lifetimes are in seconds and are turned into milliseconds where a row is written. A mailed code
// lives an hour and lapses sooner after five wrong tries; a browser sign-in code lives five
// minutes, enough for the redirect and the exchange that follows it.
constexpr int kCodeSeconds = 3600;
constexpr int kOAuthCodeSeconds = 300;
constexpr int kCodeAttempts = 5;
constexpr int kMailIntervalSeconds = 60;
constexpr const char* kMailIntervalMessage = "For security purposes, you can only request this once every 60 seconds";
constexpr std::size_t kPasswordMin = 8;
constexpr std::size_t kPasswordMax = 1024;
constexpr std::size_t kMetadataMax = 16 * 1024;

// An SQL expression that user_json puts between "select" and "from", so it needs auth.users under
// the alias u. Its text goes to clients as it stands: a column added here becomes public to the
// account's holder, and the password hash must stay out. A missing new_email becomes an empty
// string, not null, and the single identity is built from the same row.
const char* kUserJson = R"SQL(
    json_build_object(
        'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,
        'new_email', coalesce(u.new_email, ''), 'email_confirmed_at', u.email_confirmed_at,
        'confirmed_at', u.email_confirmed_at, 'last_sign_in_at', u.last_sign_in_at,
        'app_metadata', u.raw_app_meta_data, 'user_metadata', u.raw_user_meta_data,
        'identities', json_build_array(json_build_object(
            'id', u.id, 'user_id', u.id, 'provider', 'email',
            'identity_data', json_build_object('sub', u.id, 'email', u.email, 'email_verified', u.email_confirmed_at is not null),
            'created_at', u.created_at, 'updated_at', u.updated_at)),
        'created_at', u.created_at, 'updated_at', u.updated_at))SQL";

void fail(http::Response& res, int status, const std::string& code, const std::string& msg) {
    reply_error(res, Area::Auth, status, code, msg);
}

// Gives the one spelling under which addresses are stored, looked up and counted: outer blanks cut
// off, ASCII letters in lower case. Every handler passes its input through here, since the SQL
// compares addresses exactly. Nothing comes back for a value that is no string, is blank or breaks
// the rule.
std::optional<std::string> normalize_email(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    std::string e = v.get<std::string>();
    auto b = e.find_first_not_of(" \t\r\n");
    auto en = e.find_last_not_of(" \t\r\n");
    if (b == std::string::npos) return std::nullopt;
    e = e.substr(b, en - b + 1);
    e = lower_ascii(e);
    // No angle brackets: the address goes into mail headers and the relay's commands between them.
    static const std::regex rule(R"(^[^\s@<>\x00-\x1f]{1,64}@[^\s@<>\x00-\x1f]+\.[^\s@<>\x00-\x1f]+$)");
    // The length is tested first, so the pattern runs on 254 bytes at most. It wants 1 to 64
    // characters before the single at sign, and a dot after it with at least one character on
    // either side.
    if (e.size() > 254 || !std::regex_match(e, rule)) return std::nullopt;
    return e;
}

// A six-digit code has only a million values, so a plain digest could be undone by trying them
// all; with the server's secret mixed in, the stored digest alone is not enough for that. Changing
// the secret makes codes already mailed unusable, as confirm_code computes the same digest to
// compare.
std::string code_digest(const App& app, const std::string& code) { return sha256_hex(app.config.jwt_secret + ":" + code); }

// Runs in the caller's transaction, so it also sees changes that are not committed yet; put_user
// and signup rely on that to answer the new state. A missing account is no error but a JSON null,
// which get_user and put_user turn into 401.
std::expected<Json, DbError> user_json(Transaction& tx, const std::string& id) {
    auto r = tx.exec(std::string("select ") + kUserJson + " from auth.users u where u.id = $1::uuid", {id});
    if (!r) return std::unexpected(r.error());
    if (r->rows() == 0) return Json(nullptr);
    return *parse_strict_json(r->get(0, 0));
}

// A new refresh token in the session (a new session when none is given) and
// the access token that goes with it; `address` is noted as one the account
// signs in from.
// A refresh exchange passes `refresh` (the token it answers, derived from the
// one it spent) and `parent_hash` (the spent token's digest); a repeated
// answer finds the token's row already there.
std::expected<Json, DbError> issue_session(App& app, Transaction& tx, const std::string& user_id,
                                           const std::string& address, std::string session_id,
                                           std::string refresh = "",
                                           std::optional<std::string> parent_hash = std::nullopt) {
    // Only a first sign-in comes with an empty id. A refresh passes the session it belongs to, so
    // the chain of tokens stays in one session and revoking that one row ends them all.
    if (session_id.empty()) {
        auto s = tx.exec("insert into auth.sessions(user_id) values ($1::uuid) returning id", {user_id});
        if (!s) return std::unexpected(s.error());
        session_id = s->get(0, 0);
    }
    if (refresh.empty()) refresh = random_hex(32);
    // Only the digest is stored; the token itself leaves in the answer and cannot be read back.
    // The conflict clause serves repeat_refresh, which passes a token whose row exists: the row
    // stays as it is, still unused, and the rest of the answer is made anew.
    if (auto r = tx.exec("insert into auth.refresh_tokens(token_hash, session_id, user_id, parent_hash) "
                         "values ($1, $2::uuid, $3::uuid, $4) on conflict (token_hash) do nothing",
                         {sha256_hex(refresh), session_id, user_id, parent_hash});
        !r) {
        return std::unexpected(r.error());
    }
    if (auto r = tx.exec("update auth.users set last_sign_in_at = $2::timestamptz where id = $1::uuid",
                         {user_id, iso_time(app.clock.now_ms())});
        !r) {
        return std::unexpected(r.error());
    }
    if (auto r = note_sign_in(app, tx, user_id, address); !r) return std::unexpected(r.error());
    // Read after the update above, so the user in the answer already carries the new
    // last_sign_in_at, and the e-mail claim comes from the row as it is now, not from the request.
    auto user = user_json(tx, user_id);
    if (!user) return std::unexpected(user.error());
    std::int64_t now = app.clock.now_s();
    // Both times in the token are whole seconds of the app's clock: with a lifetime of 3600 and
    // iat 1000, exp is 4600. The same number goes out as expires_at, so the client need not open
    // the token. The caller must commit before it sends this answer, or the client would hold
    // tokens whose rows do not exist.
    std::int64_t exp = now + app.config.access_token_seconds;
    Json claims = {{"aud", "authenticated"}, {"exp", exp}, {"iat", now}, {"iss", kIssuer},
                   {"sub", user_id}, {"email", (*user)["email"]}, {"role", "authenticated"},
                   {"session_id", session_id}};
    return Json{{"access_token", app.signer.sign(claims)}, {"token_type", "bearer"},
                {"expires_in", app.config.access_token_seconds}, {"expires_at", exp},
                {"refresh_token", refresh}, {"user", *user}};
}

// A flow that mails a code cannot work without a relay (the test switch's
// mailbox stands in for one in tests): say so before anything changes.
bool mail_possible(App& app, http::Response& res) {
    if (app.mailer.configured() || app.config.test_switch) return true;
    fail(res, 503, "mail_not_configured",
         "This server has no mail set up, so it cannot send the code. Ask its operator to set up mail.");
    return false;
}

// Sends a mailed code through the relay, in the language the request asks
// for, and with the test switch on also into the mailbox tests read. Called
// before the transaction that made the code commits, so a mail that cannot
// go out leaves nothing behind; false when `res` already holds the error.
bool send_mail(App& app, Transaction& tx, const http::Request& req, http::Response& res, const std::string& to,
               MailKind kind, const std::string& code, const std::string& link) {
    // Indexed by the numeric value of MailKind, so the order here must follow that enum. The same
    // words are the kinds that new_code stores and known_code_type accepts.
    static const char* kinds[] = {"signup", "recovery", "email_change"};
    const char* kind_name = kinds[static_cast<int>(kind)];
    // The mailbox row belongs to the caller's transaction, so other connections see it only after
    // the commit. With no relay the row alone counts as sent; with one, the mail goes out as well
    // and its failure still fails the request.
    if (app.config.test_switch) {
        auto r = tx.exec("insert into auth.mailbox(email, kind, code, link) values ($1, $2, $3, $4)",
                         {to, kind_name, code, link});
        if (!r) {
            reply_db_error(res, r.error());
            return false;
        }
        if (!app.mailer.configured()) return true;
    }
    MailMessage m{to, kind, code, link, mail_language(req.get_header_value("Accept-Language"))};
    auto sent = app.mailer.send(m, app.clock.now_s());
    if (!sent) {
        std::cerr << "a " << kind_name << " mail was not sent: " << sent.error().detail << "\n";
        fail(res, 503, sent.error().code, sent.error().message);
        return false;
    }
    return true;
}

// Takes a guess for `who`: nothing when `res` already holds the answer (a
// wait still to sit out answers 429).
std::optional<Guess> take_guess(App& app, const Guesser& who, http::Response& res) {
    // There are three ends: a database error and a wait both write the answer and return nothing,
    // so the caller just returns; otherwise the guess passes to the caller, who settles it once
    // the result is known.
    auto guess = Guess::begin(app, who);
    if (!guess) {
        reply_db_error(res, guess.error());
        return std::nullopt;
    }
    if (guess->wait_seconds() > 0) {
        reply_too_many(res, Area::Auth, guess->wait_seconds());
        return std::nullopt;
    }
    return std::move(*guess);
}

// A full hashing line has no counted wait as a guess does, so the client is told to come back
// after the shortest whole second.
void hashing_busy(http::Response& res) { reply_too_many(res, Area::Auth, 1); }

// A new six-digit code of `kind` for the user; earlier unused ones of that kind lapse.
std::expected<std::string, DbError> new_code(App& app, Transaction& tx, const std::string& user_id,
                                             const std::string& kind, const std::optional<std::string>& new_email) {
    // Lapsed and spent codes look the same, both having used_at set, and it is only ever tested
    // for null, so the database's own now() will do here. Other kinds are left alone: asking for a
    // recovery code does not cancel a pending e-mail change.
    if (auto r = tx.exec("update auth.one_time_codes set used_at = now() where user_id = $1::uuid and kind = $2 and used_at is null",
                         {user_id, kind});
        !r) {
        return std::unexpected(r.error());
    }
    std::string code = random_digits(6);
    // The expiry comes from the app's clock because confirm_code compares it with that clock. 3600
    // * 1000LL gives 3,600,000 ms, in 64-bit arithmetic. The clear code is returned for the mail
    // only; new_email is set just for an e-mail change and tells later which address the code
    // proves.
    auto r = tx.exec("insert into auth.one_time_codes(user_id, kind, code_hash, new_email, expires_at) "
                     "values ($1::uuid, $2, $3, $4, $5::timestamptz)",
                     {user_id, kind, code_digest(app, code), new_email, iso_time(app.clock.now_ms() + kCodeSeconds * 1000LL)});
    if (!r) return std::unexpected(r.error());
    return code;
}

// True when a mail went to this user less than a minute ago; otherwise notes the time.
std::expected<bool, DbError> mail_throttled(App& app, Transaction& tx, const std::string& user_id) {
    std::string now = iso_time(app.clock.now_ms());
    // Test and note are one statement, so two requests at once cannot both pass: the second waits
    // for the row and then finds the new time. After a mail at 12:00:00, a request at 12:00:59
    // changes no row and counts as throttled, while one at 12:01:00 passes. If the caller does not
    // commit, the noted time is dropped too. A missing user would also read as throttled, so
    // put_user checks the account first.
    auto r = tx.exec("update auth.users set last_email_sent_at = $2::timestamptz where id = $1::uuid and "
                     "(last_email_sent_at is null or last_email_sent_at <= $2::timestamptz - make_interval(secs => $3::int)) "
                     "returning id",
                     {user_id, now, std::to_string(kMailIntervalSeconds)});
    if (!r) return std::unexpected(r.error());
    return r->rows() == 0;
}

// Stands in for the stored hash when an address has no account, so that check_password has the
// same kind of work to do. It is made once, on first use, from a random password that is not kept;
// static initialisation makes parallel first callers wait for that one.
const std::string& dummy_hash() {
    static const std::string hash = hash_password(random_hex(16)).value_or("");
    return hash;
}

// Applies to new passwords only; sign-in takes whatever is sent and lets the hash decide. The
// length is in bytes, so a letter outside ASCII counts as two or more. The upper bound limits what
// a request can hand to the hash.
bool password_ok(const Json& v) {
    if (!v.is_string()) return false;
    auto n = v.get<std::string>().size();
    return n >= kPasswordMin && n <= kPasswordMax;
}

// Escapes both kinds of quotes as well as the brackets and the ampersand, so the result fits in
// element text and in quoted attribute values. The input is walked once, so an ampersand that the
// escaping itself adds is not escaped again.
std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Browser sign-in codes go back only to the program's loopback listener or to
// the configured site.
bool redirect_allowed(const App& app, const std::string& url) {
    // After the host only a port, a slash or the end may follow, so a longer host name that merely
    // begins with localhost does not match. Any port passes, since a program listens on whichever
    // one it was given.
    static const std::regex loopback(R"(^http://(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?(/[^\s#]*)?$)");
    if (std::regex_match(url, loopback)) return true;
    const std::string& site = app.config.site_url;
    // The prefix alone would also accept a longer host name that starts with the site's text. So
    // the next character must be a slash or a question mark, or there must be none: for a site S,
    // S itself, S/page and S?x=1 pass, but S.other does not. An empty site setting allows loopback
    // only.
    return !site.empty() && url.starts_with(site) && (url.size() == site.size() || url[site.size()] == '/' ||
                                                       url[site.size()] == '?');
}

// Expects the method in lower case already, which authorize sees to. The length rule is that of
// PKCE: an S256 challenge is 32 digest bytes in unpadded base64url, which makes 43 characters, the
// lower limit.
bool challenge_ok(const std::string& challenge, const std::string& method) {
    static const std::regex rule("^[A-Za-z0-9._~-]{43,128}$");
    return (method == "s256" || method == "plain") && std::regex_match(challenge, rule);
}

// Shows the form for a first visit and again after a failed try, with the status telling them
// apart. The e-mail and password typed before are not put back into the page.
void authorize_page(http::Response& res, int status, const http::Params& p, const std::string& error) {
    auto get = [&](const char* k) {
        auto it = p.find(k);
        return it == p.end() ? std::string() : it->second;
    };
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillora sign-in</title></head><body>"
                       "<h1>Sign in to Quillora</h1>";
    if (!error.empty()) html += "<p role=\"alert\">" + html_escape(error) + "</p>";
    html += "<form method=\"post\" action=\"/auth/v1/authorize\">"
            "<label>E-mail <input name=\"email\" type=\"email\" autocomplete=\"username\" required></label>"
            "<label>Password <input name=\"password\" type=\"password\" autocomplete=\"current-password\" required></label>";
    // The form carries the sign-in request through the browser as hidden fields, because the
    // server keeps nothing between showing the page and the post. They come back as user input, so
    // authorize checks them again on each request.
    for (const char* k : {"provider", "redirect_to", "code_challenge", "code_challenge_method"}) {
        html += std::string("<input type=\"hidden\" name=\"") + k + "\" value=\"" + html_escape(get(k)) + "\">";
    }
    html += "<button type=\"submit\">Sign in</button></form></body></html>";
    res.status = status;
    // Nothing but the document itself may load, so a script, style or image added to this page
    // would be blocked. X-Frame-Options keeps other sites from showing the password form inside a
    // frame of theirs.
    res.set_header("Content-Security-Policy", "default-src 'none'; form-action 'self'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(html, "text/html; charset=utf-8");
}

// Joins with an ampersand when the address already has a query, so its own parameters survive.
// Only the value is encoded; the key has to be plain text already.
std::string with_query(const std::string& url, const std::string& key, const std::string& value) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + key + "=" + http::encode_query_param(value);
}

// The account row of an address, read without holding a connection during the slow hash check.
std::expected<std::optional<Result>, DbError> find_account(App& app, const std::optional<std::string>& email) {
    // An unusable address gives the same empty result as an unknown one, without a query, so
    // callers treat both alike. An account comes back as one row: the id, the password hash (empty
    // when there is none) and "t" or "f" for a confirmed address.
    if (!email) return std::optional<Result>();
    auto tx = Transaction::begin(app.pool);
    if (!tx) return std::unexpected(tx.error());
    auto u = tx->exec("select id, coalesce(encrypted_password, ''), email_confirmed_at is not null from auth.users where email = $1",
                      {*email});
    if (!u) return std::unexpected(u.error());
    if (u->rows() != 1) return std::optional<Result>();
    return std::optional<Result>(*u);
}

// A password guessed by `who` for `email`, checked and counted: a look
// first (a guesser that must wait is answered at once), then a turn in the
// hashing line the account and address call for (returning users first,
// then other checks of existing accounts, then the stand-ins for addresses
// without one, which cost a hash all the same so that the answer time does
// not tell them apart), and in the turn the guess is taken and checked.
struct PasswordCheck {
    // Right means only that the password fits the account; whether the address is confirmed is
    // left to the caller. Wait comes with wait_seconds, while Busy means that no place in the
    // hashing line was free and has no time with it.
    enum class Outcome { Right, Wrong, Wait, Busy } outcome;
    std::int64_t wait_seconds = 0;
    std::optional<Result> account = std::nullopt;  // with Right: id, hash, whether confirmed
};

std::expected<PasswordCheck, DbError> check_guessed_password(App& app, const Guesser& who,
                                                             const std::optional<std::string>& email,
                                                             const std::string& password) {
    using Outcome = PasswordCheck::Outcome;
    // This look takes no guess; it turns away a guesser who must wait before any account is read
    // or a place in the hashing line is used. It also tells whether the address is a known one for
    // this account, which chooses the line below.
    auto outlook = look_before_guess(app, who);
    if (!outlook) return std::unexpected(outlook.error());
    if (outlook->wait_seconds > 0) return PasswordCheck{Outcome::Wait, outlook->wait_seconds};
    auto u = find_account(app, email);
    if (!u) return std::unexpected(u.error());
    bool found = u->has_value();
    // The account's existence is tested first: without one the check goes to Other even if the
    // outlook says known. An existing account goes to Known from an address it signs in from, and
    // to Unknown from elsewhere.
    auto turn = app.hashing.enter(who.address, !found ? HashLine::Other : outlook->known ? HashLine::Known : HashLine::Unknown);
    if (!turn) return PasswordCheck{Outcome::Busy};
    // Time may have passed in the line, and other guesses may have been counted meanwhile, so the
    // wait is looked at again. Taking the guess only now also means that a request turned away as
    // busy does not cost one.
    auto guess = Guess::begin(app, who);
    if (!guess) return std::unexpected(guess.error());
    if (guess->wait_seconds() > 0) return PasswordCheck{Outcome::Wait, guess->wait_seconds()};
    // The order matters: check_password has to run before found is looked at. Were found first,
    // the short circuit would skip the hash for unknown addresses and the answer time would give
    // them away.
    bool right = check_password(found ? (*u)->get(0, 1) : dummy_hash(), password) && found;
    // Gives the place in the line free as soon as the hash is done, so the next one waiting does
    // not also sit through the settling of this guess.
    turn.reset();
    guess->settle(right ? Guess::Outcome::Right : Guess::Outcome::Wrong);
    if (!right) return PasswordCheck{Outcome::Wrong};
    return PasswordCheck{Outcome::Right, 0, std::move(*u)};
}

void authorize(App& app, const http::Request& req, http::Response& res) {
    http::Params p = req.params;
    if (req.method == "POST") {
        http::parse_query_text(req.body, p);
    }
    auto get = [&](const char* k) {
        auto it = p.find(k);
        return it == p.end() ? std::string() : it->second;
    };
    std::string redirect = get("redirect_to");
    std::string challenge = get("code_challenge");
    std::string method = lower_ascii(get("code_challenge_method"));
    // Comes before the form and before the password, so no later step sees an unchecked redirect.
    // The refusal is plain text on this server rather than a redirect with an error, since the
    // address to go to is the very thing that failed.
    if (!redirect_allowed(app, redirect) || !challenge_ok(challenge, method)) {
        res.status = 400;
        res.set_content("This sign-in request is not valid.", "text/plain; charset=utf-8");
        return;
    }
    if (req.method == "GET") {
        authorize_page(res, 200, p, "");
        return;
    }
    // A malformed address is not refused here: it goes on as an empty one, costs a hash and ends
    // as a wrong password, like an address without an account.
    auto email = normalize_email(Json(get("email")));
    std::string password = get("password");
    Guesser who{email.value_or(""), client_address(req)};
    auto checked = check_guessed_password(app, who, email, password);
    if (!checked) return reply_db_error(res, checked.error());
    switch (checked->outcome) {
    case PasswordCheck::Outcome::Wait:
        authorize_page(res, 429, p, "Too many attempts. Try again in " + std::to_string(checked->wait_seconds) + " seconds.");
        res.set_header("Retry-After", std::to_string(checked->wait_seconds));
        return;
    case PasswordCheck::Outcome::Busy:
        authorize_page(res, 429, p, "The server is busy. Try again in a moment.");
        res.set_header("Retry-After", "1");
        return;
    case PasswordCheck::Outcome::Wrong:
        return authorize_page(res, 401, p, "Wrong e-mail or password.");
    case PasswordCheck::Outcome::Right:
        break;
    }
    const Result& u = *checked->account;
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    // Notes the address of the browser in which the password was typed. The exchange in pkce_grant
    // comes as a request of its own and notes its address through issue_session.
    if (auto r = note_sign_in(app, *tx, u.get(0, 0), who.address); !r) return reply_db_error(res, r.error());
    std::string code = random_hex(32);
    // The row ties the code to the challenge, so pkce_grant can ask for the verifier behind it,
    // and holds only the code's digest. It expires 300 * 1000 = 300,000 ms from now by the app's
    // clock.
    auto r = tx->exec("insert into auth.oauth_codes(code_hash, user_id, code_challenge, code_challenge_method, redirect_to, expires_at) "
                      "values ($1, $2::uuid, $3, $4, $5, $6::timestamptz)",
                      {sha256_hex(code), u.get(0, 0), challenge, method, redirect,
                       iso_time(app.clock.now_ms() + kOAuthCodeSeconds * 1000LL)});
    if (!r) return reply_db_error(res, r.error());
    // Must come before the redirect: the program may exchange the code at once, and on another
    // connection it would not find an uncommitted row.
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    res.set_redirect(with_query(redirect, "code", code), 302);
}

void signup(App& app, const http::Request& req, const Json& body, http::Response& res) {
    auto email = normalize_email(body.value("email", Json()));
    if (!email) return fail(res, 400, "validation_failed", "Unable to validate email address: invalid format");
    if (!password_ok(body.value("password", Json()))) {
        return fail(res, 422, "weak_password", "Password should be at least 8 characters.");
    }
    Json meta = body.value("data", Json::object());
    // Measured as compact JSON text, in bytes, so spaces in the request do not count. Missing data
    // becomes an empty object and passes.
    if (!meta.is_object() || meta.dump().size() > kMetadataMax) {
        return fail(res, 400, "validation_failed", "User data must be a small object.");
    }
    bool confirm = app.config.email_confirmation;
    // Asked before the hash and the guess, so a server that cannot send the code refuses without
    // spending either.
    if (confirm && !mail_possible(app, res)) return;
    Guesser who{*email, client_address(req)};
    // Sign-up is limited like guessing, because its answer tells whether an address is taken. This
    // first look spares a caller who must wait the place in the hashing line; the guess itself is
    // taken once the turn has come.
    auto outlook = look_before_guess(app, who);
    if (!outlook) return reply_db_error(res, outlook.error());
    if (outlook->wait_seconds > 0) return reply_too_many(res, Area::Auth, outlook->wait_seconds);
    std::optional<Guess> guess;
    std::expected<std::string, std::string> hash;
    {
        // The turn lives only inside this block, so the place in the line is free again before the
        // transaction below begins. The guess and the hash outlive it because they are declared
        // outside.
        auto turn = app.hashing.enter(who.address, HashLine::Other);
        if (!turn) return hashing_busy(res);
        guess = take_guess(app, who, res);
        if (!guess) return;
        hash = hash_password(body["password"].get<std::string>());
    }
    if (!hash) return fail(res, 500, "unexpected_failure", hash.error());
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    // The insert itself decides whether the address is free. A separate query first would let two
    // sign-ups for one address both find it free; here the second gets no row back, and the
    // transaction stays usable. With confirmation on, email_confirmed_at starts as null, otherwise
    // the account counts as confirmed from now.
    auto r = tx->exec("insert into auth.users(email, encrypted_password, raw_user_meta_data, email_confirmed_at) "
                      "values ($1, $2, $3::jsonb, case when $4 then null else $5::timestamptz end) "
                      "on conflict (email) do nothing returning id",
                      {*email, *hash, meta.dump(), confirm ? "true" : "false", iso_time(app.clock.now_ms())});
    if (!r) return reply_db_error(res, r.error());
    if (r->rows() == 0) {
        // Trying addresses until one is taken finds out who has an account.
        guess->settle(Guess::Outcome::Wrong);
        return fail(res, 422, "user_already_exists", "User already registered");
    }
    std::string id = r->get(0, 0);
    if (confirm) {
        auto code = new_code(app, *tx, id, "signup", std::nullopt);
        if (!code) return reply_db_error(res, code.error());
        // When the mail fails the function returns without a commit, so no account is left behind
        // and the same address can sign up again.
        if (!send_mail(app, *tx, req, res, *email, MailKind::Signup, *code, "")) return;
        auto user = user_json(*tx, id);
        if (!user) return reply_db_error(res, user.error());
        if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
        // No tokens yet: the client gets only the user and must bring the mailed code to verify,
        // which opens the first session.
        return reply_json(res, 200, *user);
    }
    auto session = issue_session(app, *tx, id, who.address, "");
    if (!session) return reply_db_error(res, session.error());
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    reply_json(res, 200, *session);
}

void password_grant(App& app, const http::Request& req, const Json& body, http::Response& res) {
    auto email = normalize_email(body.value("email", Json()));
    Json pw = body.value("password", Json());
    Guesser who{email.value_or(""), client_address(req)};
    // A password that is not a string is checked as an empty one, so it takes the same path and is
    // counted like any other wrong guess.
    auto checked = check_guessed_password(app, who, email, pw.is_string() ? pw.get<std::string>() : "");
    if (!checked) return reply_db_error(res, checked.error());
    switch (checked->outcome) {
    case PasswordCheck::Outcome::Wait:
        return reply_too_many(res, Area::Auth, checked->wait_seconds);
    case PasswordCheck::Outcome::Busy:
        return hashing_busy(res);
    case PasswordCheck::Outcome::Wrong:
        return fail(res, 400, "invalid_credentials", "Invalid login credentials");
    case PasswordCheck::Outcome::Right:
        break;
    }
    const Result& u = *checked->account;
    // Asked only after the password proved right, so the unconfirmed state is told just to someone
    // who knows the password. By then the guess has been settled as right.
    if (u.get(0, 2) != "t") return fail(res, 400, "email_not_confirmed", "Email not confirmed");
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    auto session = issue_session(app, *tx, u.get(0, 0), who.address, "");
    if (!session) return reply_db_error(res, session.error());
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    reply_json(res, 200, *session);
}

// How long after an exchange its spent token may be exchanged again for the
// same answer: the client's own retry of an exchange whose answer was lost.
// It waits at most 8 s for an answer and then asks once more at once, so
// the retry arrives within the 8 s and the moment it takes to reach the
// server again; a spent token that comes back later is taken for a copy
// in other hands, which is thereby good for seconds at most.
constexpr std::int64_t kRefreshReuseMs = 10'000;

// The token an exchange of `parent` answers: derived from it with the
// server's secret, so a repeated exchange answers the very same token
// without the server keeping any token in the clear.
std::string child_refresh_token(const App& app, const std::string& parent) {
    // The result depends on the parent and the secret alone, which is what lets repeat_refresh
    // find the child again. The prefix keeps this use of the secret apart from others. Changing
    // the prefix, the secret or the encoding means that retries under way no longer match their
    // child and are taken for reuse.
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    std::string input = "refresh-child:" + parent;
    crypto_auth_hmacsha256_state st;
    // The init, update and final form is used because it takes a key of any length, while the
    // one-call function wants exactly 32 bytes.
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(app.config.jwt_secret.data()),
                                app.config.jwt_secret.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    crypto_auth_hmacsha256_final(&st, mac);
    // Two digits for each of the 32 bytes and one place for the closing zero, 65 in all, so the
    // token is 64 hex digits long.
    char hex[sizeof mac * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    return hex;
}

// A spent token presented again within the reuse window while the token it
// was exchanged for has never been used: the client never got that answer,
// so the same answer is given again (same session, same next token).
// Answers whether it was given.
std::expected<std::optional<Json>, DbError> repeat_refresh(App& app, Transaction& tx, const std::string& parent,
                                                           const std::string& session, const std::string& user,
                                                           const std::string& address) {
    std::string child = child_refresh_token(app, parent);
    // Asks two things of the pair: is the child still unused, and was the parent spent within the
    // last 10 s. A parent spent at 12:00:00 is answered again at 12:00:09 but not at 12:00:11. The
    // parent's time is not touched by a repeat, so repeats do not stretch the window.
    auto r = tx.exec("select c.used_at is null, p.used_at >= $3::timestamptz - make_interval(secs => $4::double precision) "
                     "from auth.refresh_tokens c join auth.refresh_tokens p on p.token_hash = c.parent_hash "
                     "where c.token_hash = $1 and c.parent_hash = $2",
                     {sha256_hex(child), sha256_hex(parent), iso_time(app.clock.now_ms()),
                      std::to_string(kRefreshReuseMs / 1000.0)});
    if (!r) return std::unexpected(r.error());
    // A missing child row, a used child or a window that has passed all give the same empty
    // result, on which refresh_grant ends the session.
    if (r->rows() != 1 || r->get(0, 0) != "t" || r->get(0, 1) != "t") return std::optional<Json>();
    // The child's row exists, so its insert does nothing and the client gets the same refresh
    // token. The access token is signed afresh with current times, and the sign-in is noted again.
    auto s = issue_session(app, tx, user, address, session, child, sha256_hex(parent));
    if (!s) return std::unexpected(s.error());
    return std::optional<Json>(*s);
}

void refresh_grant(App& app, const http::Request& req, const Json& body, http::Response& res) {
    Json token = body.value("refresh_token", Json());
    if (!token.is_string() || token.get<std::string>().empty() || token.get<std::string>().size() > 256) {
        return fail(res, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    }
    std::string parent = token.get<std::string>();
    std::string digest = sha256_hex(parent);
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    // The row lock puts exchanges of one token in a queue: a client's retry that overtakes its
    // first request waits here until that one ends, then finds the token spent and goes to
    // repeat_refresh instead of making a second child.
    auto r = tx->exec("select t.session_id, t.user_id, t.used_at is not null, s.revoked_at is not null "
                      "from auth.refresh_tokens t join auth.sessions s on s.id = t.session_id "
                      "where t.token_hash = $1 for update of t",
                      {digest});
    if (!r) return reply_db_error(res, r.error());
    if (r->rows() == 0) return fail(res, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    std::string session = r->get(0, 0), user = r->get(0, 1);
    // Comes before the reuse test, so a token of a session that has ended gets no repeated answer,
    // however recently it was spent.
    if (r->get(0, 3) == "t") return fail(res, 400, "session_not_found", "Invalid Refresh Token: Session Expired");
    if (r->get(0, 2) == "t") {
        auto again = repeat_refresh(app, *tx, parent, session, user, client_address(req));
        if (!again) return reply_db_error(res, again.error());
        if (*again) {
            if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
            return reply_json(res, 200, **again);
        }
        // A second use of a rotated token means it leaked: end the whole session.
        (void)tx->exec("update auth.sessions set revoked_at = now() where id = $1::uuid", {session});
        (void)tx->commit();
        return fail(res, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    // Uses the app's clock, not now(), because repeat_refresh measures the reuse window against
    // this time with that clock.
    if (auto u = tx->exec("update auth.refresh_tokens set used_at = $2::timestamptz where token_hash = $1",
                          {digest, iso_time(app.clock.now_ms())});
        !u) {
        return reply_db_error(res, u.error());
    }
    // Spending the parent and storing its child commit together. If anything fails before that,
    // the parent is still unspent and the client can simply try again.
    auto s = issue_session(app, *tx, user, client_address(req), session, child_refresh_token(app, parent), digest);
    if (!s) return reply_db_error(res, s.error());
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    reply_json(res, 200, *s);
}

void pkce_grant(App& app, const http::Request& req, const Json& body, http::Response& res) {
    Json code = body.value("auth_code", Json());
    Json verifier = body.value("code_verifier", Json());
    static const std::regex verifier_rule("^[A-Za-z0-9._~-]{43,128}$");
    if (!code.is_string() || !verifier.is_string() || code.get<std::string>().size() > 256 ||
        !std::regex_match(verifier.get<std::string>(), verifier_rule)) {
        return fail(res, 400, "validation_failed", "auth_code and code_verifier are required");
    }
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    // Finding and spending the code is one statement, so of two exchanges at once only one gets
    // the row. Unknown, spent and expired codes all yield no row and share one answer.
    auto r = tx->exec("update auth.oauth_codes set used_at = now() where code_hash = $1 and used_at is null "
                      "and expires_at > $2::timestamptz returning user_id, code_challenge, code_challenge_method",
                      {sha256_hex(code.get<std::string>()), iso_time(app.clock.now_ms())});
    if (!r) return reply_db_error(res, r.error());
    if (r->rows() == 0) {
        (void)tx->commit();
        return fail(res, 400, "flow_state_not_found", "invalid flow state, no valid flow state found");
    }
    std::string v = verifier.get<std::string>();
    // For s256 the verifier is hashed and compared with the stored challenge; for plain the two
    // must be equal as they stand. Only the program that began the sign-in knows the verifier, so
    // a code picked up on its way back is not enough.
    std::string expected = r->get(0, 2) == "s256" ? pkce_s256(v) : v;
    if (equal_secret(expected, r->get(0, 1))) {
        auto s = issue_session(app, *tx, r->get(0, 0), client_address(req), "");
        // Returning here leaves the transaction uncommitted, so a database error does not spend
        // the code, unlike a wrong verifier below.
        if (!s) return reply_db_error(res, s.error());
        if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
        return reply_json(res, 200, *s);
    }
    // The code is spent either way: a wrong verifier does not get a second try.
    (void)tx->commit();
    fail(res, 400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
}

void recover(App& app, const http::Request& req, const Json& body, http::Response& res) {
    auto email = normalize_email(body.value("email", Json()));
    if (!email) return fail(res, 400, "validation_failed", "Unable to validate email address: invalid format");
    if (!mail_possible(app, res)) return;
    // Reset codes have a limit of their own, per address asked for: however
    // many wrong passwords others try, the owner can still get a code.
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    // Counted for the address asked for, before looking whether it has an account, so the limit
    // answers the same way for both and reveals nothing.
    auto turn = take_reset_code(app, *tx, *email);
    if (!turn) return reply_db_error(res, turn.error());
    if (std::int64_t wait = turn->wait_seconds; wait > 0) {
        res.set_header("Retry-After", std::to_string(wait));
        if (turn->too_soon) return fail(res, 429, "over_email_send_rate_limit", kMailIntervalMessage);
        // Rounds up, so nobody is sent back too early: 60 seconds give 1 minute, 61 give 2.
        std::int64_t minutes = (wait + 59) / 60;
        return fail(res, 429, "over_email_send_rate_limit",
                    "For security purposes, only " + std::to_string(app.guess_rules.reset_codes_per_hour) +
                        " codes are sent to one address per hour. Try again in " + std::to_string(minutes) +
                        (minutes == 1 ? " minute." : " minutes."));
    }
    auto u = tx->exec("select id from auth.users where email = $1", {*email});
    if (!u) return reply_db_error(res, u.error());
    if (u->rows() == 1) {
        auto code = new_code(app, *tx, u->get(0, 0), "recovery", std::nullopt);
        if (!code) return reply_db_error(res, code.error());
        // Without a commit neither the new code nor the count of this request is kept, so a relay
        // that fails does not use up the owner's codes for the hour.
        if (!send_mail(app, *tx, req, res, *email, MailKind::Recovery, *code, "")) return;
    }
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    // Same answer for unknown addresses: the reset form does not reveal who has an account.
    reply_json(res, 200, Json::object());
}

// Spends a mailed code and applies what it confirms; answers the user, or
// nothing when the code is wrong, spent, expired or out of attempts.
std::expected<std::optional<std::string>, DbError> confirm_code(App& app, Transaction& tx, const std::string& email,
                                                                const std::string& type, const std::string& code) {
    // An e-mail change is confirmed with the code sent to the new address.
    std::string lookup = type == "email_change"
        ? "select c.id, c.code_hash, c.user_id, c.new_email from auth.one_time_codes c join auth.users u on u.id = c.user_id "
          "where c.new_email = $1 and c.kind = $2 and c.used_at is null and c.expires_at > $3::timestamptz "
          "and c.attempts < $4::int order by c.id desc limit 1 for update of c"
        : "select c.id, c.code_hash, c.user_id, c.new_email from auth.one_time_codes c join auth.users u on u.id = c.user_id "
          "where u.email = $1 and c.kind = $2 and c.used_at is null and c.expires_at > $3::timestamptz "
          "and c.attempts < $4::int order by c.id desc limit 1 for update of c";
    // Only the newest live code counts. The row lock makes parallel tries wait for one another, so
    // each is counted: with attempts at 4 one more try is compared, and if it is wrong the count
    // is 5 and the row is no longer found.
    auto r = tx.exec(lookup, {email, type, iso_time(app.clock.now_ms()), std::to_string(kCodeAttempts)});
    if (!r) return std::unexpected(r.error());
    if (r->rows() == 0) return std::optional<std::string>();
    std::string id = r->get(0, 0), user = r->get(0, 2);
    // Both sides are digests, so a code of any length or content can be compared. The caller must
    // commit after a wrong code too, or the attempt counted here would be lost and the limit of
    // five would not hold.
    if (!equal_secret(code_digest(app, code), r->get(0, 1))) {
        if (auto a = tx.exec("update auth.one_time_codes set attempts = attempts + 1 where id = $1::bigint", {id}); !a) {
            return std::unexpected(a.error());
        }
        return std::optional<std::string>();
    }
    if (auto u = tx.exec("update auth.one_time_codes set used_at = now() where id = $1::bigint", {id}); !u) {
        return std::unexpected(u.error());
    }
    std::string now = iso_time(app.clock.now_ms());
    std::expected<Result, DbError> u = std::unexpected(DbError{});
    if (type == "email_change") {
        // SQL reads the old row for every right-hand side, so email gets the pending address
        // although new_email is cleared in the same statement. Should another account have taken
        // the address since the request, the unique address makes this fail, and the error goes to
        // the caller.
        u = tx.exec("update auth.users set email = new_email, new_email = null, updated_at = now(), "
                    "email_confirmed_at = $2::timestamptz where id = $1::uuid and new_email = $3",
                    {user, now, r->get(0, 3)});
    } else {
        // Any code that reached the mailbox proves the address, so a recovery code confirms it as
        // well. An earlier confirmation keeps its date.
        u = tx.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, $2::timestamptz) where id = $1::uuid",
                    {user, now});
    }
    if (!u) return std::unexpected(u.error());
    return std::optional<std::string>(user);
}

bool known_code_type(std::string& type) {
    // Changes the caller's string, because codes are stored under "signup" and the lookup in
    // confirm_code uses the same variable afterwards. The word "email" is just another name for it
    // in requests.
    if (type == "email") type = "signup";
    return type == "recovery" || type == "signup" || type == "email_change";
}

// Codes of sign-up and e-mail change are guesses like passwords. Reset codes
// are bounded by their own count per hour and each code's attempts alone, so
// that no guessing by others stands between an owner and a reset.
bool code_is_a_guess(const std::string& type) { return type != "recovery"; }

void verify(App& app, const http::Request& req, const Json& body, http::Response& res) {
    auto email = normalize_email(body.value("email", Json()));
    Json token = body.value("token", Json());
    // A missing type or one that is no string becomes empty, which known_code_type refuses.
    std::string type = body.value("type", Json()).is_string() ? body["type"].get<std::string>() : "";
    if (!email || !token.is_string() || !known_code_type(type)) {
        return fail(res, 400, "validation_failed", "email, token and a known type are required");
    }
    std::string address = client_address(req);
    std::optional<Guess> guess;
    // Taken before the transaction begins, so someone who must wait is answered without the code
    // being looked at or its attempts touched. For recovery, guess stays empty and the settling
    // below is skipped.
    if (code_is_a_guess(type)) {
        guess = take_guess(app, Guesser{*email, address}, res);
        if (!guess) return;
    }
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    auto user = confirm_code(app, *tx, *email, type, token.get<std::string>());
    if (!user) return reply_db_error(res, user.error());
    if (!*user) {
        (void)tx->commit();
        if (guess) guess->settle(Guess::Outcome::Wrong);
        return fail(res, 400, "otp_expired", "Token has expired or is invalid");
    }
    if (guess) guess->settle(Guess::Outcome::Right);
    // A right code signs the user in. After a recovery code this is the session with which the
    // client can then set a new password through put_user. The code is spent in the same
    // transaction, so if the session cannot be made the code remains usable.
    auto s = issue_session(app, *tx, **user, address, "");
    if (!s) return reply_db_error(res, s.error());
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    reply_json(res, 200, *s);
}

void message_page(http::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_header("Content-Security-Policy", "default-src 'none'");
    res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillora</title></head><body><p>" +
                        html_escape(text) + "</p></body></html>",
                    "text/html; charset=utf-8");
}

// The link in a confirmation mail: confirms, then goes on to the page the
// program asked for when it may, else says so itself.
void verify_link(App& app, const http::Request& req, http::Response& res) {
    auto email = normalize_email(Json(req.get_param_value("email")));
    std::string type = req.get_param_value("type");
    std::string code = req.get_param_value("token");
    // Reached without a key, as a browser opens it from a mail, so everything comes from the
    // query. Replies to the reader's mistakes are small pages, not JSON.
    if (!email || code.empty() || !known_code_type(type)) return message_page(res, 400, "This link is not valid.");
    std::optional<Guess> guess;
    if (code_is_a_guess(type)) {
        auto begun = Guess::begin(app, Guesser{*email, client_address(req)});
        if (!begun) return reply_db_error(res, begun.error());
        // Does what take_guess does, but says the wait in a page a person can read; take_guess
        // would already have written a JSON answer.
        if (std::int64_t wait = begun->wait_seconds(); wait > 0) {
            message_page(res, 429, "Too many attempts. Try again in " + std::to_string(wait) + " seconds.");
            res.set_header("Retry-After", std::to_string(wait));
            return;
        }
        guess = std::move(*begun);
    }
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    auto user = confirm_code(app, *tx, *email, type, code);
    if (!user) return reply_db_error(res, user.error());
    (void)tx->commit();
    if (!*user) {
        if (guess) guess->settle(Guess::Outcome::Wrong);
        return message_page(res, 400, "This link has expired or was already used.");
    }
    if (guess) guess->settle(Guess::Outcome::Right);
    std::string redirect = req.get_param_value("redirect_to");
    // The target stands in the link and can be altered, so it must pass the same rule as a browser
    // sign-in; if it does not, the plain page is shown instead. Status 303 makes the browser fetch
    // it with GET. No session or token goes along: the program learns of the change by reading the
    // user.
    if (!redirect.empty() && redirect_allowed(app, redirect)) return res.set_redirect(redirect, 303);
    message_page(res, 200, "Your e-mail address is confirmed. You can return to Quillora.");
}

void get_user(App& app, const Caller& caller, http::Response& res) {
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    // Read from the database rather than from the token, so changes made since the token was
    // signed show. The token can also outlive its account, which is the null case below.
    auto u = user_json(*tx, caller.user_id);
    if (!u) return reply_db_error(res, u.error());
    if (u->is_null()) return fail(res, 401, "user_not_found", "User from sub claim in JWT does not exist");
    reply_json(res, 200, *u);
}

void put_user(App& app, const http::Request& req, const Caller& caller, const Json& body, http::Response& res) {
    if (!body.is_object()) return fail(res, 400, "validation_failed", "A JSON object is required");
    // The slow and the limited steps come first, before a connection is held.
    std::optional<std::string> hash;
    if (body.contains("password")) {
        if (!password_ok(body["password"])) return fail(res, 422, "weak_password", "Password should be at least 8 characters.");
        // The caller is signed in, so the hash goes into the line for known users. The turn ends
        // with this block, before the address is looked at or a transaction begins.
        auto turn = app.hashing.enter(client_address(req), HashLine::Known);
        if (!turn) return hashing_busy(res);
        auto made = hash_password(body["password"].get<std::string>());
        if (!made) return fail(res, 500, "unexpected_failure", made.error());
        hash = *made;
    }
    std::optional<std::string> email;
    if (body.contains("email")) {
        email = normalize_email(body["email"]);
        if (!email) return fail(res, 400, "validation_failed", "Unable to validate email address: invalid format");
        if (!mail_possible(app, res)) return;
        // Whether an address is taken tells whether it has an account: asking
        // for a taken one is a guess, and a guesser that must wait is answered
        // so whatever the address.
        Guesser who{*email, client_address(req)};
        auto outlook = look_before_guess(app, who);
        if (!outlook) return reply_db_error(res, outlook.error());
        if (outlook->wait_seconds > 0) return reply_too_many(res, Area::Auth, outlook->wait_seconds);
        auto holder = find_account(app, email);
        if (!holder) return reply_db_error(res, holder.error());
        // The caller's own address is not a guess and falls through to the same_email answer
        // below. An address held by someone else always counts as a wrong guess, so asking for
        // many of them leads to a wait.
        if (*holder && (**holder).get(0, 0) != caller.user_id) {
            auto guess = take_guess(app, who, res);
            if (!guess) return;
            guess->settle(Guess::Outcome::Wrong);
            return fail(res, 422, "email_exists", "A user with this email address has already been registered");
        }
    }
    // Password, data and e-mail change share this one transaction: a refusal further down, such as
    // too much data or a mail too soon, returns without a commit and also drops a password change
    // made before it.
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    auto current = user_json(*tx, caller.user_id);
    if (!current) return reply_db_error(res, current.error());
    if (current->is_null()) return fail(res, 401, "user_not_found", "User from sub claim in JWT does not exist");
    if (hash) {
        if (auto r = tx->exec("update auth.users set encrypted_password = $2, updated_at = now() where id = $1::uuid",
                              {caller.user_id, *hash});
            !r) {
            return reply_db_error(res, r.error());
        }
        // Whoever else held a session, perhaps with the old password, holds it no longer; this one goes on.
        if (auto r = tx->exec("update auth.sessions set revoked_at = now() where user_id = $1::uuid "
                              "and id is distinct from $2::uuid and revoked_at is null",
                              {caller.user_id, caller.session_id});
            !r) {
            return reply_db_error(res, r.error());
        }
    }
    if (body.contains("data")) {
        const Json& data = body["data"];
        if (!data.is_object() || data.dump().size() > kMetadataMax) {
            return fail(res, 400, "validation_failed", "User data must be a small object.");
        }
        // The operator merges the top level only: stored a=1, b=2 with b=3 sent becomes a=1, b=3.
        // A nested object is replaced whole, and a key sent as null is kept with the value null.
        // The size limit applies to what is sent, not to the merged result.
        if (auto r = tx->exec("update auth.users set raw_user_meta_data = raw_user_meta_data || $2::jsonb, "
                              "updated_at = now() where id = $1::uuid",
                              {caller.user_id, data.dump()});
            !r) {
            return reply_db_error(res, r.error());
        }
    }
    if (email) {
        if (*email == (*current)["email"]) return fail(res, 422, "same_email", "The new email address is the current one.");
        auto throttled = mail_throttled(app, *tx, caller.user_id);
        if (!throttled) return reply_db_error(res, throttled.error());
        if (*throttled) {
            return fail(res, 429, "over_email_send_rate_limit", kMailIntervalMessage);
        }
        // The address is only pending here; email itself stays and keeps working for sign-in until
        // confirm_code moves the new one over.
        if (auto r = tx->exec("update auth.users set new_email = $2, updated_at = now() where id = $1::uuid",
                              {caller.user_id, *email});
            !r) {
            return reply_db_error(res, r.error());
        }
        auto code = new_code(app, *tx, caller.user_id, "email_change", *email);
        if (!code) return reply_db_error(res, code.error());
        // From the configured address only: a request's Host header is the sender's to choose.
        std::string link = app.public_url + "/auth/v1/verify?type=email_change&token=" + *code +
                           "&email=" + http::encode_query_param(*email);
        // Put into the link as it came, only encoded. Whether it may be followed is decided in
        // verify_link when the link is opened.
        if (req.has_param("redirect_to")) {
            link += "&redirect_to=" + http::encode_query_param(req.get_param_value("redirect_to"));
        }
        if (!send_mail(app, *tx, req, res, *email, MailKind::EmailChange, *code, link)) return;
    }
    auto u = user_json(*tx, caller.user_id);
    if (!u) return reply_db_error(res, u.error());
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    reply_json(res, 200, *u);
}

void logout(App& app, const http::Request& req, const Caller& caller, http::Response& res) {
    std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    std::expected<Result, DbError> r = std::unexpected(DbError{});
    if (scope == "local") {
        // A token without a session id is passed as null, which equals no row, so nothing is
        // ended; an empty string could not be cast to uuid and would be an error.
        r = tx->exec("update auth.sessions set revoked_at = now() where id = $1::uuid and user_id = $2::uuid",
                     {caller.session_id.empty() ? std::optional<std::string>() : caller.session_id, caller.user_id});
    } else if (scope == "others") {
        // "is distinct from" treats null as a value: without a session id every session of the
        // user differs from it and is ended. A plain "<>" would give null there and end none.
        r = tx->exec("update auth.sessions set revoked_at = now() where user_id = $2::uuid and id is distinct from $1::uuid",
                     {caller.session_id.empty() ? std::optional<std::string>() : caller.session_id, caller.user_id});
    } else if (scope == "global") {
        r = tx->exec("update auth.sessions set revoked_at = now() where user_id = $1::uuid", {caller.user_id});
    } else {
        return fail(res, 400, "validation_failed", "scope must be local, others or global");
    }
    if (!r) return reply_db_error(res, r.error());
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    res.status = 204;
}

}  // namespace


// Routes a path, taken relative to the auth area, to its handler. Health, the sign-in page and the
// mailed link come first because they are opened without an apikey header; every route after them
// needs a key that authenticate accepts and a body that can be read. The handlers write the answer
// themselves, so each branch returns right after its call.
void handle_auth(App& app, const http::Request& req, http::Response& res, const std::string& path) {
    if (path == "health") {
        if (req.method != "GET" && req.method != "HEAD") return fail(res, 405, "method_not_allowed", "Use GET");
        // Healthy means able to answer: a server whose database is gone is not.
        if (!database_answers(app)) return fail(res, 503, "database_unreachable", "The database does not answer.");
        return reply_json(res, 200, {{"name", "quillora-auth"}, {"description", "Quillora authentication"}});
    }
    if (path == "authorize") {
        if (req.method != "GET" && req.method != "POST") return fail(res, 405, "method_not_allowed", "Use GET");
        return authorize(app, req, res);
    }
    if (path == "verify" && req.method == "GET") return verify_link(app, req, res);
    auto caller = authenticate(app, req);
    // The status is worked out first: a session that could not be looked up gives 503 with
    // Retry-After, so a busy database does not make the client believe its token is bad.
    if (!caller) return fail(res, auth_failure_status(res, caller.error()), "bad_jwt", caller.error());
    // 64 * 1024 = 65,536 bytes, far below the general JSON limit, which is ample for the largest
    // user data of 16 KiB together with the other fields.
    auto body = read_body(req, 64 * 1024);
    if (!body) {
        if (body.error() == "too_large") return fail(res, 413, "request_too_large", "Request body is too large");
        return fail(res, 400, "bad_json", "Could not parse request body as JSON: " + body.error());
    }
    bool post = req.method == "POST";
    // The handlers called by POST use body.value, which throws on anything but an object, so this
    // check must stand before them. Logout does not read the body and may come without one;
    // put_user makes the same test itself.
    if (post && path != "logout" && !body->is_object()) {
        return fail(res, 400, "bad_json", "A JSON object is required");
    }
    if (path == "signup" && post) return signup(app, req, *body, res);
    if (path == "token" && post) {
        std::string grant = req.get_param_value("grant_type");
        if (grant == "password") return password_grant(app, req, *body, res);
        if (grant == "refresh_token") return refresh_grant(app, req, *body, res);
        if (grant == "pkce") return pkce_grant(app, req, *body, res);
        return fail(res, 400, "unsupported_grant_type", "unsupported_grant_type");
    }
    if (path == "recover" && post) return recover(app, req, *body, res);
    if (path == "verify" && post) return verify(app, req, *body, res);
    if (path == "user" || path == "logout") {
        // The anonymous key passes authenticate with an empty user id. That is enough for signing
        // up or in, but these two paths act on an account.
        if (caller->user_id.empty()) return fail(res, 401, "no_authorization", "This endpoint requires a signed-in user");
        if (path == "user" && req.method == "GET") return get_user(app, *caller, res);
        if (path == "user" && req.method == "PUT") return put_user(app, req, *caller, *body, res);
        if (path == "logout" && post) return logout(app, req, *caller, res);
        return fail(res, 405, "method_not_allowed", "Method not allowed");
    }
    // Also the end for known paths with another method, such as a GET on signup or token: those
    // are matched together with their method, and only user and logout answer 405 here.
    fail(res, 404, "not_found", "Not found");
}

}  // namespace quillora::backend
