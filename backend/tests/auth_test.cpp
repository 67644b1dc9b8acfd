// Sign-up and the three grants, mailed codes, e-mail change, sign-out and
// what the server does with expired, forged or missing tokens.
#include <gtest/gtest.h>

#include <regex>

#include "harness.hpp"
#include "tokens.hpp"

namespace quillora::backend::testing {
namespace {

// Drives the server's sign-in routes over HTTP and checks the statuses, the error codes and
// whether the tokens handed out still work. Most tests talk to one long-lived server from
// shared(), so they sign up users of their own to stay apart; two tests start a server with other
// settings on the same database. Waiting is done by shifting the server's clock through a test
// route, and mailed codes and links are read back from a test mailbox. A test that shifts the
// clock declares a ClockReset first. The mailbox helper gives the newest entry, or null when no
// mail has come.
Json last_mail(const Server& s, const std::string& email) {
    auto r = s.request("GET", "/test/v1/mailbox?email=" + http::encode_query_param(email));
    Json list = r.json();
    return list.is_array() && !list.empty() ? list.back() : Json(nullptr);
}

// The offset replaces the one set before and is not added to it, which is why a test passes
// growing values: 61'000 and later 122'000 make a second step of 61 s. An offset of 0 puts the
// clock back.
void move_clock(const Server& s, std::int64_t offset_ms) {
    ASSERT_EQ(s.json("POST", "/test/v1/clock", {{"offset_ms", offset_ms}}).status, 200);
}

// The destructor also runs when a failed ASSERT leaves the test early, so a shifted clock never
// reaches the next test on the same server. It holds a reference, so the server must outlive it.
// The reply is dropped because gtest's fatal assertions cannot be used in a destructor.
struct ClockReset {
    const Server& s;
    ~ClockReset() { (void)s.json("POST", "/test/v1/clock", {{"offset_ms", 0}}); }
};

TEST(Auth, PasswordGrantAnswersASessionOrInvalidCredentials) {
    Server& s = shared();
    User u = sign_up(s, "grant");
    // The address goes out with two spaces before it and one after: the grant has to trim it
    // before looking up the account.
    auto ok = s.json("POST", "/auth/v1/token?grant_type=password", {{"email", "  " + u.email + " "}, {"password", u.password}}, anon(s));
    ASSERT_EQ(ok.status, 200) << ok.body;
    Json session = ok.json();
    EXPECT_EQ(session["user"]["id"], u.id);
    EXPECT_TRUE(session["expires_at"].is_number_integer());
    // With no change of address pending the field is an empty string, not null or absent.
    EXPECT_EQ(session["user"]["new_email"], "");
    EXPECT_EQ(session["user"]["identities"][0]["provider"], "email");

    // Wrong password and unknown address answer alike, so neither tells who has an account.
    for (const auto& [email, password] : {std::pair{u.email, std::string("wrong password")},
                                          std::pair{unique_email("nobody"), u.password}}) {
        // The first pair has a real address and a wrong password, the second an address nobody
        // signed up with. Both must give the same status and the same code.
        auto bad = s.json("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}}, anon(s));
        EXPECT_EQ(bad.status, 400);
        EXPECT_EQ(bad.json()["error_code"], "invalid_credentials");
    }
}

TEST(Auth, SignUpRefusesTakenAddressesWeakPasswordsAndBadAddresses) {
    Server& s = shared();
    User u = sign_up(s, "taken");
    // Each row has one thing wrong. The second puts an X after the third character of the taken
    // address, which makes it a free one, so only the password "short" can be refused. The last
    // sends `data` as text, where the display name test sends an object. Malformed input gives
    // 400; well-formed input that a rule refuses gives 422.
    struct Case {
        Json body;
        int status;
        const char* code;
    } cases[] = {
        {{{"email", u.email}, {"password", "another password"}}, 422, "user_already_exists"},
        {{{"email", u.email.substr(0, 3) + "X" + u.email.substr(3)}, {"password", "short"}}, 422, "weak_password"},
        {{{"email", "not an address"}, {"password", "long enough password"}}, 400, "validation_failed"},
        {{{"email", unique_email("meta")}, {"password", "long enough password"}, {"data", "text"}}, 400, "validation_failed"},
    };
    for (const auto& c : cases) {
        auto r = s.json("POST", "/auth/v1/signup", c.body, anon(s));
        EXPECT_EQ(r.status, c.status) << c.body.dump();
        EXPECT_EQ(r.json()["error_code"], c.code) << r.body;
    }
}

// Hands back the whole reply, so that callers can check refusals as well as new tokens. The user's
// access token is not sent: the refresh token in the body alone names the session.
Reply refresh(const Server& s, const std::string& token) {
    return s.json("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}}, anon(s));
}

TEST(Auth, RefreshTokensRotateAndASpentTokenIsAnsweredAgainOnlyForSeconds) {
    Server& s = shared();
    // Declared before the clock is first moved, so that each way out of the test puts it back.
    ClockReset reset{s};
    User u = sign_up(s, "refresh");
    auto first = refresh(s, u.refresh_token);
    ASSERT_EQ(first.status, 200) << first.body;
    std::string next = first.json()["refresh_token"];
    // Rotation: each refresh spends the token it was given and names a successor.
    EXPECT_NE(next, u.refresh_token);

    // The answer never reached the client: it gives up after 8 s and asks again at once.
    move_clock(s, 8'000);
    auto retried = refresh(s, u.refresh_token);
    ASSERT_EQ(retried.status, 200) << retried.body;
    // The retry gets the successor that was already made, not a second one, so the session keeps a
    // single chain of tokens.
    EXPECT_EQ(retried.json()["refresh_token"], next);
    // The access token that comes with the repeated answer must work too, not just the refresh
    // token.
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", bearer(s, retried.json()["access_token"].get<std::string>())).status, 200);

    // A moment past the window the spent token is a copy in other hands: the session ends.
    move_clock(s, 10'001);
    auto reuse = refresh(s, u.refresh_token);
    EXPECT_EQ(reuse.status, 400);
    EXPECT_EQ(reuse.json()["error_code"], "refresh_token_already_used");
    // The successor was never misused, yet it is refused as well, because the reuse ended the
    // whole session and not just the old token.
    EXPECT_EQ(refresh(s, next).status, 400);
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", bearer(s, first.json()["access_token"].get<std::string>())).status, 401)
        << "the session's access tokens end with it";

    // A token the server never issued gets a code of its own, so a client can tell it from one
    // that was spent.
    auto unknown = refresh(s, "nope");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.json()["error_code"], "refresh_token_not_found");
}

// The clock is not moved here, so the old token is still inside the window in which the test above
// got its answer again. What decides is that its successor has been used.
TEST(Auth, ASpentTokenWhoseNextTokenWasUsedIsATheftEvenWithinTheWindow) {
    Server& s = shared();
    User u = sign_up(s, "chain");
    auto first = refresh(s, u.refresh_token);
    ASSERT_EQ(first.status, 200);
    auto second = refresh(s, first.json()["refresh_token"]);
    ASSERT_EQ(second.status, 200);
    // The holder of the next token got its answer: the old one in other hands ends the session.
    auto replay = refresh(s, u.refresh_token);
    EXPECT_EQ(replay.status, 400);
    EXPECT_EQ(replay.json()["error_code"], "refresh_token_already_used");
    // The newest token of the chain goes down with the session, although it was never used before.
    EXPECT_EQ(refresh(s, second.json()["refresh_token"]).status, 400);
}

// The answer of a refresh is lost after the server rotated the token: the
// retry with the same token signs in again instead of ending the session.
TEST(Auth, ARefreshWhoseAnswerWasLostIsAnsweredAgain) {
    Server& s = shared();
    User u = sign_up(s, "lost");
    // The fault lets the server handle the request and then drops the connection, so the token is
    // rotated but no reply comes back. It is spent on that one request: the retry below is
    // answered.
    ASSERT_EQ(s.json("POST", "/test/v1/faults", {{"kind", "drop_after"}, {"method", "POST"}, {"path", "/auth/v1/token"}}).status, 200);
    // Status 0 is how the test client reports that no answer came.
    EXPECT_EQ(refresh(s, u.refresh_token).status, 0) << "the answer never arrives";
    auto retried = refresh(s, u.refresh_token);
    ASSERT_EQ(retried.status, 200) << retried.body;
    EXPECT_EQ(retried.json()["user"]["id"], u.id);
    // Refreshing once more with the token from the retry shows that the chain goes on from there,
    // and that the retry was not counted as misuse.
    auto after = refresh(s, retried.json()["refresh_token"]);
    EXPECT_EQ(after.status, 200) << "the session lives on: " << after.body;
}

TEST(Auth, BrowserSignInIssuesACodeBoundToThePkceChallenge) {
    Server& s = shared();
    User u = sign_up(s, "pkce");
    std::string verifier = random_hex(48);
    std::string redirect = "http://127.0.0.1:53682/auth/" + random_hex(16);
    // The same query goes with the GET that shows the form and with the POST that submits it, so
    // the redirect address and the challenge reach the server both times.
    std::string query = "provider=google&redirect_to=" + http::encode_query_param(redirect) +
                        "&code_challenge=" + pkce_s256(verifier) + "&code_challenge_method=s256";
    auto page = s.request("GET", "/auth/v1/authorize?" + query);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<form"), std::string::npos);

    auto wrong = s.request("POST", "/auth/v1/authorize?" + query,
                           "email=" + http::encode_query_param(u.email) + "&password=wrong",
                           {{"Content-Type", "application/x-www-form-urlencoded"}});
    // The form answers a wrong password with 401, where the password grant answers 400.
    EXPECT_EQ(wrong.status, 401);

    auto signed_in = s.request("POST", "/auth/v1/authorize?" + query,
                               "email=" + http::encode_query_param(u.email) + "&password=" +
                                   http::encode_query_param(u.password),
                               {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(signed_in.status, 302) << signed_in.body;
    std::string location = signed_in.headers.find("Location")->second;
    // rfind with position 0 can only match at the very start, so this is a prefix test: the code
    // must be sent to exactly the address that was asked for.
    ASSERT_EQ(location.rfind(redirect + "?code=", 0), 0u) << location;
    // "?code=" has 6 characters; what follows them is taken as the code, so the code has to be the
    // last thing in the address.
    std::string code = location.substr(redirect.size() + 6);

    // A fresh random verifier does not hash to the challenge in the query, so the exchange fails
    // even though the code is real.
    auto bad_verifier = s.json("POST", "/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", random_hex(48)}}, anon(s));
    EXPECT_EQ(bad_verifier.status, 400);
    // The code was spent by the failed attempt.
    auto spent = s.json("POST", "/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", verifier}}, anon(s));
    // This attempt has the right verifier, so the spent code is the only reason left for the
    // refusal.
    EXPECT_EQ(spent.status, 400);

    // The test route makes a code for the user without going through the form. The old challenge
    // can serve again, since it is the code that is spent and not the challenge.
    auto minted = s.json("POST", "/test/v1/oauth-code", {{"email", u.email}, {"code_challenge", pkce_s256(verifier)}});
    ASSERT_EQ(minted.status, 200);
    auto ok = s.json("POST", "/auth/v1/token?grant_type=pkce",
                     {{"auth_code", minted.json()["code"]}, {"code_verifier", verifier}}, anon(s));
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json()["user"]["id"], u.id);

    // Codes go only to the loopback listener or the configured site.
    std::string elsewhere = "provider=google&redirect_to=https%3A%2F%2Fevil.example%2F&code_challenge=" +
                            pkce_s256(verifier) + "&code_challenge_method=s256";
    // The refusal comes at the GET already, before a password could be typed into the form.
    EXPECT_EQ(s.request("GET", "/auth/v1/authorize?" + elsewhere).status, 400);
}

TEST(Auth, RecoveryCodesExpireAndAllowFewAttempts) {
    Server& s = shared();
    ClockReset reset{s};
    User u = sign_up(s, "recover");
    // Unknown addresses get the same answer and no mail.
    EXPECT_EQ(s.json("POST", "/auth/v1/recover", {{"email", unique_email("ghost")}}, anon(s)).status, 200);

    ASSERT_EQ(s.json("POST", "/auth/v1/recover", {{"email", u.email}}, anon(s)).status, 200);
    std::string code = last_mail(s, u.email)["code"];
    // regex_match has to cover the whole string, so the code is exactly six digits and nothing
    // else.
    ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{6}")));
    // A second request right after the first is held back. The same request passes further down,
    // once the clock stands 61 s later.
    EXPECT_EQ(s.json("POST", "/auth/v1/recover", {{"email", u.email}}, anon(s)).status, 429);

    // Keeps the wrong guess wrong even when the mailed code happens to be 000000.
    std::string wrong = code == "000000" ? "111111" : "000000";
    // Uses up all the attempts the code allows; the right code is then tried below.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.json("POST", "/auth/v1/verify", {{"email", u.email}, {"token", wrong}, {"type", "recovery"}}, anon(s)).status, 400);
    }
    // Wrong reset codes spend the code, not the owner's sign-in.
    EXPECT_EQ(s.json("POST", "/auth/v1/token?grant_type=password", {{"email", u.email}, {"password", u.password}}, anon(s)).status, 200);
    // 61 s is past the pause between two mails but far inside the code's hour, so the refusal that
    // follows comes from the five attempts and not from age.
    move_clock(s, 61'000);
    auto spent = s.json("POST", "/auth/v1/verify", {{"email", u.email}, {"token", code}, {"type", "recovery"}}, anon(s));
    EXPECT_EQ(spent.status, 400) << "after five wrong attempts the right code fails too";
    ASSERT_EQ(s.json("POST", "/auth/v1/recover", {{"email", u.email}}, anon(s)).status, 200);
    std::string fresh = last_mail(s, u.email)["code"];
    // The fresh code was mailed at offset 61'000, so 3'601'000 more makes it 3601 s old, one
    // second past an hour.
    move_clock(s, 61'000 + 3'601'000);
    EXPECT_EQ(s.json("POST", "/auth/v1/verify", {{"email", u.email}, {"token", fresh}, {"type", "recovery"}}, anon(s)).status, 400)
        << "an expired code must fail";

    // 7'400'000 ms lies 3738 s after the previous step at 3'662'000, so the pause after the last
    // mail is long over when a new code is asked for.
    move_clock(s, 2 * 3'700'000);
    ASSERT_EQ(s.json("POST", "/auth/v1/recover", {{"email", u.email}}, anon(s)).status, 200);
    std::string good = last_mail(s, u.email)["code"];
    // A right code signs the user in: the reply holds an access token, and with it the password
    // can be set without giving the old one.
    auto session = s.json("POST", "/auth/v1/verify", {{"email", u.email}, {"token", good}, {"type", "recovery"}}, anon(s));
    ASSERT_EQ(session.status, 200) << session.body;
    std::string token = session.json()["access_token"];
    ASSERT_EQ(s.json("PUT", "/auth/v1/user", {{"password", "a brand new password"}}, bearer(s, token)).status, 200);
    EXPECT_EQ(s.json("POST", "/auth/v1/token?grant_type=password", {{"email", u.email}, {"password", "a brand new password"}}, anon(s)).status, 200);
    // The old password must stop working, or the reset would only have added a second one.
    EXPECT_EQ(s.json("POST", "/auth/v1/token?grant_type=password", {{"email", u.email}, {"password", u.password}}, anon(s)).status, 400);
}

TEST(Auth, EmailChangeWaitsForConfirmationAndRefusesTakenAddresses) {
    Server& s = shared();
    ClockReset reset{s};
    User u = sign_up(s, "change");
    User other = sign_up(s, "other");
    // The address belongs to another account, so the change is refused at once and nothing is left
    // pending: the next request for a free address succeeds.
    auto taken = s.json("PUT", "/auth/v1/user?redirect_to=https%3A%2F%2Fsite%2Femail-confirmed", {{"email", other.email}}, bearer(s, u));
    EXPECT_EQ(taken.status, 422);
    EXPECT_EQ(taken.json()["error_code"], "email_exists");

    std::string target = unique_email("new");
    auto pending = s.json("PUT", "/auth/v1/user?redirect_to=https%3A%2F%2Fsite%2Femail-confirmed", {{"email", target}}, bearer(s, u));
    ASSERT_EQ(pending.status, 200) << pending.body;
    // Until it is confirmed the account keeps its old address, and the new one only shows in
    // `new_email`.
    EXPECT_EQ(pending.json()["email"], u.email);
    EXPECT_EQ(pending.json()["new_email"], target);
    // Another change straight after the first is held back, even to a different address.
    EXPECT_EQ(s.json("PUT", "/auth/v1/user", {{"email", unique_email("again")}}, bearer(s, u)).status, 429);

    // The code is mailed to the new address, so entering it proves that the user can read mail
    // there.
    std::string code = last_mail(s, target)["code"];
    auto confirmed = s.json("POST", "/auth/v1/verify", {{"email", target}, {"token", code}, {"type", "email_change"}}, anon(s));
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    // The access token from sign-up still works: a changed address does not end the session.
    auto user = s.request("GET", "/auth/v1/user", "", bearer(s, u)).json();
    EXPECT_EQ(user["email"], target);
    EXPECT_EQ(user["new_email"], "");

    // The test switch confirms without the code, as a clicked link would.
    move_clock(s, 61'000);
    std::string third = unique_email("third");
    ASSERT_EQ(s.json("PUT", "/auth/v1/user", {{"email", third}}, bearer(s, u)).status, 200);
    // The route finds the account by its present address, which is `target` since the confirmation
    // above, and not by the pending one.
    ASSERT_EQ(s.json("POST", "/test/v1/confirm-email-change", {{"email", target}}).status, 200);
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", bearer(s, u)).json()["email"], third);

    // The mailed link confirms once; the page it lands on is the server's own
    // unless the address is the configured site's or the loopback listener's.
    move_clock(s, 122'000);
    std::string fourth = unique_email("fourth");
    ASSERT_EQ(s.json("PUT", "/auth/v1/user?redirect_to=http%3A%2F%2F127.0.0.1%3A53682%2Fdone", {{"email", fourth}}, bearer(s, u)).status, 200);
    std::string link = last_mail(s, fourth)["link"];
    // Cuts off the scheme and host, because request() takes a path on the server it is called on.
    std::string path = link.substr(link.find("/auth/v1/verify"));
    auto followed = s.request("GET", path);
    EXPECT_EQ(followed.status, 303) << followed.body;
    EXPECT_EQ(followed.headers.find("Location")->second, "http://127.0.0.1:53682/done");
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", bearer(s, u)).json()["email"], fourth);
    // Following the same link again is refused, so the token in it counts once.
    EXPECT_EQ(s.request("GET", path).status, 400);
}

TEST(Auth, DisplayNameChangesTheUserMetadata) {
    Server& s = shared();
    User u = sign_up(s, "meta");
    // `data` is sent as an object here; sign-up refuses it as plain text. The apostrophe has to
    // come back unchanged.
    auto r = s.json("PUT", "/auth/v1/user", {{"data", {{"display_name", "Pemby's friend"}}}}, bearer(s, u));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["user_metadata"]["display_name"], "Pemby's friend");
}

TEST(Auth, SignOutEndsTheSessionsRefreshAndAccessTokens) {
    Server& s = shared();
    User u = sign_up(s, "logout");
    // A second session of the same account, to tell signing out of one session from signing out of
    // all.
    auto other = s.json("POST", "/auth/v1/token?grant_type=password", {{"email", u.email}, {"password", u.password}}, anon(s));
    ASSERT_EQ(other.status, 200);
    std::string other_token = other.json()["access_token"];
    // Tries one token on four parts of the server and collects the statuses in a fixed order. A
    // live token gives 200, 200, 404, 400 and an ended one gives 401 four times, so each part has
    // to check the session itself.
    auto reads = [&](const std::string& token) {
        std::vector<int> statuses;
        for (const char* path : {"/auth/v1/user", "/rest/v1/tasks?select=id"}) {
            statuses.push_back(s.request("GET", path, "", bearer(s, token)).status);
        }
        // No such picture was stored, so a live token gets as far as 404.
        statuses.push_back(s.request("GET", "/storage/v1/object/info/avatars/" + u.id + "/none.png", "", bearer(s, token)).status);
        // The empty body is refused with 400, so a live token is accepted while the account
        // survives the call and can be probed again.
        statuses.push_back(s.json("POST", "/functions/v1/delete-account", Json::object(), bearer(s, token)).status);
        return statuses;
    };
    EXPECT_EQ(reads(u.access_token), (std::vector<int>{200, 200, 404, 400}));

    // Local scope ends only the session whose token is sent; global scope, further down, is sent
    // with the token of the session that is left.
    EXPECT_EQ(s.request("POST", "/auth/v1/logout?scope=local", "", bearer(s, u)).status, 204);
    EXPECT_EQ(refresh(s, u.refresh_token).status, 400);
    // At once, not when the access token expires; the account's other session stays.
    EXPECT_EQ(reads(u.access_token), (std::vector<int>{401, 401, 401, 401}));
    EXPECT_EQ(reads(other_token), (std::vector<int>{200, 200, 404, 400}));
    EXPECT_EQ(s.request("POST", "/auth/v1/logout?scope=global", "", bearer(s, other_token)).status, 204);
    EXPECT_EQ(reads(other_token), (std::vector<int>{401, 401, 401, 401}));
}

// A new password, whether changed while signed in or set with a mailed
// code, ends every other session of the account at once (refresh and access
// tokens alike); the session it was set in goes on.
TEST(Auth, ANewPasswordEndsEveryOtherSession) {
    Server& s = shared();
    User u = sign_up(s, "sessions");
    auto sign_in = [&](const std::string& password) {
        auto r = s.json("POST", "/auth/v1/token?grant_type=password", {{"email", u.email}, {"password", password}}, anon(s));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    };
    // Asks the server instead of reading the token's expiry, because a session can end while its
    // access token has time left.
    auto works = [&](const Json& session) {
        return s.request("GET", "/auth/v1/user", "", bearer(s, session["access_token"].get<std::string>())).status == 200;
    };
    // With the one from sign-up the account now has three sessions; the change is made on the
    // phone, so the other two must end.
    Json laptop = sign_in(u.password), phone = sign_in(u.password);
    ASSERT_EQ(s.json("PUT", "/auth/v1/user", {{"password", "changed on the phone"}},
                     bearer(s, phone["access_token"].get<std::string>())).status,
              200);
    EXPECT_FALSE(works(laptop));
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", bearer(s, u)).status, 401);
    // The laptop's token was never spent, so the code says that its session is gone and not that
    // the token was used before.
    EXPECT_EQ(refresh(s, laptop["refresh_token"]).json()["error_code"], "session_not_found");
    EXPECT_TRUE(works(phone));
    // This refresh spends the phone's first token, so the checks after the reset have to use the
    // pair in `phone_next`.
    auto phone_next = refresh(s, phone["refresh_token"]);
    ASSERT_EQ(phone_next.status, 200) << "the session the password was changed in goes on";

    ASSERT_EQ(s.json("POST", "/auth/v1/recover", {{"email", u.email}}, anon(s)).status, 200);
    auto reset = s.json("POST", "/auth/v1/verify", {{"email", u.email}, {"token", last_mail(s, u.email)["code"]}, {"type", "recovery"}},
                        anon(s));
    ASSERT_EQ(reset.status, 200) << reset.body;
    ASSERT_EQ(s.json("PUT", "/auth/v1/user", {{"password", "set with the mailed code"}},
                     bearer(s, reset.json()["access_token"].get<std::string>())).status,
              200);
    // The phone outlived the first change because it made it. This time the session opened by the
    // mailed code sets the password, so the phone is one of the others.
    EXPECT_FALSE(works(phone_next.json()));
    EXPECT_EQ(refresh(s, phone_next.json()["refresh_token"]).status, 400);
    EXPECT_TRUE(works(reset.json()));
    EXPECT_EQ(refresh(s, reset.json()["refresh_token"]).status, 200);
    EXPECT_TRUE(works(sign_in("set with the mailed code")));
}

// The link in an e-mail change mail leads to the server's configured
// address, or the address it listens on, never to the Host a request names.
TEST(Auth, MailedLinksLeadToTheConfiguredAddressWhateverHostSays) {
    // A second server on the shared database, with the same secret but a site address set, so the
    // two cases compare a configured address with the one the server listens on.
    ServerOptions o;
    o.database_url = shared().database_url();
    o.jwt_secret = shared_secret();
    // The setting ends in a slash while the expected link has just one before "auth", so the two
    // must be joined without doubling it.
    o.env = {{"QUILLORA_SITE_URL", "https://cloud.quillora.test/"}};
    auto configured = Server::start(o);
    ASSERT_TRUE(configured->error.empty()) << configured->error;
    // Points at the servers without owning them; `configured` has to live until the loop is done.
    struct Case {
        const Server* server;
        std::string starts;
    } cases[] = {
        {configured.get(), "https://cloud.quillora.test/auth/v1/verify?type=email_change&token="},
        {&shared(), "https://127.0.0.1:" + std::to_string(shared().port()) + "/auth/v1/verify?type=email_change&token="},
    };
    for (const auto& c : cases) {
        User u = sign_up(*c.server, "linked");
        std::string target = unique_email("linked-new");
        http::Headers headers = bearer(*c.server, u);
        headers.emplace("Host", "attacker.example");
        headers.emplace("X-Forwarded-Host", "attacker.example");
        // The redirect_to address is only where the user lands after confirming. It must not
        // become the start of the link either.
        ASSERT_EQ(c.server->json("PUT", "/auth/v1/user?redirect_to=http%3A%2F%2F127.0.0.1%3A53682%2Fdone", {{"email", target}}, headers)
                      .status,
                  200);
        std::string link = last_mail(*c.server, target)["link"];
        EXPECT_TRUE(link.starts_with(c.starts)) << link;
        // The prefix test covers only the start; this searches the rest, so the foreign host
        // cannot turn up in a later parameter.
        EXPECT_EQ(link.find("attacker"), std::string::npos) << link;
    }
}

TEST(Auth, AddressesWithAngleBracketsAreRefused) {
    Server& s = shared();
    User u = sign_up(s, "brackets");
    // The first two hold a single bracket, in the name and at the end. The third closes the
    // address and adds a line break with a further header, which must not reach a mail's headers.
    for (const std::string& email : {std::string("a<b@example.test"), std::string("ab@example.test>"),
                                     std::string("x@example.test>\r\nBcc: y@example.test")}) {
        // Built anew for each address because the bodies contain it. The three routes are the ones
        // here that take a new address or send mail to one.
        struct Case {
            const char* method;
            const char* path;
            Json body;
            http::Headers headers;
        } cases[] = {
            {"POST", "/auth/v1/signup", {{"email", email}, {"password", "long enough password"}}, anon(s)},
            {"POST", "/auth/v1/recover", {{"email", email}}, anon(s)},
            {"PUT", "/auth/v1/user", {{"email", email}}, bearer(s, u)},
        };
        for (const auto& c : cases) {
            auto r = s.json(c.method, c.path, c.body, c.headers);
            EXPECT_EQ(r.status, 400) << c.path << " " << email;
            EXPECT_EQ(r.json()["error_code"], "validation_failed") << r.body;
        }
    }
    // After nine refusals no change may be pending, so an address is checked before it is stored.
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", bearer(s, u)).json()["new_email"], "");
}

TEST(Auth, ExpiredForgedAndMissingTokensAreRefused) {
    Server& s = shared();
    ClockReset reset{s};
    User u = sign_up(s, "tokens");
    // A JWT is three parts joined by dots. For "aa.bbb.cc" the head is "aa", the last dot stands
    // at 6, and the body starts at 3 with length 6 - 2 - 1 = 3, which gives "bbb".
    std::string head = u.access_token.substr(0, u.access_token.find('.'));
    std::string body = u.access_token.substr(head.size() + 1, u.access_token.rfind('.') - head.size() - 1);
    auto claims = *parse_strict_json(*base64url_decode(body));
    // Still a well-formed id, so the token is refused for its signature and not for the shape of
    // the claim.
    claims["sub"] = "00000000-0000-4000-8000-000000000000";
    // The substring from the last dot brings the dot along with the old signature, which no longer
    // fits the changed body.
    std::string tampered = head + "." + base64url_encode(claims.dump()) + u.access_token.substr(u.access_token.rfind('.'));
    // Ends in a dot with nothing after it: the body is the user's own, unchanged, but there is no
    // signature and the header says that none is needed.
    std::string unsigned_token = base64url_encode(R"({"alg":"none","typ":"JWT"})") + "." + body + ".";
    // Correctly signed, but with a key of 48 x's, so it fails only if the server checks against
    // its own secret.
    std::string other_secret = Signer(std::string(48, 'x')).sign(claims);
    // The first two rows send the user's valid token and are wrong only in the apikey, so both
    // headers must be checked. In the others the token itself is at fault.
    struct Case {
        const char* what;
        http::Headers headers;
    } cases[] = {
        {"no apikey", {{"Authorization", "Bearer " + u.access_token}}},
        {"forged apikey", {{"apikey", other_secret}, {"Authorization", "Bearer " + u.access_token}}},
        {"tampered payload", bearer(s, tampered)},
        {"alg none", bearer(s, unsigned_token)},
        {"other secret", bearer(s, other_secret)},
        {"not a token", bearer(s, "garbage")},
    };
    for (const auto& c : cases) {
        for (const char* path : {"/auth/v1/user", "/rest/v1/tasks?select=id", "/storage/v1/object/info/avatars/x/y"}) {
            EXPECT_EQ(s.request("GET", path, "", c.headers).status, 401) << c.what << " " << path;
        }
    }
    // The untouched token still works, so the refusals above came from what was changed in each
    // row.
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", bearer(s, u)).status, 200);
    // 3601 s is one second more than an hour; the token that just worked is now refused, with a
    // message that names the reason.
    move_clock(s, 3'601'000);
    auto expired = s.request("GET", "/rest/v1/tasks?select=id", "", bearer(s, u));
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.json()["message"], "JWT expired");
}

}  // namespace
}  // namespace quillora::backend::testing

namespace quillora::backend::testing {
namespace {

TEST(Auth, WithEmailConfirmationSignUpWaitsForTheMailedCode) {
    // Needs a server of its own because the shared one signs users in at sign-up; the setting is
    // given in the environment at start.
    ServerOptions o;
    o.database_url = shared().database_url();
    o.env = {{"QUILLORA_EMAIL_CONFIRMATION", "1"}};
    auto s = Server::start(o);
    ASSERT_TRUE(s->error.empty()) << s->error;
    std::string email = unique_email("confirm");
    auto r = s->json("POST", "/auth/v1/signup", {{"email", email}, {"password", "a long password"}}, anon(*s));
    // Sign-up still succeeds with 200; the reply describes the user but has no tokens in it.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(r.json().contains("access_token")) << "no session before the address is confirmed";
    EXPECT_TRUE(r.json()["email_confirmed_at"].is_null());
    auto early = s->json("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", "a long password"}}, anon(*s));
    EXPECT_EQ(early.status, 400);
    // The password is right, so the code names the missing confirmation instead of calling the
    // credentials wrong.
    EXPECT_EQ(early.json()["error_code"], "email_not_confirmed");
    // The address is new to this test, so the first entry in its mailbox is the sign-up mail.
    std::string code = s->request("GET", "/test/v1/mailbox?email=" + http::encode_query_param(email)).json()[0]["code"];
    // Entering the code confirms the address and signs the user in with one call; after it the
    // password grant works as well.
    auto confirmed = s->json("POST", "/auth/v1/verify", {{"email", email}, {"token", code}, {"type", "signup"}}, anon(*s));
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    EXPECT_TRUE(confirmed.json().contains("access_token"));
    EXPECT_EQ(s->json("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", "a long password"}}, anon(*s)).status, 200);
}

}  // namespace
}  // namespace quillora::backend::testing
