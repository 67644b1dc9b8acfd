// Object storage: the owner's folder, quotas, size limit, signed URLs.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <sys/wait.h>

#include <fstream>
#include <map>

#include "harness.hpp"

namespace quillora::backend::testing {
namespace {

// An object's name in this bucket starts with its owner's id.
const std::string kAttachments = "/storage/v1/object/quillora-attachments/";
// Names in this bucket begin with "chat-images/" once more, so a full URL holds the bucket's name
// twice.
const std::string kChat = "/storage/v1/object/chat-images/";

// The folder that holds a user's objects in a bucket: the user id, in
// chat-images behind the repeated bucket name.
std::string folder(const std::string& bucket, const std::string& user_id) {
    return bucket == "chat-images" ? "chat-images/" + user_id : user_id;
}

// Without upsert a POST to an existing path is answered with 409, so tests that overwrite by POST
// must ask for it.
httplib::Headers typed(httplib::Headers h, const std::string& type, bool upsert = false) {
    h.emplace("Content-Type", type);
    if (upsert) h.emplace("x-upsert", "true");
    return h;
}

// Puts the server's clock back when the test ends, also when a failed ASSERT returns early. The
// server is shared, so a clock left ahead would reach the tests that follow. Holds a reference, so
// the server must outlive it.
struct ClockReset {
    const Server& s;
    ~ClockReset() { (void)s.json("POST", "/test/v1/clock", {{"offset_ms", 0}}); }
};

TEST(Storage, UploadDownloadInfoListSignAndDelete) {
    Server& s = shared();
    ClockReset reset{s};
    User u = sign_up(s, "store");
    auto h = bearer(s, u);
    // The plain name, with its space, is what replies carry; the URL below has the same name
    // percent-encoded.
    std::string path = u.id + "/task-1/photo one.jpg";
    std::string bytes = "\xff\xd8\xff\xe0 not really a jpeg \x00\x01";
    bytes += std::string(1000, '\x7f');
    std::string url = kAttachments + httplib::detail::encode_query_param(u.id) + "/task-1/photo%20one.jpg";
    auto up = s.request("POST", url, bytes, typed(h, "image/jpeg"));
    ASSERT_EQ(up.status, 200) << up.body;
    EXPECT_EQ(up.json()["Key"], "quillora-attachments/" + path);

    auto again = s.request("POST", url, "other", typed(h, "image/jpeg"));
    EXPECT_EQ(again.status, 409) << "an existing object is kept without x-upsert";
    // The code in the body is a string, unlike the numeric HTTP status.
    EXPECT_EQ(again.json()["statusCode"], "409");

    auto down = s.request("GET", url, "", h);
    ASSERT_EQ(down.status, 200);
    EXPECT_EQ(down.body, bytes);
    EXPECT_EQ(down.headers.find("Content-Type")->second, "image/jpeg");

    auto info = s.request("GET", "/storage/v1/object/info/quillora-attachments/" + u.id + "/task-1/photo%20one.jpg", "", h).json();
    EXPECT_EQ(info["size"], bytes.size());
    EXPECT_EQ(info["content_type"], "image/jpeg");

    // A listing goes one level deep: below the user's folder it shows "task-1", not the photo
    // inside it.
    auto list = s.json("POST", "/storage/v1/object/list/quillora-attachments", {{"prefix", u.id}}, h).json();
    ASSERT_TRUE(list.is_array()) << list.dump();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "task-1");

    auto signed_reply = s.json("POST", "/storage/v1/object/sign/quillora-attachments/" + u.id + "/task-1/photo%20one.jpg",
                               {{"expiresIn", 60}}, h);
    ASSERT_EQ(signed_reply.status, 200) << signed_reply.body;
    std::string signed_url = signed_reply.json()["signedURL"];
    // rfind with position 0 tests for a prefix.
    ASSERT_EQ(signed_url.rfind("/object/sign/quillora-attachments/", 0), 0u);
    // Anyone with the URL reads the object until it expires.
    EXPECT_EQ(s.request("GET", "/storage/v1" + signed_url).body, bytes);
    // Points the URL at another object and leaves the rest, signature included, as it was. The 11
    // characters are the encoded "photo%20one"; if the URL did not hold them in that form, replace
    // would throw.
    std::string other_object = signed_url;
    other_object.replace(other_object.find("photo%20one"), 11, "photo%20two");
    EXPECT_EQ(s.request("GET", "/storage/v1" + other_object).status, 400);
    // 61 seconds ahead, one past the 60 the URL was signed for. The clock stays there for the rest
    // of the test.
    ASSERT_EQ(s.json("POST", "/test/v1/clock", {{"offset_ms", 61'000}}).status, 200);
    EXPECT_EQ(s.request("GET", "/storage/v1" + signed_url).status, 400);

    // PUT replaces an existing object without x-upsert, where the POST above was refused.
    auto replaced = s.request("PUT", url, "tiny", typed(h, "image/png"));
    EXPECT_EQ(replaced.status, 200);
    EXPECT_EQ(s.request("GET", url, "", h).body, "tiny");

    EXPECT_EQ(s.request("DELETE", url, "", h).status, 200);
    // Once deleted the object is gone for reads and for a second delete alike.
    EXPECT_EQ(s.request("GET", url, "", h).status, 404);
    EXPECT_EQ(s.request("DELETE", url, "", h).status, 404);
}

TEST(Storage, AvatarsArePublicOtherBucketsAreNot) {
    Server& s = shared();
    User u = sign_up(s, "avatar");
    auto h = bearer(s, u);
    ASSERT_EQ(s.request("POST", "/storage/v1/object/avatars/" + u.id + "/avatar-1.png", "png", typed(h, "image/png")).status, 200);
    auto pub = s.request("GET", "/storage/v1/object/public/avatars/" + u.id + "/avatar-1.png");
    EXPECT_EQ(pub.status, 200);
    EXPECT_EQ(pub.body, "png");
    // The header matters here because anyone can open these uploaded files directly in a browser.
    EXPECT_NE(pub.headers.find("Content-Security-Policy"), pub.headers.end());
    ASSERT_EQ(s.request("POST", kChat + "chat-images/" + u.id + "/a.png", "png", typed(h, "image/png")).status, 200);
    // The picture was stored just above, so the 404 says that the bucket is not public, not that
    // the file is absent.
    EXPECT_EQ(s.request("GET", "/storage/v1/object/public/chat-images/chat-images/" + u.id + "/a.png").status, 404);
    // The ordinary route without a token asks for a login instead.
    EXPECT_EQ(s.request("GET", kChat + "chat-images/" + u.id + "/a.png").status, 401);
    EXPECT_EQ(s.request("POST", "/storage/v1/object/no-bucket/" + u.id + "/a.png", "x", typed(h, "image/png")).status, 404);
}

// One user tries every route into another's folder, in each bucket. The object's content is read
// back at the end of each round, since a refusal in the status alone would not prove that nothing
// was changed.
TEST(Storage, PathsOutsideTheCallersFolderAreRefused) {
    Server& s = shared();
    User a = sign_up(s, "victim");
    User c = sign_up(s, "thief");
    auto ha = bearer(s, a);
    auto hc = bearer(s, c);
    for (std::string bucket : {"quillora-attachments", "avatars", "chat-images"}) {
        std::string object = "/storage/v1/object/" + bucket + "/";
        // Each user's own folder: fa holds the object under test, fc is where the caller may
        // write.
        std::string fa = folder(bucket, a.id), fc = folder(bucket, c.id);
        ASSERT_EQ(s.request("POST", object + fa + "/t/secret.jpg", "secret", typed(ha, "image/jpeg")).status, 200);
        // 403 marks a well-formed path in a folder that is not the caller's. 400 marks a path that
        // is malformed even though it starts in the caller's own folder: a ".." step, plain or
        // encoded, an empty segment, an encoded NUL or an encoded backslash. The last case has no
        // folder at all.
        struct Case {
            std::string method, path;
            int status;
        } cases[] = {
            {"GET", object + fa + "/t/secret.jpg", 403},
            {"POST", object + fa + "/t/secret.jpg", 403},
            {"PUT", object + fa + "/t/secret.jpg", 403},
            {"DELETE", object + fa + "/t/secret.jpg", 403},
            {"GET", "/storage/v1/object/info/" + bucket + "/" + fa + "/t/secret.jpg", 403},
            {"POST", "/storage/v1/object/sign/" + bucket + "/" + fa + "/t/secret.jpg", 403},
            {"GET", "/storage/v1/object/authenticated/" + bucket + "/" + fa + "/t/secret.jpg", 403},
            {"POST", object + fc + "/../" + fa + "/t/secret.jpg", 400},
            {"POST", object + fc + "/%2e%2e/" + fa + "/t/secret.jpg", 400},
            {"POST", object + fc + "//x.jpg", 400},
            {"POST", object + fc + "/a%00b.jpg", 400},
            {"POST", object + fc + "/a%5Cb.jpg", 400},
            {"POST", object + "x.jpg", 403},
        };
        for (const auto& k : cases) {
            // Signing expects a JSON body; with the picture's body the request could fail for its
            // format before the folder is looked at.
            bool sign = k.path.find("/sign/") != std::string::npos;
            // Upsert is on, so a refused POST cannot be mistaken for the conflict with an existing
            // object.
            auto r = s.request(k.method, k.path, sign ? R"({"expiresIn":60})" : "overwrite",
                               typed(hc, sign ? "application/json" : "image/jpeg", true));
            EXPECT_EQ(r.status, k.status) << k.method << " " << k.path << " " << r.body;
        }
        auto listed = s.json("POST", "/storage/v1/object/list/" + bucket, {{"prefix", fa}}, hc);
        EXPECT_EQ(listed.status, 403);
        // The bulk form names its objects in the body, not in the URL, so it needs a check of its
        // own.
        auto bulk = s.json("DELETE", "/storage/v1/object/" + bucket, {{"prefixes", {fa + "/t/secret.jpg"}}}, hc);
        EXPECT_EQ(bulk.status, 403);
        // Read by the owner: neither "overwrite" nor a delete has reached the object.
        EXPECT_EQ(s.request("GET", object + fa + "/t/secret.jpg", "", ha).body, "secret") << bucket;
    }
}

// Ann sends Ben a picture: Ben (the other party of the message that names the
// object) may read and sign it; Cal may not, nor can a message that someone
// else sent about Ann's object open it to anyone.
TEST(Storage, ChatPicturesAreReadByTheOtherPartyOfTheirMessage) {
    Server& s = shared();
    User a = sign_up(s, "chat-ann");
    User b = sign_up(s, "chat-ben");
    User c = sign_up(s, "chat-cal");
    auto ha = bearer(s, a), hb = bearer(s, b), hc = bearer(s, c);
    // Each side acts with its own token, the asker to insert the pending row and the other to
    // accept it.
    auto befriend = [&](const User& from, const User& to) {
        auto asked = s.json("POST", "/rest/v1/friendships", {{"user_id", from.id}, {"friend_id", to.id}, {"status", "pending"}},
                            typed(bearer(s, from), "application/json"));
        ASSERT_EQ(asked.status, 201) << asked.body;
        auto answered = s.json("PATCH", "/rest/v1/friendships?user_id=eq." + from.id + "&friend_id=eq." + to.id,
                               {{"status", "accepted"}}, bearer(s, to));
        ASSERT_EQ(answered.status, 204) << answered.body;
    };
    befriend(a, b);
    // Ben is a friend of both, while Ann and Cal have no tie; Cal can only hear of the picture
    // through Ben.
    befriend(b, c);
    const std::string name = "chat-images/" + a.id + "/6f1c0e2a-1111-4222-8333-444455556666.png";
    // Yields ".../chat-images/chat-images/" and Ann's id: the bucket first, then the name's own
    // prefix.
    const std::string url = kChat + name;
    // Uploads go only into one's own folder behind the bucket's name.
    EXPECT_EQ(s.request("POST", kChat + a.id + "/x.png", "png", typed(ha, "image/png")).status, 403);
    // The right prefix with someone else's id is refused as well.
    EXPECT_EQ(s.request("POST", kChat + "chat-images/" + b.id + "/x.png", "png", typed(ha, "image/png")).status, 403);
    ASSERT_EQ(s.request("POST", url, "picture", typed(ha, "image/png")).status, 200);
    const std::string sign = "/storage/v1/object/sign/chat-images/" + name;
    // Friendship alone opens nothing. The 604800 seconds are seven days.
    EXPECT_EQ(s.json("POST", sign, {{"expiresIn", 604800}}, hb).status, 403) << "no message names it yet";

    // Sends an image message. The attachmentPath in its metadata is what ties the message to the
    // stored object.
    auto send = [&](const User& from, const User& to, const std::string& path) {
        auto sent = s.json("POST", "/rest/v1/messages",
                           {{"sender_id", from.id}, {"receiver_id", to.id}, {"content_type", "image"}, {"content", "[image]"},
                            {"metadata", {{"clientMessageId", "m"}, {"attachmentPath", path}}}},
                           bearer(s, from));
        ASSERT_EQ(sent.status, 201) << sent.body;
    };
    // The same signing request that was refused above now succeeds, with only this message in
    // between.
    send(a, b, name);
    auto signed_reply = s.json("POST", sign, {{"expiresIn", 604800}}, hb);
    ASSERT_EQ(signed_reply.status, 200) << signed_reply.body;
    EXPECT_EQ(s.request("GET", "/storage/v1" + signed_reply.json()["signedURL"].get<std::string>()).body, "picture");
    EXPECT_EQ(s.request("GET", url, "", hb).body, "picture");
    EXPECT_EQ(s.request("GET", "/storage/v1/object/authenticated/chat-images/" + name, "", hb).body, "picture");
    // Reading is all the receiver may do.
    EXPECT_EQ(s.request("POST", url, "mine", typed(hb, "image/png", true)).status, 403);
    EXPECT_EQ(s.request("DELETE", url, "", hb).status, 403);
    // Even the object's details stay with the owner, though its bytes can be read.
    EXPECT_EQ(s.request("GET", "/storage/v1/object/info/chat-images/" + name, "", hb).status, 403);

    // Ben passing the name on to Cal gives Cal nothing: Ben does not own it.
    send(b, c, name);
    // Cal is now the receiver of a message that names the object, but its sender is not the
    // object's owner.
    EXPECT_EQ(s.json("POST", sign, {{"expiresIn", 60}}, hc).status, 403);
    EXPECT_EQ(s.request("GET", url, "", hc).status, 403);
    EXPECT_EQ(s.json("POST", "/storage/v1/object/list/chat-images", {{"prefix", "chat-images/" + a.id}}, hc).status, 403);
    auto own = s.json("POST", "/storage/v1/object/list/chat-images", {{"prefix", "chat-images/" + a.id}}, ha);
    ASSERT_EQ(own.status, 200) << own.body;
    // The owner sees one object: the two uploads refused earlier left nothing in the folder.
    EXPECT_EQ(own.json().size(), 1u);
    EXPECT_EQ(s.request("DELETE", url, "", ha).status, 200);
}

TEST(Storage, UsageProceduresSeeWhatTheServerStored) {
    Server& s = shared();
    User u = sign_up(s, "usage");
    auto h = bearer(s, u);
    ASSERT_EQ(s.request("POST", kAttachments + u.id + "/t1/a.jpg", std::string(300, 'a'), typed(h, "image/jpeg")).status, 200);
    ASSERT_EQ(s.request("POST", kAttachments + u.id + "/t2/b.m4a", std::string(700, 'b'), typed(h, "audio/mp4")).status, 200);
    // Another bucket: these 3 bytes must not appear in the attachment figures below.
    ASSERT_EQ(s.request("POST", "/storage/v1/object/avatars/" + u.id + "/avatar.png", "png", typed(h, "image/png")).status, 200);
    auto usage = s.json("POST", "/rest/v1/rpc/get_attachment_cloud_storage_usage", Json::object(), h);
    ASSERT_EQ(usage.status, 200) << usage.body;
    // 300 + 700 bytes in two objects, without the avatar.
    EXPECT_EQ(usage.json()["used_bytes"], 1000);
    EXPECT_EQ(usage.json()["object_count"], 2);
    auto listed = s.json("POST", "/rest/v1/rpc/list_attachment_cloud_objects", Json::object(), h).json();
    ASSERT_EQ(listed.size(), 2u) << listed.dump();
    // Collected in a set, so the test does not depend on the order of the listing.
    std::set<std::string> paths = {listed[0]["object_path"], listed[1]["object_path"]};
    EXPECT_EQ(paths, (std::set<std::string>{u.id + "/t1/a.jpg", u.id + "/t2/b.m4a"}));
    ASSERT_EQ(s.request("DELETE", kAttachments + u.id + "/t1/a.jpg", "", h).status, 200);
    // The figures follow a delete at once: 1000 - 300.
    EXPECT_EQ(s.json("POST", "/rest/v1/rpc/get_attachment_cloud_storage_usage", Json::object(), h).json()["used_bytes"], 700);
    // The folder is the canonical id: another spelling of it is someone else's.
    std::string upper = u.id;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(s.request("POST", kAttachments + upper + "/t3/c.jpg", "c", typed(h, "image/jpeg")).status, 403);
}

TEST(Storage, SizeLimitAndQuotasHold) {
    // A server with small quotas shows the rule without writing 500 MB.
    ServerOptions o;
    // Joins the shared database with limits of its own, passed through its environment, so the
    // shared server's limits stay as they are.
    o.database_url = shared().database_url();
    o.env = {{"QUILLORA_STORAGE_QUOTA_BYTES", "1000"}, {"QUILLORA_STORAGE_QUOTA_OBJECTS", "3"}};
    auto s = Server::start(o);
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "quota");
    // Upsert is on for all uploads here, so that "a" can be written a second time.
    auto h = typed(bearer(*s, u), "application/octet-stream", true);
    std::string base = kAttachments + u.id + "/";
    EXPECT_EQ(s->request("POST", base + "a", std::string(600, 'a'), h).status, 200);
    // 600 + 500 = 1100 is over 1000.
    auto over = s->request("POST", base + "b", std::string(500, 'b'), h);
    EXPECT_EQ(over.status, 403) << over.body;
    EXPECT_EQ(over.json()["error"], "quota_exceeded");
    // Only 900 is counted. Adding it to the old 600 would give 1500 and a refusal.
    EXPECT_EQ(s->request("POST", base + "a", std::string(900, 'a'), h).status, 200) << "replacing counts the new size only";
    // 900 + 100 lands exactly on the limit, which is still allowed.
    EXPECT_EQ(s->request("POST", base + "b", std::string(100, 'b'), h).status, 200);
    // An empty object takes no bytes, so it fits a full quota, but it is the third object of
    // three.
    EXPECT_EQ(s->request("POST", base + "c", std::string(0, 'c'), h).status, 200);
    EXPECT_EQ(s->request("POST", base + "d", "", h).status, 403) << "a fourth object is over the count";
    // Deleting one frees its place in the count, and the same upload then goes through.
    EXPECT_EQ(s->request("DELETE", base + "c", "", h).status, 200);
    EXPECT_EQ(s->request("POST", base + "d", "", h).status, 200);
    // Chat pictures count per bucket, under their owner, like the rest.
    std::string chat = kChat + "chat-images/" + u.id + "/";
    // The attachments stand at their limit, yet 600 bytes fit here because this bucket has its own
    // sum. The next 500 would make 1100.
    EXPECT_EQ(s->request("POST", chat + "a.png", std::string(600, 'a'), h).status, 200);
    EXPECT_EQ(s->request("POST", chat + "b.png", std::string(500, 'b'), h).status, 403);

    // The usage answers the limits this server enforces, not the defaults.
    auto usage = s->json("POST", "/rest/v1/rpc/get_attachment_cloud_storage_usage", Json::object(), bearer(*s, u));
    ASSERT_EQ(usage.status, 200) << usage.body;
    // The objects are a with 900 bytes, b with 100 and the empty d; the chat picture is not among
    // them.
    EXPECT_EQ(usage.json(), Json::parse(R"({"used_bytes":1000,"limit_bytes":1000,"object_count":3,"object_limit":3})"));
}

TEST(Storage, AnObjectOfExactlyTheLargestSizeIsAccepted) {
    Server& s = shared();
    User u = sign_up(s, "largest");
    // 20 * 1024 * 1024 is 20,971,520 bytes. The limit is inclusive: this size passes and one byte
    // more gets 413.
    auto r = s.request("POST", kAttachments + u.id + "/max.bin", std::string(20 * 1024 * 1024, 'm'),
                       typed(bearer(s, u), "application/octet-stream"));
    EXPECT_EQ(r.status, 200) << r.body;
    auto over = s.request("POST", kAttachments + u.id + "/over.bin", std::string(20 * 1024 * 1024 + 1, 'm'),
                          typed(bearer(s, u), "application/octet-stream"));
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.json()["statusCode"], "413");
}

// Regular files under a server's storage folder, by path inside it.
std::set<std::string> stored_files(const Server& s) {
    std::set<std::string> out;
    std::filesystem::path root = s.data_dir() + "/data/storage";
    std::error_code ec;
    // A folder that cannot be opened gives an empty set, because errors go to ec and end the loop.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Relative and with forward slashes, so the paths compare equal to those that
        // unnamed_files and version_file_of build.
        if (it->is_regular_file()) out.insert(std::filesystem::relative(it->path(), root).generic_string());
    }
    return out;
}

// Files in a server's storage folder that no row names: bytes left behind
// (the folder's mark is no stored bytes). The folder may be shared with other
// servers over the same database.
std::set<std::string> unnamed_files(const Server& s) {
    std::set<std::string> named = {"database_id"};
    std::istringstream rows(sql(s, "select version from storage.objects where version is not null"));
    // One version per line of the result. A version's file lies in a folder named after its first
    // two characters: "ab12" is expected at "versions/ab/ab12".
    for (std::string v; std::getline(rows, v);) named.insert("versions/" + v.substr(0, 2) + "/" + v);
    std::set<std::string> out;
    // Works one way only: a row whose file is absent does not show here, as that file may lie in
    // another server's folder.
    for (const auto& f : stored_files(s)) {
        if (!named.contains(f)) out.insert(f);
    }
    return out;
}

// The place where the current bytes of an attachment should lie, in the form stored_files reports.
// The object must have a version, or the result names no file.
std::string version_file_of(const Server& s, const std::string& name) {
    std::string v = sql(s, "select version from storage.objects where bucket_id = 'quillora-attachments' and name = '" + name + "'");
    return "versions/" + v.substr(0, 2) + "/" + v;
}

// Deletes racing re-uploads of the same paths, round after round: whatever
// the order, an object the server answers for always has its bytes, and
// they are one whole version.
TEST(Storage, DeletesRacingReuploadsNeverLeaveARowWithoutBytes) {
    Server& s = shared();
    User u = sign_up(s, "race");
    auto h = typed(bearer(s, u), "image/jpeg", true);
    constexpr int kPaths = 6;
    constexpr int kRounds = 20;
    auto url = [&](int i) { return kAttachments + u.id + "/race/" + std::to_string(i) + ".jpg"; };
    // A body names its round and path, so bytes of another object or an older round are noticed.
    // The padding gives it some length.
    auto bytes = [](int round, int i) { return "round " + std::to_string(round) + " path " + std::to_string(i) + std::string(2000, '.'); };
    Json paths = Json::array();
    for (int i = 0; i < kPaths; ++i) paths.push_back(u.id + "/race/" + std::to_string(i) + ".jpg");
    int survived = 0;
    for (int round = 0; round < kRounds; ++round) {
        // First uploads use the even number 2 * round and the racing ones the odd number after it:
        // round 3 writes 6, then 7. The check can thus accept exactly these two.
        for (int i = 0; i < kPaths; ++i) ASSERT_EQ(s.request("POST", url(i), bytes(2 * round, i), h).status, 200);
        std::vector<std::thread> racers;
        // One bulk delete covers all six paths while the single requests run.
        racers.emplace_back([&] { (void)s.json("DELETE", "/storage/v1/object/quillora-attachments", {{"prefixes", paths}}, h); });
        for (int i = 0; i < kPaths; ++i) {
            // Even paths get an upload, odd ones a delete and an upload, so with the bulk delete
            // ten threads run. The index is captured by copy because the loop changes it while
            // they run.
            racers.emplace_back([&, i] { (void)s.request(i % 2 ? "DELETE" : "POST", url(i), i % 2 ? "" : bytes(2 * round + 1, i), h); });
            if (i % 2) racers.emplace_back([&, i] { (void)s.request("POST", url(i), bytes(2 * round + 1, i), h); });
        }
        // All racers must be done before the checks, and before the locals they refer to go away.
        for (auto& t : racers) t.join();
        for (int i = 0; i < kPaths; ++i) {
            auto info = s.request("GET", "/storage/v1/object/info/quillora-attachments/" + paths[i].get<std::string>(), "", h);
            // Gone is a valid outcome when a delete came last.
            if (info.status == 404) continue;
            ASSERT_EQ(info.status, 200) << info.body;
            ++survived;
            auto down = s.request("GET", url(i), "", h);
            // The row was just found and nothing else is running, so the bytes must be there.
            ASSERT_EQ(down.status, 200) << "round " << round << " path " << i << ": the row lost its bytes " << down.body;
            // The size kept in the row must belong to the same version as the bytes.
            EXPECT_EQ(down.body.size(), info.json()["size"].get<std::size_t>());
            EXPECT_TRUE(down.body == bytes(2 * round, i) || down.body == bytes(2 * round + 1, i)) << down.body.substr(0, 40);
        }
    }
    // If every path ended as 404 the checks above would never have run, and the test would pass
    // without showing anything.
    EXPECT_GT(survived, 0) << "some re-uploads should land after the deletes";
}

// The server is killed after an upload's bytes are in place and before its
// row commits, once over an existing object and once for a new one: after a
// restart the old object is whole and unchanged, the new one does not exist,
// and no file is left that no row names.
TEST(Storage, AServerKilledBetweenBytesAndRowLosesNothingAndLeavesNothing) {
    ServerOptions o;
    o.database_url = shared().database_url();
    // A server of its own, because it gets killed; the shared one must stay up for the other
    // tests.
    auto s = Server::start(o);
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "crash");
    auto h = typed(bearer(*s, u), "image/jpeg", true);
    const std::string kept = kAttachments + u.id + "/kept.jpg";
    const std::string fresh = kAttachments + u.id + "/fresh.jpg";
    ASSERT_EQ(s->request("POST", kept, "the first version", h).status, 200);
    for (const auto& [target, body] : {std::pair{kept, std::string("a second version, never committed")},
                                       std::pair{fresh, std::string("a new object, never committed")}}) {
        // Set before each upload and for that path only, so the earlier upload of the first
        // version goes through normally.
        ASSERT_EQ(s->json("POST", "/test/v1/faults", {{"kind", "crash"}, {"point", "storage_before_commit"}, {"path", target}}).status, 200);
        // Status 0 means that no reply arrived, as the process died during the request. The type
        // is image/png here so that a changed type would show on the kept object.
        EXPECT_EQ(s->request("POST", target, body, typed(bearer(*s, u), "image/png", true)).status, 0);
        // The process must have ended before it is started again. SIGKILL gives it no chance to
        // clean up, so whatever tidying is needed falls to the restart.
        int status = s->wait_exit();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(s->restart()) << s->error;
    }
    auto down = s->request("GET", kept, "", h);
    EXPECT_EQ(down.status, 200);
    EXPECT_EQ(down.body, "the first version");
    EXPECT_EQ(down.headers.find("Content-Type")->second, "image/jpeg");
    EXPECT_EQ(s->request("GET", "/storage/v1/object/info/quillora-attachments/" + u.id + "/fresh.jpg", "", h).status, 404);
    EXPECT_EQ(s->request("GET", fresh, "", h).status, 404);
    auto usage = s->json("POST", "/rest/v1/rpc/get_attachment_cloud_storage_usage", Json::object(), h).json();
    // "the first version" is 17 bytes; neither upload that was cut off counts toward the usage.
    EXPECT_EQ(usage["used_bytes"], 17);
    EXPECT_EQ(usage["object_count"], 1);
    EXPECT_EQ(unnamed_files(*s), std::set<std::string>{}) << "only named versions' bytes remain";
    // The other direction: the kept object's current version does have its file.
    EXPECT_TRUE(stored_files(*s).contains(version_file_of(*s, u.id + "/kept.jpg")));
    // And the path takes a new version as usual.
    ASSERT_EQ(s->request("POST", fresh, "now committed", h).status, 200);
    EXPECT_EQ(s->request("GET", fresh, "", h).body, "now committed");
}

// Bytes an earlier server stored under the object's own path stay readable:
// the start moves them under a version and removes what no row names.
TEST(Storage, BytesStoredInTheEarlierLayoutAreMovedIntoPlaceAtStart) {
    ServerOptions o;
    o.database_url = shared().database_url();
    auto s = Server::start(o);
    ASSERT_TRUE(s->error.empty()) << s->error;
    User u = sign_up(*s, "layout");
    auto h = typed(bearer(*s, u), "image/jpeg", true);
    // One name has a space, so that a file name needing encoding in URLs is moved too.
    std::map<std::string, std::string> objects = {{u.id + "/t/a b.jpg", "bytes of a"}, {u.id + "/t/c.jpg", "bytes of c"}};
    for (const auto& [name, body] : objects) {
        // Skips the id and the three characters of "/t/", leaving the file name alone to be
        // encoded.
        ASSERT_EQ(s->request("POST", kAttachments + u.id + "/t/" + httplib::detail::encode_query_param(name.substr(u.id.size() + 3)),
                             body, h).status,
                  200);
    }
    // The files are rearranged while the server is down, since it is the start that moves them.
    s->stop();
    std::filesystem::path storage = s->data_dir() + "/data/storage";
    for (const auto& [name, body] : objects) {
        // The version has to be read before the update below clears it, or the file could no
        // longer be found.
        std::string version = sql(*s, "select version from storage.objects where bucket_id = 'quillora-attachments' and name = '" + name + "'");
        auto old_place = storage / "quillora-attachments" / name;
        std::filesystem::create_directories(old_place.parent_path());
        // Undoes the current layout for this object: its bytes go back under its own name, and the
        // null version below marks the row as not yet moved.
        std::filesystem::rename(storage / "versions" / version.substr(0, 2) / version, old_place);
        sql(*s, "update storage.objects set version = null where bucket_id = 'quillora-attachments' and name = '" + name + "'");
    }
    // What an interrupted earlier server could leave: bytes without a row, a temporary file.
    std::ofstream(storage / "quillora-attachments" / u.id / "t" / "gone.jpg") << "no row";
    std::ofstream(storage / "quillora-attachments" / u.id / ".upload-0123abcd") << "cut off";
    ASSERT_TRUE(s->restart()) << s->error;
    for (const auto& [name, body] : objects) {
        auto down = s->request("GET", kAttachments + u.id + "/t/" + httplib::detail::encode_query_param(name.substr(u.id.size() + 3)), "", h);
        EXPECT_EQ(down.body, body) << name;
    }
    // Both strays, the file without a row and the temporary one, are gone.
    EXPECT_EQ(unnamed_files(*s), std::set<std::string>{});
    auto files = stored_files(*s);
    for (const auto& [name, body] : objects) EXPECT_TRUE(files.contains(version_file_of(*s, name))) << name;
    // The old folder is removed as well, not just emptied.
    EXPECT_FALSE(std::filesystem::exists(storage / "quillora-attachments" / u.id));
    // Started once more to show that objects already under a version are left as they are.
    ASSERT_TRUE(s->restart()) << s->error;
    EXPECT_EQ(stored_files(*s), files) << "a second start changes nothing";
}

}  // namespace
}  // namespace quillora::backend::testing
