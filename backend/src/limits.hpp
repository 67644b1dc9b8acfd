#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

inline constexpr GuessRule kAccountGuesses{5, 15 * 60, 60, 3600};
// Many people can share one address (a household, an office behind NAT).
inline constexpr GuessRule kAddressGuesses{50, 15 * 60, 60, 3600};

// The address a limit counts for: IPv4 as it is, IPv6 by its /64 network
// (one subscriber's share of addresses).
std::string client_address(const http::Request& req);

// Who is guessing: the account named in the request (an e-mail address,
// empty when none) and the client's address.
struct Guesser {
    std::string email;
    std::string address;
};

// Seconds the guesser must still wait (0: it may try now).
std::expected<std::int64_t, DbError> guess_wait(App& app, const Guesser& who);
std::expected<void, DbError> note_failed_guess(App& app, const Guesser& who);
// A right guess clears the account's failures (not the address's).
std::expected<void, DbError> note_right_guess(App& app, const Guesser& who);

// Which line a password hash waits in: checks of an existing account's
// password go first; checks for addresses without an account (made up to
// cost a hash all the same) and new accounts' hashes wait behind them, so
// guessing made-up accounts, however spread out, cannot keep real users waiting.
enum class HashLine { Account, Other };

// Password hashes take tens of milliseconds and much memory each, so a few
// run at once; the rest wait their turn in their line, taken in rotation
// among client addresses so that one address with many requests cannot crowd
// out the others. An address with too many pending, or a full line, is
// refused at once rather than queued without end.
class HashQueue {
public:
    // `waiting` is each line's limit.
    HashQueue(int slots, int per_address, int waiting);

    class Turn {
    public:
        Turn(HashQueue* q, std::string address) : m_queue(q), m_address(std::move(address)) {}
        Turn(Turn&& o) noexcept : m_queue(o.m_queue), m_address(std::move(o.m_address)) { o.m_queue = nullptr; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        HashQueue* m_queue;
        std::string m_address;
    };

    // Waits for a turn; nothing when the address or the line is over its limit.
    std::optional<Turn> enter(const std::string& address, HashLine line);
    int waiting() const;

private:
    struct Waiter {
        bool granted = false;
    };
    struct Line {
        std::map<std::string, std::deque<Waiter*>> queues;
        std::list<std::string> rotation;  // addresses with waiters, next to serve first
        int waiting = 0;
    };
    void leave(const std::string& address);
    void grant_next();

    int m_slots;
    int m_per_address;
    int m_waiting_limit;
    int m_running = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<std::string, int> m_pending;  // per address: waiting and running
    Line m_lines[2];
};

}  // namespace quillora::backend
