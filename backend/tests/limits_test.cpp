// Guessing limits: a lock per account and address, a bounded slowing of the
// account for addresses it never signed in from, a lock per address across
// accounts, reset codes counted on their own, guesses counted before they
// are checked (one limit for every instance), and the hashing queue's turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#include "app.hpp"
#include "harness.hpp"

namespace quillora::backend::testing {
namespace {

// Checks the guessing limits from two sides. The HTTP tests send requests to running servers,
// naming a client address for each, and read the status and Retry-After; they stay apart on the
// shared server through fresh accounts and addresses, and they pass waits by moving the server's
// clock. The schedule and queue tests at the end call HashSchedule and HashQueue in memory,
// without a server. Loops and expected lists take their bounds from this default Config where they
// can, so a server started with other limits would not match them.
const Config kDefaults;

// Puts the shared server's clock back when the test's scope ends, also when a failed ASSERT
// returns early; otherwise later tests would run at a shifted time. Declare it before the first
// move_clock. The reply is dropped, since the destructor runs whether or not the test has already
// failed.
struct ClockReset {
    const Server& s;
    ~ClockReset() { (void)s.json("POST", "/test/v1/clock", {{"offset_ms", 0}}); }
};

// The offset replaces the one before and is not added to it, so callers keep a running total.
// ASSERT leaves just this function: on failure the caller goes on, with the test marked as failed.
void move_clock(const Server& s, std::int64_t offset_ms) {
    ASSERT_EQ(s.json("POST", "/test/v1/clock", {{"offset_ms", offset_ms}}).status, 200);
}

// `from` is the client address the attempt is counted under; the tests vary it to act as the
// owner, a guesser or a stranger.
Reply sign_in(const Server& s, const std::string& email, const std::string& password, const std::string& from) {
    return s.json("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}}, anon(s), from);
}

// A missing header gives -1, so a check for more than 0 also proves that the header was sent. A
// check of the upper bound accepts -1 as well.
int retry_after(const Reply& r) {
    auto it = r.headers.find("Retry-After");
    return it == r.headers.end() ? -1 : std::stoi(it->second);
}

// A running total of one instance, so callers compare two readings, and add up the instances when
// requests were spread over several.
std::uint64_t hashes_run(const Server& s) { return s.request("GET", "/test/v1/password-hashes").json()["run"]; }

// Takes the last entry of the list as the current code, which matters when several mails went to
// the same address. An empty mailbox gives an empty string, so the request that uses it fails on
// its status and nothing throws here.
std::string mailed_code(const Server& s, const std::string& email) {
    Json list = s.request("GET", "/test/v1/mailbox?email=" + http::encode_query_param(email)).json();
    return list.empty() ? "" : list.back()["code"].get<std::string>();
}

// Walks one account through two rounds of guessing: five wrong passwords are answered 400, the
// sixth attempt 429 even with the right one. Three addresses keep the lock on the pair apart from
// the slowing of the account.
TEST(Limits, AGuesserLocksOnlyItsOwnAddressOutAndSlowsTheAccountElsewhere) {
    Server& s = shared();
    ClockReset reset{s};
    std::string home = unique_client_address(), guesser = unique_client_address(), elsewhere = unique_client_address();
    // Signing up from `home` is what makes it an address of the owner; `elsewhere` is never used
    // before its one attempt.
    User u = sign_up(s, "guessed", home);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in(s, u.email, "wrong password", guesser).status, 400) << i;

    auto locked = sign_in(s, u.email, u.password, guesser);
    EXPECT_EQ(locked.status, 429) << "even the right password waits on the guesser's address";
    EXPECT_EQ(locked.json()["error_code"], "over_request_rate_limit");
    EXPECT_GT(retry_after(locked), 0);
    EXPECT_LE(retry_after(locked), 60);
    auto slowed = sign_in(s, u.email, u.password, elsewhere);
    EXPECT_EQ(slowed.status, 429) << "an address the account never signed in from is slowed";
    EXPECT_LE(retry_after(slowed), 60);
    EXPECT_EQ(sign_in(s, u.email, u.password, home).status, 200) << "the owner's own address is not";

    // One second more than the longest first wait of 60 seconds, so the guesser gets five checked
    // attempts again.
    move_clock(s, 61'000);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in(s, u.email, "wrong password", guesser).status, 400) << i;
    auto longer = sign_in(s, u.email, u.password, guesser);
    EXPECT_EQ(longer.status, 429);
    EXPECT_GT(retry_after(longer), 60) << "the next wait within a day is longer";
    // Offsets count from the unshifted clock, so the earlier 61 seconds are part of the sum. With
    // a wait of 120 seconds, for example, the offset is 61,000 + 120,000 + 1,000 = 182,000 ms.
    move_clock(s, 61'000 + retry_after(longer) * 1000LL + 1000);
    EXPECT_EQ(sign_in(s, u.email, u.password, guesser).status, 200) << "the right password works after the wait";
}

// A guesser keeps at it from one address for four hours of the server's
// clock, each time as soon as its wait is over. Its own waits grow to an
// hour; the account is never slowed for longer than 15 minutes; the owner
// signs in from home, from where a session of theirs was refreshed, and
// resets the password by mail throughout.
TEST(Limits, FourHoursOfGuessingLeaveTheOwnerSignInAndReset) {
    Server& s = shared();
    ClockReset reset{s};
    // Four roles: `home` signed up, `phone` becomes known through the refresh below, `guesser`
    // sends the wrong passwords, and `travelling` stands for an address the account has not used.
    std::string home = unique_client_address(), guesser = unique_client_address(), phone = unique_client_address(),
                travelling = unique_client_address();
    User u = sign_up(s, "besieged", home);
    // A device of the owner refreshes its session from another network: that address is the owner's too.
    ASSERT_EQ(s.json("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", u.refresh_token}}, anon(s), phone)
                  .status,
              200);
    // Total shift of the clock in milliseconds. It grows by each wait served, so the four hours
    // pass without the test sleeping.
    std::int64_t offset = 0;
    int longest_lock = 0, longest_slowing = 0, rounds = 0;
    // The password in force. Each reset replaces it, and the sign-ins after it must use the new
    // one.
    std::string password = u.password;
    while (offset < 4LL * 3600 * 1000) {
        Reply r;
        int wrong = 0;
        // Guesses until the answer is no longer 400 and leaves that last reply in `r`; its
        // Retry-After later moves the clock. The counter rises before it is compared, so a sixth
        // 400 in one round fails the test.
        while ((r = sign_in(s, u.email, "guess " + std::to_string(rounds) + "-" + std::to_string(wrong), guesser)).status == 400) {
            ASSERT_LE(++wrong, 5) << "round " << rounds;
        }
        ASSERT_EQ(r.status, 429) << r.body;
        longest_lock = std::max(longest_lock, retry_after(r));
        // Both answers are allowed here: a 429 is measured, anything else must be a 200. The check
        // after the loop that longest_slowing is above 0 makes sure that the slowing was seen at
        // least once.
        auto slowed = sign_in(s, u.email, password, travelling);
        if (slowed.status == 429) longest_slowing = std::max(longest_slowing, retry_after(slowed));
        else ASSERT_EQ(slowed.status, 200) << slowed.body;

        // Comes while the guesser's lock is in force, so it shows that the lock does not reach the
        // owner's addresses.
        ASSERT_EQ(sign_in(s, u.email, password, home).status, 200) << "round " << rounds;
        ASSERT_EQ(sign_in(s, u.email, password, phone).status, 200) << "round " << rounds;
        // Rounds 0, 3, 6 and so on, so the first reset happens right after the first lock.
        if (rounds % 3 == 0) {
            // A reset by mail, from home: a code, a session with it, a new password.
            ASSERT_EQ(s.json("POST", "/auth/v1/recover", {{"email", u.email}}, anon(s), home).status, 200) << "round " << rounds;
            // The code is traded for a session, and that session's access token authorises the
            // password change below; the old password is not sent.
            auto session = s.json("POST", "/auth/v1/verify",
                                  {{"email", u.email}, {"token", mailed_code(s, u.email)}, {"type", "recovery"}}, anon(s), home);
            ASSERT_EQ(session.status, 200) << session.body;
            password = "new password " + std::to_string(rounds);
            ASSERT_EQ(s.json("PUT", "/auth/v1/user", {{"password", password}},
                             bearer(s, session.json()["access_token"].get<std::string>()), home)
                          .status,
                      200);
        }
        // `r` is still the guesser's refusal, so the next round starts one second after that wait
        // ends.
        offset += retry_after(r) * 1000LL + 1000;
        move_clock(s, offset);
        ++rounds;
    }
    // A range instead of exactly 3600, because the wait is read from a refusal that comes after
    // the last wrong guess.
    EXPECT_GE(longest_lock, 3590) << "the guesser's own address waits up to an hour";
    EXPECT_LE(longest_lock, 3600);
    EXPECT_GT(longest_slowing, 0);
    EXPECT_LE(longest_slowing, 15 * 60) << "other addresses wait at most 15 minutes";
    EXPECT_EQ(sign_in(s, u.email, password, home).status, 200);
}

// Sent all at once, guesses are counted before any is checked: no more of
// them reach a password check than the limit allows, from one address or
// from many over three instances (whose hashing queues are their own, so
// only the count in the database holds them back).
TEST(Limits, ABurstOfGuessesGetsNoMoreChecksThanTheLimit) {
    Server& s = shared();
    ServerOptions o;
    o.database_url = s.database_url();
    o.jwt_secret = shared_secret();
    auto second = Server::start(o), third = Server::start(o);
    ASSERT_TRUE(second->error.empty()) << second->error;
    ASSERT_TRUE(third->error.empty()) << third->error;
    // `from` is called once for each request: the first case captures one address and returns it
    // every time, the second makes a new one per call.
    struct Case {
        const char* what;
        std::vector<const Server*> instances;
        std::function<std::string(int)> from;
    } cases[] = {
        {"one address", {&s}, [address = unique_client_address()](int) { return address; }},
        {"64 addresses over three instances", {&s, second.get(), third.get()}, [](int) { return unique_client_address(); }},
    };
    for (const auto& c : cases) {
        // A new account for each case, so the first case's guesses do not count against the
        // second.
        User u = sign_up(s, "burst");
        std::vector<std::string> addresses;
        for (int i = 0; i < 64; ++i) addresses.push_back(c.from(i));
        auto checks_so_far = [&] {
            std::uint64_t n = 0;
            for (const Server* instance : c.instances) n += hashes_run(*instance);
            return n;
        };
        // Read after the sign-up, so that hashing done for it is not taken for a guess.
        std::uint64_t before = checks_so_far();
        // Each thread writes its own element and the vector is read after the joins, so it needs
        // no lock.
        std::vector<int> statuses(64);
        // Holds the threads until 64 have arrived, then lets them go together. The count must
        // equal the number of threads: with fewer they would wait forever.
        std::latch start(64);
        std::vector<std::thread> threads;
        for (int i = 0; i < 64; ++i) {
            // `i` is captured by value because the loop changes it while threads run. The rest is
            // captured by reference, which holds because the threads are joined within the same
            // pass of the loop.
            threads.emplace_back([&, i] {
                const Server& to = *c.instances[i % c.instances.size()];
                start.arrive_and_wait();
                statuses[i] = sign_in(to, u.email, "burst guess " + std::to_string(i), addresses[i]).status;
            });
        }
        for (auto& t : threads) t.join();
        std::uint64_t checks = checks_so_far() - before;
        // An upper bound, as the queue may turn away guesses too. The next two lines tie the
        // answers to the count: with 5 checks, 5 replies are 400 and 59 are 429, so no other
        // status can hide.
        EXPECT_LE(checks, 5u) << c.what;
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400), static_cast<long>(checks)) << c.what;
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), static_cast<long>(64 - checks)) << c.what;
        EXPECT_EQ(sign_in(s, u.email, u.password, "127.0.0.1").status, 200) << c.what << ": the owner's address goes on";
    }
}

// Every flow that names an account guesses it: a taken address at sign-up,
// a taken address in an e-mail change, a wrong code for a new address.
TEST(Limits, ProbesOfTakenAddressesAndWrongCodesCountLikeWrongPasswords) {
    Server& s = shared();
    // One row for each way to probe an account, with the answer expected while the limit is not
    // reached. The error code is compared just where the row gives one.
    struct Case {
        const char* what;
        std::function<Reply(const User& target, const std::string& from)> probe;
        int status;
        const char* code;
    } cases[] = {
        {"sign-up with a taken address",
         [&](const User& target, const std::string& from) {
             return s.json("POST", "/auth/v1/signup", {{"email", target.email}, {"password", "another password"}}, anon(s), from);
         },
         422, "user_already_exists"},
        {"an e-mail change to a taken address",
         [&, prober = sign_up(s, "prober")](const User& target, const std::string& from) {
             return s.json("PUT", "/auth/v1/user", {{"email", target.email}}, bearer(s, prober), from);
         },
         422, "email_exists"},
        {"a wrong sign-up code",
         [&](const User& target, const std::string& from) {
             return s.json("POST", "/auth/v1/verify", {{"email", target.email}, {"token", "000000"}, {"type", "signup"}}, anon(s), from);
         },
         400, "otp_expired"},
        {"a wrong link",
         [&](const User& target, const std::string& from) {
             return s.request("GET", "/auth/v1/verify?type=email_change&token=000000&email=" +
                                         http::encode_query_param(target.email),
                              "", {}, from);
         },
         400, ""},
    };
    for (const auto& c : cases) {
        // A fresh target and address for each row, so five probes reach the limit of this pair and
        // nothing carries over from the row before.
        User target = sign_up(s, "probed");
        std::string from = unique_client_address();
        for (int i = 0; i < 5; ++i) {
            auto r = c.probe(target, from);
            EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
            if (*c.code) {
                EXPECT_EQ(r.json()["error_code"], c.code) << c.what;
            }
        }
        auto refused = c.probe(target, from);
        EXPECT_EQ(refused.status, 429) << c.what << ": " << refused.body;
        EXPECT_GT(retry_after(refused), 0) << c.what;
        // Sent with the right password, so the 429 can only come from the probes: sign-in and the
        // probed flow share one count.
        EXPECT_EQ(sign_in(s, target.email, target.password, from).status, 429) << c.what << ": the same pair waits";
        EXPECT_EQ(sign_in(s, target.email, target.password, "127.0.0.1").status, 200) << c.what << ": the owner does not";
    }
}

TEST(Limits, OneAddressGuessingManyAccountsWaitsExceptForItsOwnAccounts) {
    Server& s = shared();
    ClockReset reset{s};
    std::string shared_address = unique_client_address();
    User bystander = sign_up(s, "bystander");
    User resident = sign_up(s, "resident", shared_address);
    // Each guess names another account that does not exist, so no single account collects five and
    // the limit reached is the address's own.
    for (int i = 0; i < kDefaults.guess_limit_address; ++i) {
        ASSERT_EQ(sign_in(s, unique_email("nobody"), "a guessed password", shared_address).status, 400) << i;
    }
    auto blocked = sign_in(s, bystander.email, bystander.password, shared_address);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_GT(retry_after(blocked), 0);
    EXPECT_EQ(sign_in(s, resident.email, resident.password, shared_address).status, 200)
        << "an account that signed in from the address lately goes on there";
    EXPECT_EQ(s.json("POST", "/auth/v1/recover", {{"email", bystander.email}}, anon(s), shared_address).status, 200)
        << "a reset is never held up by guessing";
    EXPECT_EQ(sign_in(s, bystander.email, bystander.password, unique_client_address()).status, 200) << "other addresses go on";
    // Passes the address's first wait; the bystander's sign-in refused above then succeeds from
    // the same address.
    move_clock(s, 61'000);
    EXPECT_EQ(sign_in(s, bystander.email, bystander.password, shared_address).status, 200);
}

// Reset codes per address and hour, the same for addresses with an account
// and without, so that the answers tell nobody which have one.
TEST(Limits, ResetCodesAreCountedPerAddressAndHourAlike) {
    Server& s = shared();
    ClockReset reset{s};
    User u = sign_up(s, "resetting");
    // Plays one fixed sequence for an address and returns the statuses, so that two runs can be
    // compared as lists. It checks with EXPECT, because ASSERT cannot be used in a function that
    // returns a value.
    auto run = [&](const std::string& email) {
        std::vector<int> statuses;
        std::int64_t offset = 0;
        // Back to zero, since the run before left the clock more than an hour ahead.
        move_clock(s, offset);
        auto ask = [&] { return s.json("POST", "/auth/v1/recover", {{"email", email}}, anon(s)); };
        statuses.push_back(ask().status);
        auto too_soon = ask();
        statuses.push_back(too_soon.status);
        EXPECT_LE(retry_after(too_soon), 60);
        for (int i = 1; i < kDefaults.reset_codes_per_hour; ++i) {
            // 61 seconds clear the 60-second gap between two codes, so these requests test the
            // hourly count alone.
            offset += 61'000;
            move_clock(s, offset);
            statuses.push_back(ask().status);
        }
        offset += 61'000;
        move_clock(s, offset);
        auto hourly = ask();
        statuses.push_back(hourly.status);
        // More than 60 seconds tells the hourly limit from the short gap, which could not ask for
        // that long.
        EXPECT_GT(retry_after(hourly), 60) << hourly.body;
        EXPECT_LE(retry_after(hourly), 3600);
        offset += 3'600'000;
        move_clock(s, offset);
        statuses.push_back(ask().status);
        return statuses;
    };
    auto with_account = run(u.email);
    // Built in the order of `run`. With a limit of 4, for example, it would be 200, 429, 200, 200,
    // 200, 429, 200.
    std::vector<int> expected{200, 429};
    for (int i = 1; i < kDefaults.reset_codes_per_hour; ++i) expected.push_back(200);
    expected.insert(expected.end(), {429, 200});
    EXPECT_EQ(with_account, expected);
    EXPECT_EQ(run(unique_email("nobody")), expected);
}

TEST(Limits, WrongInviteCodesFromOneAddressWaitAcrossAccounts) {
    Server& s = shared();
    std::string from = unique_client_address();
    // The random ending varies the wrong code; `from` stays the same whichever account asks.
    auto use = [&](const User& u) {
        return s.json("POST", "/rest/v1/rpc/use_friend_invite", {{"p_invite_code", "NOSUCH" + random_hex(2)}}, bearer(s, u), from);
    };
    // Each account has a limit of its own in the procedure; the address's spans them.
    int wrong = 0;
    while (wrong < kDefaults.guess_limit_address) {
        User u = sign_up(s, "inviter");
        // Moves to a new account after ten wrong codes, before the account's own limit can answer
        // instead. With an address limit of 25, for example, three accounts would send 10, 10 and
        // 5.
        for (int i = 0; i < 10 && wrong < kDefaults.guess_limit_address; ++i, ++wrong) ASSERT_EQ(use(u).status, 404) << wrong;
    }
    // This account has tried no code yet, so the refusal must come from the address.
    auto blocked = use(sign_up(s, "latecomer"));
    EXPECT_EQ(blocked.status, 429) << blocked.body;
    EXPECT_GT(retry_after(blocked), 0);
}

TEST(Limits, InstancesOverOneDatabaseShareTheLimit) {
    Server& a = shared();
    ServerOptions o;
    o.database_url = a.database_url();
    auto b = Server::start(o);
    ASSERT_TRUE(b->error.empty()) << b->error;
    User u = sign_up(a, "shared-limit");
    std::string from = unique_client_address();
    // The five wrong guesses go to one instance and the right password to the other, so a count
    // kept in the memory of `a` would let the last sign-in through.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in(a, u.email, "wrong password", from).status, 400);
    EXPECT_EQ(sign_in(*b, u.email, u.password, from).status, 429);
}

// The schedule alone: which waiter runs next, as one hash after another ends.
struct Schedule {
    HashSchedule schedule;
    // Every entry gets a new id, refused ones too, so an id stays tied to one name.
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::string> names;
    // Ids in the order they started; finish_one ends the one at the front.
    std::vector<std::uint64_t> running;

    explicit Schedule(HashSchedule::Shape shape) : schedule(shape) {}
    // "runs", "waits", or "refused"; a waiter pushed out to make room is named in `pushed_out`.
    std::string enter(const std::string& name, const std::string& address, HashLine line) {
        std::uint64_t id = next++;
        names[id] = name;
        auto e = schedule.enter(id, address, line);
        if (e.pushed_out) pushed_out.push_back(names[*e.pushed_out]);
        if (e.entry == HashSchedule::Entry::Runs) running.push_back(id);
        return e.entry == HashSchedule::Entry::Runs ? "runs" : e.entry == HashSchedule::Entry::Waits ? "waits" : "refused";
    }
    // Ends the hash that started first; the names of those that start now.
    std::vector<std::string> finish_one() {
        // Needs at least one running hash, as front() on an empty vector is undefined.
        std::uint64_t id = running.front();
        running.erase(running.begin());
        std::vector<std::string> started;
        // The freed slot may start a waiter or stay idle, in which case the returned list is
        // empty.
        for (std::uint64_t g : schedule.leave(id)) {
            running.push_back(g);
            started.push_back(names[g]);
        }
        return started;
    }
    std::vector<std::string> pushed_out;
};

TEST(HashSchedule, ReturningUsersHaveSlotsOfTheirOwnAndTheLinesGoInOrder) {
    // Two slots for Known, one shared by Unknown and Other, four pending for each address, and a
    // line of eight.
    Schedule q({2, 1, 4, 8});
    EXPECT_EQ(q.enter("guess", "g", HashLine::Unknown), "runs");
    EXPECT_EQ(q.enter("other 1", "o", HashLine::Other), "waits") << "the guessing lines share one slot";
    EXPECT_EQ(q.enter("unknown", "u", HashLine::Unknown), "waits");
    EXPECT_EQ(q.enter("owner 1", "a", HashLine::Known), "runs") << "a returning user never waits for a guesser";
    EXPECT_EQ(q.enter("owner 2", "b", HashLine::Known), "runs");
    EXPECT_EQ(q.enter("owner 3", "c", HashLine::Known), "waits");
    EXPECT_EQ(q.enter("other 2", "o", HashLine::Other), "waits");
    EXPECT_EQ(q.finish_one(), (std::vector<std::string>{"unknown"})) << "a guess slot serves Unknown before Other";
    EXPECT_EQ(q.finish_one(), (std::vector<std::string>{"owner 3"})) << "a Known slot serves only Known";
    // owner 2 ends with no Known waiter left. Its slot stays idle although both Other entries
    // still wait.
    EXPECT_EQ(q.finish_one(), std::vector<std::string>{});
    EXPECT_EQ(q.finish_one(), (std::vector<std::string>{"other 1"}));
    EXPECT_EQ(q.finish_one(), std::vector<std::string>{});
    EXPECT_EQ(q.finish_one(), (std::vector<std::string>{"other 2"}));
}

// An attacker signs in to an account of their own from 20 addresses, four
// requests at a time on each: the line is full long before a real user
// comes. The user's request pushes out one of the attacker's and gets a turn
// before any attacker address gets a second one.
TEST(HashSchedule, ManyAddressesOfOneAttackerDoNotStarveAUser) {
    Schedule q({4, 2, 4, 64});
    int refused = 0;
    // Of 80 requests, 4 run and 64 wait. The line fills in the last round after address 7, so
    // addresses 8 to 19 are refused: each already has three waiting, too many to displace an entry
    // of the fullest address, which has four.
    for (int round = 0; round < 4; ++round) {
        for (int a = 0; a < 20; ++a) {
            if (q.enter("attacker", "10.0.0." + std::to_string(a), HashLine::Known) == "refused") ++refused;
        }
    }
    EXPECT_EQ(q.schedule.waiting(), 64);
    EXPECT_EQ(refused, 12) << "four run, sixty-four wait, no attacker address pushes out another";
    EXPECT_TRUE(q.pushed_out.empty());
    // Address 0 has one running and three waiting, which makes four pending.
    EXPECT_EQ(q.enter("attacker", "10.0.0.0", HashLine::Known), "refused") << "an address may have four pending";
    EXPECT_EQ(q.enter("user", "192.0.2.7", HashLine::Known), "waits");
    EXPECT_EQ(q.pushed_out, (std::vector<std::string>{"attacker"}));
    int turns = 0;
    // `turns` counts the finished hashes, including the one whose end starts the user. The 64
    // inside is a stop for a user who is not served.
    for (bool user_ran = false; !user_ran; ++turns) {
        ASSERT_LT(turns, 64) << "the user never got a turn";
        for (const auto& started : q.finish_one()) user_ran = user_ran || started == "user";
    }
    EXPECT_LE(turns, 21) << "one turn for each address waiting before the user's, then the user's";
}

TEST(HashSchedule, AFullLineTakesANewcomerOnlyInPlaceOfAFullerAddress) {
    // One Known slot and a line of three, so `held` keeps the slot while a1, b1 and b2 fill the
    // line.
    Schedule q({1, 1, 3, 3});
    EXPECT_EQ(q.enter("held", "h", HashLine::Known), "runs");
    EXPECT_EQ(q.enter("a1", "a", HashLine::Known), "waits");
    EXPECT_EQ(q.enter("b1", "b", HashLine::Known), "waits");
    EXPECT_EQ(q.enter("b2", "b", HashLine::Known), "waits");
    EXPECT_EQ(q.enter("c1", "c", HashLine::Known), "waits") << "b waits with two, c with none: b's newest goes";
    EXPECT_EQ(q.pushed_out, (std::vector<std::string>{"b2"}));
    EXPECT_EQ(q.enter("d1", "d", HashLine::Known), "refused") << "no address waits with more than one";
    // b lost b2 and has one waiting like the others, so it cannot push anyone out either.
    EXPECT_EQ(q.enter("b3", "b", HashLine::Known), "refused");
    EXPECT_EQ(q.finish_one(), (std::vector<std::string>{"a1"}));
    EXPECT_EQ(q.finish_one(), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(q.finish_one(), (std::vector<std::string>{"c1"}));
}

// The queue around the schedule: a waiter pushed out wakes with no turn, and
// a turn given back starts the next waiter.
TEST(HashQueue, APushedOutWaiterIsRefusedAndTheNextOneRuns) {
    // One Known slot and a line of two. enter blocks until the caller gets a turn or is refused,
    // and the turn is given back when the returned object is destroyed.
    HashQueue q({1, 1, 4, 2});
    auto held = q.enter("h", HashLine::Known);
    ASSERT_TRUE(held.has_value());
    std::mutex mutex;
    std::vector<std::string> outcomes;
    // Starts a waiter and returns once it stands in line, which fixes the order of a1 and a2. Use
    // it only where the entry makes the line longer; otherwise the loop does not end. Address and
    // name are copied, because the arguments may be gone while the thread still waits.
    auto wait_in_line = [&](const std::string& address, const std::string& name) {
        int before = q.waiting();
        std::thread t([&, address, name] {
            auto turn = q.enter(address, HashLine::Known);
            // Declared after `turn`, so the lock is released first and the turn last. The outcome
            // is therefore written before the next waiter can start, which makes the final order
            // certain.
            std::lock_guard lock(mutex);
            outcomes.push_back(turn ? name : name + " refused");
        });
        while (q.waiting() == before) std::this_thread::yield();
        return t;
    };
    std::thread a1 = wait_in_line("a", "a1");
    std::thread a2 = wait_in_line("a", "a2");
    EXPECT_FALSE(q.enter("a", HashLine::Known).has_value()) << "the line is full and a holds all of it";
    // Not started through wait_in_line: b1 takes a2's place, so the line is two long before and
    // after, and that loop could spin forever.
    std::thread b1([&] {
        auto turn = q.enter("b", HashLine::Known);
        std::lock_guard lock(mutex);
        outcomes.push_back(turn ? "b1" : "b1 refused");
    });
    // a2 can end only once b1 has pushed it out, so this join also waits for b1 to be in line.
    // `outcomes` can then be read without the mutex, as a1 and b1 are blocked until `held` is
    // given back.
    a2.join();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"a2 refused"})) << "pushed out by b, whose address had nobody waiting";
    // Frees the only Known slot: a1 runs first, and the end of its turn starts b1.
    held.reset();
    a1.join();
    b1.join();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"a2 refused", "a1", "b1"}));
}

}  // namespace
}  // namespace quillora::backend::testing
