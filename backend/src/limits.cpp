#include "limits.hpp"

#include <algorithm>

#include <arpa/inet.h>
#include <sodium.h>

#include "app.hpp"

namespace quillora::backend {
namespace {

std::string account_key(const Guesser& who) { return who.email.empty() ? std::string() : "account:" + who.email; }
std::string address_key(const Guesser& who) { return "address:" + who.address; }

std::expected<void, DbError> note_failure(Transaction& tx, const std::string& key, const GuessRule& rule,
                                          std::int64_t now_ms) {
    std::string now = iso_time(now_ms);
    if (auto r = tx.exec("insert into auth.guess_limits(key, window_started_at, last_failure_at) values ($1, $2::timestamptz, "
                         "$2::timestamptz) on conflict (key) do nothing",
                         {key, now});
        !r) {
        return std::unexpected(r.error());
    }
    auto row = tx.exec("select failures, strikes, extract(epoch from $2::timestamptz - window_started_at)::float8, "
                       "extract(epoch from $2::timestamptz - last_failure_at)::float8 "
                       "from auth.guess_limits where key = $1 for update",
                       {key, now});
    if (!row) return std::unexpected(row.error());
    int failures = std::stoi(row->get(0, 0));
    int strikes = std::stoi(row->get(0, 1));
    double window_age = std::stod(row->get(0, 2));
    double quiet = std::stod(row->get(0, 3));
    bool new_window = window_age > rule.window_seconds;
    if (quiet > 24 * 3600) strikes = 0;
    failures = (new_window ? 0 : failures) + 1;
    std::optional<std::string> blocked_until;
    if (failures >= rule.failures) {
        std::int64_t wait = rule.first_wait_seconds;
        for (int i = 0; i < strikes && wait < rule.longest_wait_seconds; ++i) wait *= 2;
        wait = std::min<std::int64_t>(wait, rule.longest_wait_seconds);
        blocked_until = iso_time(now_ms + wait * 1000);
        ++strikes;
        failures = 0;
        new_window = true;
    }
    auto u = tx.exec("update auth.guess_limits set failures = $2::int, strikes = $3::int, last_failure_at = $4::timestamptz, "
                     "window_started_at = case when $5 then $4::timestamptz else window_started_at end, "
                     "blocked_until = coalesce($6::timestamptz, blocked_until) where key = $1",
                     {key, std::to_string(failures), std::to_string(strikes), now, new_window ? "true" : "false",
                      blocked_until});
    if (!u) return std::unexpected(u.error());
    return {};
}

}  // namespace

std::string client_address(const http::Request& req) {
    const std::string& a = req.remote_addr;
    if (a.starts_with("::ffff:") && a.find('.') != std::string::npos) return a.substr(7);
    in6_addr v6{};
    if (a.find(':') != std::string::npos && ::inet_pton(AF_INET6, a.c_str(), &v6) == 1) {
        std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
        char text[INET6_ADDRSTRLEN];
        if (::inet_ntop(AF_INET6, &v6, text, sizeof text)) return std::string(text) + "/64";
    }
    return a;
}

void reply_too_many(http::Response& res, Area area, std::int64_t seconds) {
    res.set_header("Retry-After", std::to_string(seconds));
    reply_error(res, area, 429, "over_request_rate_limit",
                "Too many attempts. Try again in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds."));
}

std::expected<std::int64_t, DbError> guess_wait(App& app, const Guesser& who) {
    auto tx = Transaction::begin(app.pool);
    if (!tx) return std::unexpected(tx.error());
    std::string account = account_key(who);
    auto r = tx->exec("select coalesce(ceil(extract(epoch from max(blocked_until) - $3::timestamptz)), 0)::bigint "
                      "from auth.guess_limits where key in ($1, $2) and blocked_until > $3::timestamptz",
                      {address_key(who), account.empty() ? std::optional<std::string>() : account,
                       iso_time(app.clock.now_ms())});
    if (!r) return std::unexpected(r.error());
    return std::stoll(r->get(0, 0));
}

std::expected<void, DbError> note_failed_guess(App& app, const Guesser& who) {
    auto tx = Transaction::begin(app.pool);
    if (!tx) return std::unexpected(tx.error());
    std::int64_t now = app.clock.now_ms();
    if (!who.email.empty()) {
        if (auto r = note_failure(*tx, account_key(who), kAccountGuesses, now); !r) return r;
    }
    if (auto r = note_failure(*tx, address_key(who), kAddressGuesses, now); !r) return r;
    // Keys of random addresses would pile up: now and then drop the ones long quiet.
    if (randombytes_uniform(64) == 0) {
        if (auto r = tx->exec("delete from auth.guess_limits where last_failure_at < $1::timestamptz - interval '1 day' "
                              "and (blocked_until is null or blocked_until < $1::timestamptz)",
                              {iso_time(now)});
            !r) {
            return std::unexpected(r.error());
        }
    }
    return tx->commit();
}

std::expected<void, DbError> note_right_guess(App& app, const Guesser& who) {
    if (who.email.empty()) return {};
    auto tx = Transaction::begin(app.pool);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = tx->exec("delete from auth.guess_limits where key = $1", {account_key(who)}); !r) {
        return std::unexpected(r.error());
    }
    return tx->commit();
}

HashQueue::HashQueue(int slots, int per_address, int waiting)
    : m_slots(slots), m_per_address(per_address), m_waiting_limit(waiting) {}

HashQueue::Turn::~Turn() {
    if (m_queue) m_queue->leave(m_address);
}

std::optional<HashQueue::Turn> HashQueue::enter(const std::string& address, HashLine which) {
    std::unique_lock lock(m_mutex);
    Line& line = m_lines[static_cast<int>(which)];
    int& pending = m_pending[address];
    bool idle = m_running < m_slots && m_lines[0].waiting == 0 && m_lines[1].waiting == 0;
    if (pending >= m_per_address || (!idle && line.waiting >= m_waiting_limit)) {
        if (pending == 0) m_pending.erase(address);
        return std::nullopt;
    }
    ++pending;
    if (idle) {
        ++m_running;
        return Turn(this, address);
    }
    Waiter me;
    auto& queue = line.queues[address];
    if (queue.empty()) line.rotation.push_back(address);
    queue.push_back(&me);
    ++line.waiting;
    m_cv.wait(lock, [&] { return me.granted; });
    return Turn(this, address);
}

int HashQueue::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_lines[0].waiting + m_lines[1].waiting;
}

void HashQueue::leave(const std::string& address) {
    std::lock_guard lock(m_mutex);
    if (--m_pending[address] == 0) m_pending.erase(address);
    --m_running;
    grant_next();
}

// A free slot goes to the first line with waiters; in it, to the first waiter
// of the next address in rotation, which goes to the back of the rotation if
// it still has waiters.
void HashQueue::grant_next() {
    for (Line& line : m_lines) {
        while (m_running < m_slots && !line.rotation.empty()) {
            std::string address = line.rotation.front();
            line.rotation.pop_front();
            auto& queue = line.queues[address];
            Waiter* w = queue.front();
            queue.pop_front();
            if (queue.empty()) line.queues.erase(address);
            else line.rotation.push_back(address);
            --line.waiting;
            ++m_running;
            w->granted = true;
        }
    }
    m_cv.notify_all();
}

}  // namespace quillora::backend
