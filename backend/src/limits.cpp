/*
 * Bounds how often credentials may be guessed and how many hashes run at once. Guesses are counted
 * in the database: Guess::begin asks for a turn, and settle reports its outcome at most once, even
 * across moves and early returns. Hashes are scheduled in memory: HashSchedule decides who runs,
 * waits or is turned away and has no lock of its own, while HashQueue calls it under m_mutex and
 * blocks the waiting threads.
 */
#include "limits.hpp"

#include <algorithm>
#include <iostream>

#include <arpa/inet.h>
#include <sodium.h>

#include "app.hpp"

namespace quillora::backend {

std::string GuessRules::json() const {
    auto rule = [](const GuessRule& r) {
        return Json{{"failures", r.failures}, {"window", r.window_seconds}, {"first_wait", r.first_wait_seconds},
                    {"longest_wait", r.longest_wait_seconds}};
    };
    return Json{{"pair", rule(pair)}, {"account", rule(account)}, {"address", rule(address)}}.dump();
}

// Values go in by position, each rule as failures, window, first wait and longest wait. The window
// is 15 * 60 = 900 seconds; the longest wait is 3600, but 900 for the account rule.
GuessRules guess_rules(const Config& config) {
    constexpr int kWindow = 15 * 60;
    return GuessRules{
        {config.guess_limit_account_address, kWindow, 60, 3600},
        {config.guess_limit_account, kWindow, 60, 15 * 60},
        {config.guess_limit_address, kWindow, 60, 3600},
        config.reset_codes_per_hour,
    };
}

std::string client_address(const http::Request& req) {
    const std::string& a = req.remote_addr;
    // The mapped form must come first: it also contains a colon, and zeroing its last eight bytes
    // below would wipe out the IPv4 part and give all such clients one key.
    if (a.starts_with("::ffff:") && a.find('.') != std::string::npos) return a.substr(7);
    in6_addr v6{};
    if (a.find(':') != std::string::npos && ::inet_pton(AF_INET6, a.c_str(), &v6) == 1) {
        // Keeps the first 64 of 128 bits, so clients in one /64 network share a key and changing
        // the lower half brings no fresh count.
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

namespace {

// One statement on a connection of its own, outside any transaction: the
// rows it locks are held for that statement alone.
std::expected<Result, DbError> exec_alone(App& app, const std::string& sql, const Params& params) {
    // The statement commits by itself, so a rollback of a transaction the caller has open does not
    // undo a counted guess.
    auto lease = app.pool.acquire();
    if (!lease) return std::unexpected(lease.error());
    return (*lease)->exec(sql, params);
}

// auth.begin_guess for `who`: the wait, the keys (JSON) and whether the address is the account's.
std::expected<Result, DbError> begin_guess(App& app, const Guesser& who, bool take) {
    // An empty email is sent as null. The time comes from app.clock here and in settle, so both
    // ends of a guess are dated by the same clock.
    return exec_alone(app,
                      "select wait_seconds, to_json(keys)::text, known from auth.begin_guess($1, $2, $3::timestamptz, "
                      "$4::jsonb, $5::int, $6::boolean)",
                      {who.email.empty() ? std::optional<std::string>() : who.email, who.address,
                       iso_time(app.clock.now_ms()), app.guess_rules_json, std::to_string(kKnownAddressDays),
                       take ? "true" : "false"});
}

}  // namespace

std::expected<GuessOutlook, DbError> look_before_guess(App& app, const Guesser& who) {
    auto r = begin_guess(app, who, false);
    if (!r) return std::unexpected(r.error());
    return GuessOutlook{std::stoll(r->get(0, 0)), r->get(0, 2) == "t"};
}

std::expected<Guess, DbError> Guess::begin(App& app, const Guesser& who) {
    auto r = begin_guess(app, who, true);
    if (!r) return std::unexpected(r.error());
    return Guess(app, std::stoll(r->get(0, 0)), r->get(0, 1));
}

// The moved-from object is marked as settled, otherwise its destructor would void the guess that
// the new object now holds.
Guess::Guess(Guess&& other) noexcept
    : m_app(other.m_app), m_wait(other.m_wait), m_keys(std::move(other.m_keys)), m_settled(other.m_settled) {
    other.m_settled = true;
}

Guess& Guess::operator=(Guess&& other) noexcept {
    if (this != &other) {
        // The guess held until now is reported as void before its keys are overwritten.
        settle(Outcome::Void);
        m_app = other.m_app;
        m_wait = other.m_wait;
        m_keys = std::move(other.m_keys);
        m_settled = other.m_settled;
        other.m_settled = true;
    }
    return *this;
}

Guess::~Guess() {
    if (!m_settled) settle(Outcome::Void);
}

void Guess::settle(Outcome outcome) {
    if (m_settled) return;
    // Set before the query, so a later call or the destructor reports nothing more, even if the
    // query fails.
    m_settled = true;
    // With a wait to serve the guess was not let through, so it has no outcome to report.
    if (m_wait > 0) return;
    // Indexed by the number of the Outcome, so the order here must follow the enum.
    static const char* names[] = {"right", "wrong", "void"};
    auto r = exec_alone(*m_app,
                        "select auth.end_guess(array(select json_array_elements_text($1::json)), $2, $3::timestamptz, $4::jsonb)",
                        {m_keys, names[static_cast<int>(outcome)], iso_time(m_app->clock.now_ms()), m_app->guess_rules_json});
    // Just logged, since the destructor and the move assignment cannot return an error.
    if (!r) std::cerr << "could not note a guess: " << r.error().message << "\n";
}

std::expected<void, DbError> note_sign_in(App& app, Transaction& tx, const std::string& user_id,
                                          const std::string& address) {
    std::string now = iso_time(app.clock.now_ms());
    // Runs in the caller's transaction, so the address is remembered once that commits. greatest
    // keeps the later time when two sign-ins finish out of order.
    if (auto r = tx.exec("insert into auth.known_addresses(user_id, address, seen_at) values ($1::uuid, $2, $3::timestamptz) "
                         "on conflict (user_id, address) "
                         "do update set seen_at = greatest(auth.known_addresses.seen_at, excluded.seen_at)",
                         {user_id, address, now});
        !r) {
        return std::unexpected(r.error());
    }
    // Addresses past the days they count for would pile up: now and then drop them.
    if (randombytes_uniform(64) == 0) {
        if (auto r = tx.exec("delete from auth.known_addresses where seen_at < $1::timestamptz - make_interval(days => $2::int)",
                             {now, std::to_string(kKnownAddressDays)});
            !r) {
            return std::unexpected(r.error());
        }
    }
    return {};
}

std::expected<ResetTurn, DbError> take_reset_code(App& app, Transaction& tx, const std::string& email) {
    // Unlike the guess counting, this runs in the caller's transaction, so a rollback also undoes
    // what the query wrote.
    auto r = tx.exec("select wait_seconds, too_soon from auth.take_reset_code($1, $2::timestamptz, $3::int)",
                     {email, iso_time(app.clock.now_ms()), std::to_string(app.guess_rules.reset_codes_per_hour)});
    if (!r) return std::unexpected(r.error());
    return ResetTurn{std::stoll(r->get(0, 0)), r->get(0, 1) == "t"};
}

HashSchedule::HashSchedule(Shape shape) : m_shape(shape) {}

// Unknown and Other share one counter and guess_slots: with two such slots, one entrant of each
// fills them, while Known still has its own.
int& HashSchedule::running_in(HashLine line) { return line == HashLine::Known ? m_known_running : m_guess_running; }

int HashSchedule::slots_of(HashLine line) const {
    return line == HashLine::Known ? m_shape.known_slots : m_shape.guess_slots;
}

bool HashSchedule::may_run(HashLine line) { return running_in(line) < slots_of(line); }

void HashSchedule::run(std::uint64_t id) {
    Entrant& e = m_entrants.at(id);
    e.running = true;
    ++running_in(e.line);
}

HashSchedule::Entered HashSchedule::enter(std::uint64_t id, const std::string& address, HashLine which) {
    Line& line = m_lines[static_cast<int>(which)];
    auto pending = m_pending.find(address);
    // m_pending counts running and waiting entrants over all lines: with per_address 4, a fifth
    // from one address is refused whichever line it asks for.
    if (pending != m_pending.end() && pending->second >= m_shape.per_address) return {Entry::Refused, std::nullopt};
    // Nobody ahead in this line or a line that comes first for the same slots: run now.
    bool ahead = line.waiting > 0 || (which == HashLine::Other && m_lines[static_cast<int>(HashLine::Unknown)].waiting > 0);
    if (!ahead && may_run(which)) {
        m_entrants[id] = {address, which, false};
        ++m_pending[address];
        run(id);
        return {Entry::Runs, std::nullopt};
    }
    std::optional<std::uint64_t> pushed_out;
    if (line.waiting >= m_shape.waiting) {
        auto own = line.queues.find(address);
        std::size_t own_waiting = own == line.queues.end() ? 0 : own->second.size();
        auto fullest = std::max_element(line.queues.begin(), line.queues.end(),
                                        [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
        // A full line makes room only if that evens it out. With 6 waiting from the fullest
        // address and 2 from this one, 6 > 3, so the last of the 6 is pushed out; with 3 and 2 the
        // newcomer is refused, as a swap would just reverse the two counts.
        if (fullest == line.queues.end() || fullest->second.size() <= own_waiting + 1) return {Entry::Refused, std::nullopt};
        std::string crowded = fullest->first;
        pushed_out = fullest->second.back();
        remove_waiter(line, crowded, *pushed_out);
    }
    m_entrants[id] = {address, which, false};
    ++m_pending[address];
    auto& queue = line.queues[address];
    // An address stands in the rotation once for as long as it has waiters, so it is added with
    // its first one.
    if (queue.empty()) line.rotation.push_back(address);
    queue.push_back(id);
    ++line.waiting;
    return {Entry::Waits, pushed_out};
}

// Keeps queue, rotation, waiting and m_pending in step. The id must be waiting: no running count
// is lowered here, which is the work of leave.
void HashSchedule::remove_waiter(Line& line, const std::string& address, std::uint64_t id) {
    auto& queue = line.queues.at(address);
    queue.erase(std::find(queue.begin(), queue.end(), id));
    if (queue.empty()) {
        line.queues.erase(address);
        line.rotation.remove(address);
    }
    --line.waiting;
    m_entrants.erase(id);
    if (--m_pending[address] == 0) m_pending.erase(address);
}

std::vector<std::uint64_t> HashSchedule::leave(std::uint64_t id) {
    auto it = m_entrants.find(id);
    std::vector<std::uint64_t> granted;
    if (it == m_entrants.end() || !it->second.running) return granted;
    // Lowered before grant, which counts the free slots. An unknown or still waiting id has
    // already returned above without granting anything.
    --running_in(it->second.line);
    if (--m_pending[it->second.address] == 0) m_pending.erase(it->second.address);
    m_entrants.erase(it);
    grant(granted);
    return granted;
}

// Each free slot goes to the first line with waiters among those that may
// use it; in that line, to the first waiter of the next address in
// rotation, which goes to the back of the rotation if it still has waiters.
void HashSchedule::grant(std::vector<std::uint64_t>& granted) {
    // Unknown and Other draw on the same slots, so this order gives Other one only when Unknown
    // has no waiters left.
    for (HashLine which : {HashLine::Known, HashLine::Unknown, HashLine::Other}) {
        Line& line = m_lines[static_cast<int>(which)];
        while (may_run(which) && !line.rotation.empty()) {
            // With waiters 1 and 2 from one address and 3 from another, the order is 1, 3, 2, so a
            // crowd from one address does not hold up the rest.
            std::string address = line.rotation.front();
            line.rotation.pop_front();
            auto& queue = line.queues.at(address);
            std::uint64_t next = queue.front();
            queue.pop_front();
            if (queue.empty()) line.queues.erase(address);
            else line.rotation.push_back(address);
            // m_pending stays as it is, because a granted waiter still counts for its address
            // until it leaves.
            --line.waiting;
            run(next);
            granted.push_back(next);
        }
    }
}

int HashSchedule::waiting() const {
    return m_lines[0].waiting + m_lines[1].waiting + m_lines[2].waiting;
}

// The queue must outlive its turns, as they call back into it; a Turn with a null m_queue gives
// nothing back.
HashQueue::Turn::~Turn() {
    if (m_queue) m_queue->leave(m_id);
}

std::optional<HashQueue::Turn> HashQueue::enter(const std::string& address, HashLine line) {
    std::unique_lock lock(m_mutex);
    std::uint64_t id = m_next_id++;
    auto entered = m_schedule.enter(id, address, line);
    // The thread pushed out is blocked in this same method; it wakes, finds its fate and returns
    // nullopt.
    if (entered.pushed_out) {
        m_fates[*entered.pushed_out] = Fate::Refused;
        m_cv.notify_all();
    }
    if (entered.entry == HashSchedule::Entry::Refused) return std::nullopt;
    if (entered.entry == HashSchedule::Entry::Runs) return Turn(this, id);
    m_fates[id] = Fate::Waiting;
    // All waiters share one condition variable, so each wakes and tests its own fate. Waiting
    // releases m_mutex, which leave needs in order to grant.
    m_cv.wait(lock, [&] { return m_fates[id] != Fate::Waiting; });
    Fate fate = m_fates[id];
    m_fates.erase(id);
    if (fate == Fate::Refused) return std::nullopt;
    return Turn(this, id);
}

int HashQueue::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_schedule.waiting();
}

void HashQueue::leave(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    // Fates change under the mutex that waiters hold while testing them, so no grant is missed.
    // notify_all is needed because notify_one could wake a thread that was not granted a slot.
    for (std::uint64_t granted : m_schedule.leave(id)) m_fates[granted] = Fate::Granted;
    m_cv.notify_all();
}

}  // namespace quillora::backend
