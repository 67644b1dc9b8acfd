// Functions: account deletion and the AI proxies against a scripted stand-in.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace quillora::backend::testing {
namespace {

// Works on a copy, so the caller's own headers stay without consent and can still be used to test
// the refusal.
http::Headers consent(http::Headers h) {
    h.emplace("X-Quillora-AI-Consent", "1");
    return h;
}

TEST(Functions, DeleteAccountRemovesOnlyTheCallersAccount) {
    Server& s = shared();
    // Both accounts own a task with the id "t". If the deletion went by id instead of by owner,
    // the last check would miss the row of the one who stays.
    User a = sign_up(s, "leaving");
    User b = sign_up(s, "staying");
    auto ha = bearer(s, a);
    ASSERT_EQ(s.json("POST", "/rest/v1/tasks", {{"id", "t"}, {"title", "mine"}}, ha).status, 201);
    ASSERT_EQ(s.request("POST", "/storage/v1/object/quillora-attachments/" + a.id + "/t/p.jpg", "jpg",
                        {{"apikey", s.anon_key()}, {"Authorization", "Bearer " + a.access_token}, {"Content-Type", "image/jpeg"}})
                  .status,
              200);
    ASSERT_EQ(s.json("POST", "/rest/v1/tasks", {{"id", "t"}, {"title", "theirs"}}, bearer(s, b)).status, 201);

    // The id in the body must be that of the token's owner. Here a's token names b: the answer is
    // 403, and b's session must still work.
    auto refused = s.json("POST", "/functions/v1/delete-account", {{"expectedSupabaseUserId", b.id}, {"apple", nullptr}}, ha);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", bearer(s, b)).status, 200);

    auto done = s.json("POST", "/functions/v1/delete-account", {{"expectedSupabaseUserId", a.id}, {"apple", nullptr}}, ha);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json()["ok"], true);
    EXPECT_EQ(done.json()["supabaseDeleted"], true);
    EXPECT_EQ(s.json("POST", "/auth/v1/token?grant_type=password", {{"email", a.email}, {"password", a.password}}, anon(s)).status, 400);
    // The deleted account's tokens end with it, on every route.
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", ha).status, 401);
    EXPECT_EQ(s.request("GET", "/rest/v1/tasks?select=id", "", ha).status, 401);
    EXPECT_EQ(s.request("GET", "/storage/v1/object/quillora-attachments/" + a.id + "/t/p.jpg", "", ha).status, 401);
    // Counted in the database itself, because the API now answers 401 to this account and could
    // not show whether rows were left behind.
    EXPECT_EQ(sql(s, "select count(*) from public.tasks where user_id = '" + a.id + "'"), "0");
    EXPECT_EQ(sql(s, "select count(*) from storage.objects where owner = '" + a.id + "'"), "0");
    EXPECT_EQ(s.request("GET", "/rest/v1/tasks?select=title", "", bearer(s, b)).json()[0]["title"], "theirs");
}

// What the account wrote into something another account keeps (here the
// maker's reply in someone's bug report thread) stays, without its author.
TEST(Functions, DeleteAccountClearsAuthorshipWhereTheSchemaKeepsTheRow) {
    Server& s = shared();
    User maker = sign_up(s, "maker");
    User reporter = sign_up(s, "reporter");
    auto hr = bearer(s, reporter);
    // Makes the insert answer with the stored row, which is where the report's id is taken from
    // below.
    hr.emplace("Prefer", "return=representation");
    auto report = s.json("POST", "/rest/v1/bug_reports", {{"description", "the calendar froze"}}, hr);
    ASSERT_EQ(report.status, 201) << report.body;
    std::string report_id = report.json()[0]["id"];
    // Written straight into the table, and before the reporter's "thanks", so that ordering by
    // created_at puts the maker's message first.
    sql(s, "insert into public.bug_report_followups(report_id, sender_id, sender_role, message) values ('" + report_id +
               "', '" + maker.id + "', 'maker', 'fixed in the next version')");
    ASSERT_EQ(s.json("POST", "/rest/v1/bug_report_followups",
                     {{"report_id", report_id}, {"sender_id", reporter.id}, {"sender_role", "user"}, {"message", "thanks"}}, hr)
                  .status,
              201);

    auto done = s.json("POST", "/functions/v1/delete-account", {{"expectedSupabaseUserId", maker.id}, {"apple", nullptr}},
                       bearer(s, maker));
    ASSERT_EQ(done.status, 200) << done.body;
    // Read as the reporter, who keeps the thread: the maker's row still has its message but a null
    // sender_id, while the reporter's own row is unchanged.
    auto thread = s.request("GET", "/rest/v1/bug_report_followups?select=message,sender_id&order=created_at", "", bearer(s, reporter));
    EXPECT_EQ(thread.json(), Json::parse(R"([{"message":"fixed in the next version","sender_id":null},)"
                                         R"({"message":"thanks","sender_id":")" + reporter.id + R"("}])"));
}

TEST(Functions, AiProxiesWithoutAConfiguredServiceSayNotConfigured) {
    // launch() hands the server only the variables start() collected, so AI settings in the
    // environment of whoever runs the tests cannot reach this server.
    Server& s = shared();
    User u = sign_up(s, "noai");
    auto h = consent(bearer(s, u));
    for (const char* fn : {"deepseek-proxy", "gemini-proxy", "tencent-asr"}) {
        auto r = s.json("POST", std::string("/functions/v1/") + fn, {{"messages", Json::array()}}, h);
        EXPECT_EQ(r.status, 501) << fn;
        EXPECT_EQ(r.json()["error"], "not_configured") << fn;
    }
    // An unknown function is 404, which keeps it apart from a known one that lacks its service,
    // 501.
    EXPECT_EQ(s.json("POST", "/functions/v1/unknown", Json::object(), h).status, 404);
}

TEST(Functions, AiProxiesForwardToTheConfiguredService) {
    // Declared before the server, so it is destroyed after it and the server never outlives the
    // service it forwards to.
    FakeAi ai;
    ServerOptions o;
    o.database_url = shared().database_url();
    o.env = {{"QUILLORA_AI_URL", ai.base_url()}, {"QUILLORA_AI_KEY", "sk-test"},
             {"QUILLORA_ASR_URL", ai.base_url()}, {"QUILLORA_ASR_KEY", "asr-test"}};
    auto s = Server::start(o);
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "ai");
    auto h = consent(bearer(*s, u));
    Json chat = {{"messages", {{{"role", "system"}, {"content", "be brief"}}, {{"role", "user"}, {"content", "hi"}}}},
                 {"temperature", 0.2}, {"maxTokens", 100}, {"responseFormat", "json_object"}, {"taskExtraction", "text"}};

    // The same body as the accepted call below, sent without the consent header, so the 403 can
    // only come from the missing consent.
    auto no_consent = s->json("POST", "/functions/v1/deepseek-proxy", chat, bearer(*s, u));
    EXPECT_EQ(no_consent.status, 403);

    auto r = s->json("POST", "/functions/v1/deepseek-proxy", chat, h);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["choices"][0]["finish_reason"], "stop");
    Json sent = ai.last_request();
    EXPECT_EQ(ai.last_path(), "/v1/chat/completions");
    EXPECT_EQ(sent["authorization"], "Bearer sk-test");
    // The proxy renames and reshapes fields: maxTokens 100 arrives as max_tokens 100, and the
    // string in responseFormat arrives as an object with a type.
    EXPECT_EQ(sent["max_tokens"], 100);
    EXPECT_EQ(sent["response_format"]["type"], "json_object");
    EXPECT_EQ(sent["messages"].size(), 2u);

    Json photo = chat;
    photo["mimeType"] = "image/png";
    photo["imageBase64"] = "iVBORw0KGgo=";
    ASSERT_EQ(s->json("POST", "/functions/v1/gemini-proxy", photo, h).status, 200);
    // Index 1 is the user's message. Its plain text "hi" turns into a list: the text first, then
    // the picture as a data URL joined from mimeType and imageBase64.
    Json parts = ai.last_request()["messages"][1]["content"];
    ASSERT_TRUE(parts.is_array());
    EXPECT_EQ(parts[0]["text"], "hi");
    EXPECT_EQ(parts[1]["image_url"]["url"], "data:image/png;base64,iVBORw0KGgo=");
    // The space and the exclamation mark are outside the base64 alphabet; everything else in the
    // request is still valid.
    photo["imageBase64"] = "not base64!";
    EXPECT_EQ(s->json("POST", "/functions/v1/gemini-proxy", photo, h).status, 400);

    ai.answer(200, R"({"text":"buy milk tomorrow"})");
    auto heard = s->json("POST", "/functions/v1/tencent-asr",
                         {{"audio", "UklGRiQAAABXQVZF"}, {"format", "wav"}, {"sampleRate", 16000}, {"locale", "en-US"}}, h);
    ASSERT_EQ(heard.status, 200) << heard.body;
    EXPECT_EQ(heard.json()["text"], "buy milk tomorrow");
    EXPECT_EQ(ai.last_path(), "/v1/audio/transcriptions");
    // The locale is cut down to its language: en-US arrives as en.
    EXPECT_EQ(ai.last_request()["language"], "en");

    // The service's 500 and its HTML must not be passed through; the caller gets a 502 instead.
    ai.answer(500, "<html>upstream down</html>");
    auto down = s->json("POST", "/functions/v1/deepseek-proxy", chat, h);
    EXPECT_EQ(down.status, 502);
    EXPECT_TRUE(down.has_header("sb-project-ref")) << "the server's own failure, not a gateway's";
}

}  // namespace
}  // namespace quillora::backend::testing
