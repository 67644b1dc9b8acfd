// Friends and chat over HTTP: paging a conversation by a cursor that keeps
// messages of one timestamp, blocking in one call, and the invite rate limit,
// whose refusals the server notes after the procedure's own work rolled back.
#include <gtest/gtest.h>

#include <set>

#include "harness.hpp"

namespace quillora::backend::testing {
namespace {

// Used on whole filter expressions and on the cursor's time, whose '+' a query parser would
// otherwise read as a space.
std::string enc(const std::string& v) { return http::encode_query_param(v); }

// Takes the headers by value, so the result of bearer() can be extended inside a call without
// touching the caller's copy.
http::Headers with(http::Headers h, const std::string& name, const std::string& value) {
    h.emplace(name, value);
    return h;
}

// Makes a friendship the way two clients do: the asker inserts a pending row, then the other party
// accepts it with their own token. A failed ASSERT leaves only this helper, so the calling test
// runs on after it.
void befriend(const Server& s, const User& from, const User& to) {
    auto asked = s.json("POST", "/rest/v1/friendships", {{"user_id", from.id}, {"friend_id", to.id}, {"status", "pending"}},
                        bearer(s, from));
    ASSERT_EQ(asked.status, 201) << asked.body;
    // The filter must name the pair in the direction it was asked, the asker as user_id, or it
    // matches no row.
    auto answered = s.json("PATCH", "/rest/v1/friendships?user_id=eq." + from.id + "&friend_id=eq." + to.id,
                           {{"status", "accepted"}}, bearer(s, to));
    ASSERT_EQ(answered.status, 204) << answered.body;
}

// The text doubles as clientMessageId, so messages with different texts also have different client
// ids.
Json text_message(const User& from, const User& to, const std::string& text) {
    return {{"sender_id", from.id}, {"receiver_id", to.id}, {"content_type", "text"}, {"content", text},
            {"metadata", {{"clientMessageId", text}}}};
}

// Eight messages in pages of three come as 3, 3 and 2. Page one holds the three later ones; pages
// two and three split the five that share a timestamp, which a cursor on time alone could not
// continue through.
TEST(Social, OlderMessagesPageWithoutSkippingOnesThatShareATimestamp) {
    Server& s = shared();
    User a = sign_up(s, "page-ann");
    User b = sign_up(s, "page-ben");
    befriend(s, a, b);
    // Five messages of one insert share its timestamp; three more follow.
    Json batch = Json::array();
    for (int i = 0; i < 5; ++i) batch.push_back(text_message(a, b, "same-" + std::to_string(i)));
    ASSERT_EQ(s.json("POST", "/rest/v1/messages", batch, bearer(s, a)).status, 201);
    // One request each, so that these get times of their own and the newest-first order among them
    // can be checked.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(s.json("POST", "/rest/v1/messages", text_message(b, a, "later-" + std::to_string(i)), bearer(s, b)).status,
                  201);
    }
    // Covers both directions of the conversation. Ordering by id after created_at makes the order
    // total, which the cursor depends on.
    const std::string conversation = "/rest/v1/messages?select=id,content,created_at&or=" +
                                     enc("(and(sender_id.eq." + a.id + ",receiver_id.eq." + b.id + "),and(sender_id.eq." +
                                         b.id + ",receiver_id.eq." + a.id + "))") +
                                     "&order=created_at.desc,id.desc&limit=3";
    std::vector<std::string> seen;
    std::string cursor;
    // Three pages are enough; the bound of five ends the loop even if a cursor failed to advance.
    for (int page = 0; page < 5; ++page) {
        auto r = s.request("GET", conversation + cursor, "", bearer(s, b));
        ASSERT_EQ(r.status, 200) << r.body;
        Json rows = r.json();
        for (const auto& row : rows) seen.push_back(row["content"]);
        // A short page is the last one. Leaving here also keeps back() from being called on an
        // empty array.
        if (rows.size() < 3) break;
        const std::string t = rows.back()["created_at"];
        const std::string id = rows.back()["id"];
        ASSERT_NE(t.find('+'), std::string::npos) << "the cursor's time carries its offset: " << t;
        // Takes rows strictly older, or of the same time with a smaller id, matching the
        // descending order. It replaces the previous cursor and is a second "or" beside the
        // conversation's, so both must hold.
        cursor = "&or=(created_at.lt." + enc(t) + ",and(created_at.eq." + enc(t) + ",id.lt." + id + "))";
    }
    // The count shows a skipped message, the set below a repeated one.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 8u) << "no message twice";
    EXPECT_EQ(seen[0], "later-2");
    EXPECT_EQ(seen[2], "later-0");
}

TEST(Social, BlockingIsOneCallThatAlsoEndsTheFriendship) {
    Server& s = shared();
    User a = sign_up(s, "block-ann");
    User b = sign_up(s, "block-ben");
    befriend(s, a, b);
    ASSERT_EQ(s.json("POST", "/rest/v1/messages", text_message(a, b, "hi"), bearer(s, a)).status, 201);
    const std::string block = "/rest/v1/rpc/block_user";
    EXPECT_EQ(s.json("POST", block, {{"p_blocked_id", b.id}}, bearer(s, b)).status, 400) << "not oneself";
    // The second call repeats the block and must also answer 200.
    for (int i = 0; i < 2; ++i) {
        auto r = s.json("POST", block, {{"p_blocked_id", a.id}}, bearer(s, b));
        EXPECT_EQ(r.status, 200) << r.body;
    }
    // Asked as the blocked user, whose view of the friendship has to be gone too.
    EXPECT_EQ(s.request("GET", "/rest/v1/friendships?select=id", "", bearer(s, a)).json().size(), 0u);
    EXPECT_EQ(s.request("GET", "/rest/v1/chat_sessions?select=peer_id", "", bearer(s, b)).json().size(), 0u);
    EXPECT_EQ(s.json("POST", "/rest/v1/messages", text_message(a, b, "hello?"), bearer(s, a)).status, 403);
    auto listed = s.request("GET", "/rest/v1/user_blocks?select=blocked_id&blocker_id=eq." + b.id, "", bearer(s, b)).json();
    // Two calls leave a single row.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["blocked_id"], a.id);
}

TEST(Social, GuessingInviteCodesStopsAfterTenTries) {
    Server& s = shared();
    User a = sign_up(s, "invite-ann");
    User b = sign_up(s, "invite-ben");
    // An id that starts with 6f1c0e gives R86F1C0E, eight characters like the wrong codes below.
    std::string code = "R8" + a.id.substr(0, 6);
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (auto& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto made = s.json("POST", "/rest/v1/friend_invites",
                       {{"user_id", a.id}, {"invite_code", code}, {"expires_at", "2100-01-01T00:00:00Z"}},
                       with(bearer(s, a), "Prefer", "return=representation"));
    ASSERT_EQ(made.status, 201) << made.body;
    // Compared as text: a date in 2099 or before sorts below "2100", while the requested
    // "2100-01-01..." sorts above it.
    EXPECT_LT(made.json()[0]["expires_at"].get<std::string>(), "2100") << "a code lives at most 30 days";
    const std::string use = "/rest/v1/rpc/use_friend_invite";
    // NOPE1000 to NOPE1009: all ten are still answered as unknown codes, not as refusals.
    for (int i = 0; i < 10; ++i) {
        auto r = s.json("POST", use, {{"p_invite_code", "NOPE" + std::to_string(1000 + i)}}, bearer(s, b));
        EXPECT_EQ(r.status, 404) << r.body;
    }
    // The eleventh try carries the real code, so a refusal can only come from the count of tries.
    auto refused = s.json("POST", use, {{"p_invite_code", code}}, bearer(s, b));
    EXPECT_EQ(refused.status, 409) << refused.body;
    EXPECT_EQ(refused.json()["code"], "55000");
    EXPECT_NE(refused.json()["message"].get<std::string>().find("too many"), std::string::npos);
    EXPECT_EQ(s.request("GET", "/rest/v1/friendships?select=id", "", bearer(s, a)).json().size(), 0u);
}

}  // namespace
}  // namespace quillora::backend::testing
