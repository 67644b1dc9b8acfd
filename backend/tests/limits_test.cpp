// Guessing limits per account and per client address (429 with Retry-After,
// the right password again after the wait, one limit for every instance) and
// the hashing queue's turns.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "app.hpp"
#include "harness.hpp"

namespace quillora::backend::testing {
namespace {

struct ClockReset {
    const Server& s;
    ~ClockReset() { (void)s.json("POST", "/test/v1/clock", {{"offset_ms", 0}}); }
};

void move_clock(const Server& s, std::int64_t offset_ms) {
    ASSERT_EQ(s.json("POST", "/test/v1/clock", {{"offset_ms", offset_ms}}).status, 200);
}

Reply sign_in(const Server& s, const std::string& email, const std::string& password, const std::string& from) {
    return s.json("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}}, anon(s), from);
}

int retry_after(const Reply& r) {
    auto it = r.headers.find("Retry-After");
    return it == r.headers.end() ? -1 : std::stoi(it->second);
}

TEST(Limits, FiveWrongPasswordsMakeTheAccountWaitAndTheWaitGrows) {
    Server& s = shared();
    ClockReset reset{s};
    User u = sign_up(s, "guessed");
    std::string from = unique_client_address();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in(s, u.email, "wrong password", from).status, 400) << i;
    // Even the right password waits, and from any address: the limit is the account's.
    for (const std::string& client : {from, unique_client_address()}) {
        auto blocked = sign_in(s, u.email, u.password, client);
        EXPECT_EQ(blocked.status, 429) << blocked.body;
        EXPECT_EQ(blocked.json()["error_code"], "over_request_rate_limit");
        EXPECT_GT(retry_after(blocked), 0);
        EXPECT_LE(retry_after(blocked), 60);
    }
    move_clock(s, 61'000);
    EXPECT_EQ(sign_in(s, u.email, u.password, from).status, 200) << "the right password works after the wait";

    // A success clears the account's count; five more failures wait twice as long.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in(s, u.email, "wrong password", from).status, 400) << i;
    auto again = sign_in(s, u.email, u.password, from);
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(retry_after(again), 60) << "cleared by the success in between";
    move_clock(s, 122'000);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in(s, u.email, "wrong password", from).status, 400) << i;
    auto longer = sign_in(s, u.email, u.password, from);
    EXPECT_EQ(longer.status, 429);
    EXPECT_GT(retry_after(longer), 60) << "the second wait without a success in between is longer";
}

// Every flow that can guess counts toward the same account limit.
TEST(Limits, SignUpProbesAndWrongCodesCountLikeWrongPasswords) {
    Server& s = shared();
    struct Case {
        const char* what;
        std::function<int(const User&, const std::string& from)> fail_once;
    } cases[] = {
        {"sign-up with a taken address",
         [&](const User& u, const std::string& from) {
             return s.json("POST", "/auth/v1/signup", {{"email", u.email}, {"password", "another password"}}, anon(s), from).status;
         }},
        {"a wrong recovery code",
         [&](const User& u, const std::string& from) {
             return s.json("POST", "/auth/v1/verify", {{"email", u.email}, {"token", "000000"}, {"type", "recovery"}}, anon(s), from)
                 .status;
         }},
        {"a wrong link",
         [&](const User& u, const std::string& from) {
             return s.request("GET", "/auth/v1/verify?type=recovery&token=000000&email=" +
                                         http::encode_query_param(u.email),
                              "", {}, from)
                 .status;
         }},
    };
    for (const auto& c : cases) {
        User u = sign_up(s, "flow");
        std::string from = unique_client_address();
        for (int i = 0; i < 5; ++i) EXPECT_GE(c.fail_once(u, from), 400) << c.what;
        EXPECT_EQ(c.fail_once(u, from), 429) << c.what;
        EXPECT_EQ(sign_in(s, u.email, u.password, unique_client_address()).status, 429) << c.what;
    }
}

TEST(Limits, OneAddressGuessingManyAccountsWaitsWhileOthersSignIn) {
    Server& s = shared();
    ClockReset reset{s};
    User u = sign_up(s, "bystander");
    std::string guesser = unique_client_address();
    for (int i = 0; i < kAddressGuesses.failures; ++i) {
        ASSERT_EQ(sign_in(s, unique_email("nobody"), "a guessed password", guesser).status, 400) << i;
    }
    auto blocked = sign_in(s, u.email, u.password, guesser);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_GT(retry_after(blocked), 0);
    auto recover = s.json("POST", "/auth/v1/recover", {{"email", u.email}}, anon(s), guesser);
    EXPECT_EQ(recover.status, 429) << "the address waits in every flow";
    EXPECT_EQ(sign_in(s, u.email, u.password, unique_client_address()).status, 200) << "other addresses go on";
    move_clock(s, 61'000);
    EXPECT_EQ(sign_in(s, u.email, u.password, guesser).status, 200);
}

TEST(Limits, WrongInviteCodesFromOneAddressWaitAcrossAccounts) {
    Server& s = shared();
    std::string from = unique_client_address();
    auto use = [&](const User& u) {
        return s.json("POST", "/rest/v1/rpc/use_friend_invite", {{"p_invite_code", "NOSUCH" + random_hex(2)}}, bearer(s, u), from);
    };
    // Each account has a limit of its own in the procedure; the address's spans them.
    int wrong = 0;
    while (wrong < kAddressGuesses.failures) {
        User u = sign_up(s, "inviter");
        for (int i = 0; i < 10 && wrong < kAddressGuesses.failures; ++i, ++wrong) ASSERT_EQ(use(u).status, 404) << wrong;
    }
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
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in(a, u.email, "wrong password", from).status, 400);
    auto r = b->json("POST", "/auth/v1/token?grant_type=password", {{"email", u.email}, {"password", u.password}}, anon(*b));
    EXPECT_EQ(r.status, 429);
}

// The queue in isolation: checks of existing accounts go first; within a
// line, turns go round the addresses, so one address with many requests
// waiting does not keep another's out.
TEST(HashQueue, AccountsFirstThenTurnsRoundTheAddressesAndOverfullOnesRefused) {
    HashQueue q(1, 3, 4);
    std::mutex mutex;
    std::vector<std::string> order;
    auto first = q.enter("held", HashLine::Account);
    ASSERT_TRUE(first.has_value());
    std::vector<std::thread> threads;
    auto wait_in_line = [&](const std::string& address, HashLine line, const std::string& name) {
        int before = q.waiting();
        threads.emplace_back([&, address, line, name] {
            auto turn = q.enter(address, line);
            std::lock_guard lock(mutex);
            order.push_back(turn ? name : name + " refused");
        });
        while (q.waiting() == before) std::this_thread::yield();
    };
    wait_in_line("a", HashLine::Other, "a1");
    wait_in_line("a", HashLine::Other, "a2");
    wait_in_line("a", HashLine::Other, "a3");
    wait_in_line("b", HashLine::Other, "b1");
    wait_in_line("c", HashLine::Account, "c1");
    wait_in_line("d", HashLine::Account, "d1");
    EXPECT_FALSE(q.enter("a", HashLine::Account).has_value()) << "a has three pending already";
    EXPECT_FALSE(q.enter("e", HashLine::Other).has_value()) << "a line holds four at most";
    first.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<std::string>{"c1", "d1", "a1", "b1", "a2", "a3"}));
    EXPECT_TRUE(q.enter("e", HashLine::Other).has_value()) << "all turns were given back";
}

}  // namespace
}  // namespace quillora::backend::testing
