#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "db.hpp"
#include "http.hpp"

namespace quillora::backend {

struct App;

// How many failed guesses a key may make in a window before it must wait;
// every further wait within a day doubles, up to the longest.
struct GuessRule {
    int failures;
    int window_seconds;
    int first_wait_seconds;
    int longest_wait_seconds;
};

// The limits of every kind of key, from the settings:
// - one address guessing one account: locked, 60 s at first, at most an hour;
// - one account from every address it has not signed in from lately: slowed,
//   never longer than 15 minutes, so that its owner is never shut out for long
//   even on a new network;
// - one address guessing many accounts: locked as a pair is, except for the
//   accounts that signed in from it lately;
// - password reset codes mailed for one address: per hour, apart from all the
//   others, so that guessing never stands in the way of a reset.
struct GuessRules {
    GuessRule pair;
    GuessRule account;
    GuessRule address;
    int reset_codes_per_hour;
    // As auth.begin_guess and auth.end_guess read them.
    std::string json() const;
};
GuessRules guess_rules(const Config& config);

// An address an account signed in from within this many days counts as the
// owner's: the account's slowing and the address's lock do not apply to it.
inline constexpr int kKnownAddressDays = 30;

// The address a limit counts for: IPv4 as it is, IPv6 by its /64 network
// (one subscriber's share of addresses).
std::string client_address(const http::Request& req);

// Who is guessing: the account named in the request (an e-mail address,
// empty when none) and the client's address.
struct Guesser {
    std::string email;
    std::string address;
};

// What a guess would meet now, read without counting or writing anything:
// a guess that must wait is answered at once, before it queues for a
// password check.
struct GuessOutlook {
    std::int64_t wait_seconds;  // 0: it may go ahead
    bool known;                 // the account signed in from this address lately
};
std::expected<GuessOutlook, DbError> look_before_guess(App& app, const Guesser& who);

// One guess, counted in the database before it is checked: a burst of
// guesses sent at once gets no more checks than the same guesses one by one.
// Every instance over the database shares the counts. A password guess is
// taken inside its hashing turn, so that requests the queue turns away leave
// nothing behind.
class Guess {
public:
    enum class Outcome { Right, Wrong, Void };

    static std::expected<Guess, DbError> begin(App& app, const Guesser& who);
    Guess(Guess&& other) noexcept;
    Guess(const Guess&) = delete;
    Guess& operator=(const Guess&) = delete;
    Guess& operator=(Guess&& other) noexcept;
    // A guess taken and never settled (an answer given early) was never checked.
    ~Guess();

    // Seconds the guesser must wait first (0: the guess is taken).
    std::int64_t wait_seconds() const { return m_wait; }
    // Counts the outcome; a failure to note it is logged and changes no answer.
    void settle(Outcome outcome);

private:
    Guess(App& app, std::int64_t wait, std::string keys) : m_app(&app), m_wait(wait), m_keys(std::move(keys)) {}
    App* m_app;
    std::int64_t m_wait;
    std::string m_keys;  // JSON array of the keys the guess is pending on
    bool m_settled = false;
};

// Notes that an account signed in from an address now (inside the
// transaction that issues its session).
std::expected<void, DbError> note_sign_in(App& app, Transaction& tx, const std::string& user_id,
                                          const std::string& address);

// One mailed reset code for an address, inside the transaction that makes
// the code (a mail that cannot go out gives it back).
struct ResetTurn {
    std::int64_t wait_seconds;  // 0: the code may go
    bool too_soon;              // the wait is the minute between two codes
};
std::expected<ResetTurn, DbError> take_reset_code(App& app, Transaction& tx, const std::string& email);

// Which line a password hash waits in, first served first:
// - Known: checks of an account from an address it signed in from lately,
//   and new passwords of signed-in users;
// - Unknown: checks of an existing account from any other address;
// - Other: checks for addresses without an account (made up to cost a hash
//   all the same) and new accounts' hashes.
// Known has slots of its own, so guessers, however spread out, never hold
// the slot a returning user needs.
enum class HashLine { Known, Unknown, Other };

// The order in which password hashes get their turn, as bookkeeping alone
// (no threads, no waiting: HashQueue adds those). Within each line turns go
// round the client addresses, one each; an address has at most
// `per_address` hashes waiting or running. A full line takes a newcomer in
// when some address waits with at least two more than the newcomer's own
// address does: that address's newest waiter is pushed out instead (and it
// still waits with no fewer than the newcomer), so that the many addresses
// of one attacker cannot keep anyone else out.
class HashSchedule {
public:
    struct Shape {
        int known_slots;  // Known's own
        int guess_slots;  // shared by Unknown and Other
        int per_address;
        int waiting;  // each line's limit
    };
    explicit HashSchedule(Shape shape);

    enum class Entry { Runs, Waits, Refused };
    struct Entered {
        Entry entry;
        std::optional<std::uint64_t> pushed_out;  // a waiter refused to make room
    };
    Entered enter(std::uint64_t id, const std::string& address, HashLine line);
    // A running hash ended: the waiters that run now.
    std::vector<std::uint64_t> leave(std::uint64_t id);
    int waiting() const;

private:
    struct Entrant {
        std::string address;
        HashLine line;
        bool running;
    };
    struct Line {
        std::map<std::string, std::deque<std::uint64_t>> queues;
        std::list<std::string> rotation;  // addresses with waiters, next to serve first
        int waiting = 0;
    };
    int& running_in(HashLine line);
    int slots_of(HashLine line) const;
    bool may_run(HashLine line);
    void run(std::uint64_t id);
    void remove_waiter(Line& line, const std::string& address, std::uint64_t id);
    void grant(std::vector<std::uint64_t>& granted);

    Shape m_shape;
    int m_known_running = 0;
    int m_guess_running = 0;
    std::map<std::uint64_t, Entrant> m_entrants;
    std::map<std::string, int> m_pending;  // per address: waiting and running
    Line m_lines[3];
};

// Password hashes take tens of milliseconds and 64 MiB each, so a few run at
// once and the rest wait their turn in the schedule's order; a request the
// schedule refuses, or pushes out, is answered at once rather than queued
// without end.
class HashQueue {
public:
    explicit HashQueue(HashSchedule::Shape shape) : m_schedule(shape) {}

    class Turn {
    public:
        Turn(HashQueue* q, std::uint64_t id) : m_queue(q), m_id(id) {}
        Turn(Turn&& o) noexcept : m_queue(o.m_queue), m_id(o.m_id) { o.m_queue = nullptr; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        HashQueue* m_queue;
        std::uint64_t m_id;
    };

    // Waits for a turn; nothing when refused or pushed out.
    std::optional<Turn> enter(const std::string& address, HashLine line);
    int waiting() const;

private:
    enum class Fate { Waiting, Granted, Refused };
    void leave(std::uint64_t id);
    void wake(const std::vector<std::uint64_t>& granted);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    HashSchedule m_schedule;
    std::uint64_t m_next_id = 0;
    std::map<std::uint64_t, Fate> m_fates;  // of the waiters
};

}  // namespace quillora::backend
