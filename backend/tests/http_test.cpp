// The HTTP layer: pipelined and malformed requests on one connection, the
// public info endpoint, tokens from elsewhere, a bucket's top level, a full
// disk and a write too large to finish in time.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "harness.hpp"
#include "tokens.hpp"

namespace quillora::backend::testing {
namespace {

// Writes `bytes` on one TLS connection and reads until the server closes it;
// answers the status of every answer it sent.
std::vector<int> statuses_on_one_connection(int port, const std::string& bytes) {
    // A raw socket sends the bytes exactly as given, so a case can be malformed or hold several
    // requests, which Server::request, taking one method and path, has no way to express.
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    // Longer than the server's keep-alive, so only its closing ends the read.
    timeval tv{30, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<int> out;
    // A failed connection answers -1, which no HTTP status equals, so the caller's comparison
    // fails and shows why.
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return {-1};
    }
    // An OpenSSL client context does not verify the peer unless told to, so the handshake accepts
    // the certificate the server made for itself.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, sock);
    std::string received;
    // All requests go out in one write, before any answer is read. When the handshake or the write
    // fails, nothing is read and the result is an empty list, distinct from the -1 above.
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0) {
        char buf[16384];
        // Closing, an error and the 30 s timeout all give n <= 0 and end the loop; what arrived
        // before that is kept and counted.
        for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;) received.append(buf, static_cast<size_t>(n));
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the session does not close the
    // socket and it needs its own close.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    // OpenSSL keeps its error queue per thread; an entry left here could be taken for the failure
    // of a later TLS call on this thread.
    ERR_clear_error();
    ::close(sock);
    // The search covers the whole stream, bodies included, so it counts correctly only while no
    // body contains such a status line. "HTTP/1.1 200 OK" yields 200.
    static const std::regex status_line("HTTP/1\\.1 ([0-9]{3}) ");
    for (auto it = std::sregex_iterator(received.begin(), received.end(), status_line); it != std::sregex_iterator(); ++it) {
        out.push_back(std::stoi((*it)[1]));
    }
    return out;
}

TEST(Http, OneAnswerPerRequestAndNoneAfterAnUnreadableOne) {
    Server& s = shared();
    const std::string health = "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Asking for the close lets the read loop end right after the last answer instead of waiting
    // for the keep-alive to run out.
    const std::string last = "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // With its name and line end this header line is 9010 bytes long.
    const std::string long_header = "X-Long: " + std::string(9000, 'a') + "\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> statuses;
    } cases[] = {
        {"two requests sent at once", health + last, {200, 200}},
        {"three requests sent at once", health + health + last, {200, 200, 200}},
        {"a header line over the limit, then a request",
         "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + long_header + "X-After: 1\r\n\r\n" + health, {400}},
        {"the same on HEAD, whose answer has no body",
         "HEAD /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + long_header + "\r\n" + health, {400}},
        {"a request line over the limit, then a request",
         "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + health, {414}},
        {"a request, then one with a header line over the limit",
         health + "GET /auth/v1/health HTTP/1.1\r\n" + long_header + "\r\n" + health, {200, 400}},
    };
    // The exact list matters: in the first over-limit case {400, 200} would mean the server took
    // up reading again after the bad request and answered the one behind it.
    for (const auto& c : cases) {
        EXPECT_EQ(statuses_on_one_connection(s.port(), c.bytes), c.statuses) << c.what;
    }
}

TEST(Http, InfoNeedsNoKeyAndAnswersNameVersionAndThePublishableKey) {
    Server& s = shared();
    auto r = s.request("GET", "/server/v1/info");
    ASSERT_EQ(r.status, 200) << r.body;
    Json info = r.json();
    ASSERT_TRUE(info.is_object());
    // Comparing the whole set of names makes the test fail on an added member as well as on a
    // missing one, so nothing further can slip into this keyless answer unnoticed.
    std::set<std::string> members;
    for (const auto& [k, v] : info.items()) members.insert(k);
    EXPECT_EQ(members, (std::set<std::string>{"name", "version", "anon_key"}));
    EXPECT_EQ(info["name"], "quillora-server");
    EXPECT_TRUE(info["version"].is_string() && !info["version"].get<std::string>().empty());
    EXPECT_EQ(info["anon_key"], s.anon_key());
    // The key it answers is one requests are accepted with.
    std::string key = info["anon_key"];
    auto signed_up = s.json("POST", "/auth/v1/signup", {{"email", unique_email("info")}, {"password", "a long password"}},
                            {{"apikey", key}, {"Authorization", "Bearer " + key}});
    EXPECT_EQ(signed_up.status, 200) << signed_up.body;
}

// The certificate the server makes for itself: the program's web view (GnuTLS) refuses a
// version 1 certificate that carries extensions, so pictures from the server never showed.
TEST(Http, ItsOwnCertificateIsAVersion3CertificateNamingLocalhost) {
    Server& s = shared();
    BIO* bio = BIO_new_file((s.data_dir() + "/data/tls_cert.pem").c_str(), "r");
    ASSERT_NE(bio, nullptr);
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    // The parsed certificate does not depend on the file handle, so the handle is released before
    // the assertion that may leave the test.
    BIO_free(bio);
    ASSERT_NE(cert, nullptr);
    // The encoded version counts from zero: X509_VERSION_3 is the value 2, so comparing with a
    // plain 3 would be wrong.
    EXPECT_EQ(X509_get_version(cert), X509_VERSION_3);
    // Both checks answer 1 on a match, 0 on none and a negative number on an error, so a test for
    // non-zero would accept errors.
    EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
    X509_free(cert);
}

// Claims of a real access token, changed and signed again with the server's secret.
TEST(Http, TokensFromTheFutureOrForAnotherIssuerOrAudienceAreRefused) {
    Server& s = shared();
    User u = sign_up(s, "claims");
    // A token is header.payload.signature. Cutting after the first dot and then before the next
    // turns "aaa.bbb.ccc" into "bbb.ccc" and then "bbb", the payload.
    std::string body = u.access_token.substr(u.access_token.find('.') + 1);
    body = body.substr(0, body.find('.'));
    Json claims = *parse_strict_json(*base64url_decode(body));
    Signer signer(jwt_secret_of(s));
    std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The unchanged case shows that signing again is itself accepted, so each 401 comes from the
    // changed claim. The times place the allowed skew at 30 s or more but under 3600 s.
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        int status;
    } cases[] = {
        {"unchanged", [](Json&) {}, 200},
        {"issued 30 s ahead: within the skew", [&](Json& c) { c["iat"] = now + 30; }, 200},
        {"issued an hour ahead", [&](Json& c) { c["iat"] = now + 3600; }, 401},
        {"valid only from an hour ahead", [&](Json& c) { c["nbf"] = now + 3600; }, 401},
        {"valid from 30 s ahead", [&](Json& c) { c["nbf"] = now + 30; }, 200},
        {"another issuer", [](Json& c) { c["iss"] = "someone-else"; }, 401},
        {"no issuer", [](Json& c) { c.erase("iss"); }, 401},
        {"another audience", [](Json& c) { c["aud"] = "elsewhere"; }, 401},
        {"no audience", [](Json& c) { c.erase("aud"); }, 401},
        {"the anonymous audience on a user", [](Json& c) { c["aud"] = "anon"; }, 401},
        {"audience in a list", [](Json& c) { c["aud"] = Json::array({"elsewhere", "authenticated"}); }, 200},
    };
    for (const auto& c : cases) {
        // Each case changes a fresh copy; otherwise an erased issuer would carry over into the
        // cases after it.
        Json changed = claims;
        c.change(changed);
        auto r = s.request("GET", "/auth/v1/user", "", bearer(s, signer.sign(changed)));
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    }
    // The user's own token goes along as the bearer, so the refusal has to come from the key in
    // the apikey header.
    Json key = {{"iss", kIssuer}, {"role", "anon"}, {"aud", "authenticated"}, {"exp", now + 3600}};
    httplib::Headers misplaced = {{"apikey", signer.sign(key)}, {"Authorization", "Bearer " + u.access_token}};
    EXPECT_EQ(s.request("GET", "/auth/v1/user", "", misplaced).status, 401)
        << "a publishable key with a user's audience";
}

TEST(Http, AKeyMadeBeforeKeysNamedTheirAudienceIsIssuedAgain) {
    ServerOptions o;
    o.database_url = shared().database_url();
    auto s = Server::start(o);
    ASSERT_TRUE(s->error.empty()) << s->error;
    std::string secret = jwt_secret_of(*s);
    s->stop();
    std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // This key has no "aud" claim but carries the right secret and a day of validity, so neither
    // signature nor expiry explains its replacement.
    std::string old_key = Signer(secret).sign({{"iss", kIssuer}, {"role", "anon"}, {"iat", now}, {"exp", now + 86400}});
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the restart reads it.
    std::ofstream(s->data_dir() + "/data/anon_key") << old_key << "\n";
    ASSERT_TRUE(s->restart()) << s->error;
    EXPECT_NE(s->anon_key(), old_key);
    EXPECT_NE(s->log().find("has been issued again"), std::string::npos) << s->log();
    EXPECT_EQ(s->request("GET", "/server/v1/info").json()["anon_key"], s->anon_key());
    // The replaced key stays refused although it was signed with this server's secret and has not
    // expired.
    auto with_old = s->json("POST", "/auth/v1/signup", {{"email", unique_email("old")}, {"password", "a long password"}},
                            {{"apikey", old_key}});
    EXPECT_EQ(with_old.status, 401);
    EXPECT_EQ(s->json("POST", "/auth/v1/signup", {{"email", unique_email("new")}, {"password", "a long password"}},
                      anon(*s))
                  .status,
              200);
}

TEST(Http, ABucketListWithoutPrefixShowsTheCallersOwnFolder) {
    Server& s = shared();
    User u = sign_up(s, "toplist");
    User other = sign_up(s, "otherlist");
    auto h = bearer(s, u);
    h.emplace("Content-Type", "image/png");
    ASSERT_EQ(s.request("POST", "/storage/v1/object/avatars/" + u.id + "/a.png", "png", h).status, 200);
    // An absent prefix, an empty one and an empty one with a limit must all give the same list.
    for (const char* body : {"{}", R"({"prefix": ""})", R"({"prefix": "", "limit": 10})"}) {
        auto mine = s.request("POST", "/storage/v1/object/list/avatars", body, bearer(s, u));
        ASSERT_EQ(mine.status, 200) << body << ": " << mine.body;
        ASSERT_EQ(mine.json().size(), 1u) << mine.body;
        EXPECT_EQ(mine.json()[0]["name"], u.id);
        EXPECT_TRUE(mine.json()[0]["id"].is_null()) << "a folder, not an object";
        // The other user has stored nothing and gets an empty list, so the folder seen above is
        // not shown to everyone.
        EXPECT_EQ(s.request("POST", "/storage/v1/object/list/avatars", body, bearer(s, other)).body, "[]");
    }
}

TEST(Http, AWriteOverTheRowLimitIsRefusedBeforeItStarts) {
    Server& s = shared();
    User u = sign_up(s, "bulk");
    // Ids run from tag0 to tag(n-1); the two batches use different tags, so the second cannot
    // collide with rows of the first.
    auto rows = [](int n, const std::string& tag) {
        Json list = Json::array();
        for (int i = 0; i < n; ++i) list.push_back({{"id", tag + std::to_string(i)}, {"title", "t"}});
        return list;
    };
    auto over = s.json("POST", "/rest/v1/tasks", rows(10'001, "over-"), bearer(s, u));
    EXPECT_EQ(over.status, 413);
    EXPECT_NE(over.json()["message"].get<std::string>().find("at most 10000 rows"), std::string::npos) << over.body;
    // One row over the limit refuses the whole batch: not even the first 10000 rows were kept.
    EXPECT_EQ(s.request("GET", "/rest/v1/tasks?select=id&limit=1", "", bearer(s, u)).body, "[]");
    // Exactly 10000 rows still pass, so the limit is inclusive.
    EXPECT_EQ(s.json("POST", "/rest/v1/tasks", rows(10'000, "fits-"), bearer(s, u)).status, 201);
}

// A small file system of its own under the server's storage folder fills up
// at once; the real disk stays untouched. Mounting needs root.
struct SmallDisk {
    std::string path;
    bool mounted = false;
    explicit SmallDisk(std::string p) : path(std::move(p)) {
        // The mount point has to exist before mounting.
        std::filesystem::create_directories(path);
        // Without the privilege the mount fails and the flag stays false; the test then skips, and
        // the destructor unmounts nothing.
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        // Detaching works even while the server still holds files open there, where a plain
        // unmount would fail as busy.
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
};

TEST(Http, AFullDiskAnswers507AndKeepsNoRow) {
    // A storage folder of its own, which a server joining another's database would not have.
    auto s = Server::start();
    ASSERT_TRUE(s->error.empty()) << s->error;
    // Declared after the server, the disk is destroyed first, so the mount is gone before the
    // server's own cleanup runs.
    SmallDisk disk(s->data_dir() + "/data/storage");
    if (!disk.mounted) GTEST_SKIP() << "mounting a small file system needs root";
    User u = sign_up(*s, "full");
    auto h = bearer(*s, u);
    h.emplace("Content-Type", "image/jpeg");
    std::string path = "/storage/v1/object/quillora-attachments/" + u.id + "/big.jpg";
    // 256 KiB cannot fit on a 64 KiB disk, so the write runs out of space partway.
    auto full = s->request("POST", path, std::string(256 * 1024, 'x'), h);
    EXPECT_EQ(full.status, 507) << full.body;
    EXPECT_EQ(s->request("GET", "/storage/v1/object/info/quillora-attachments/" + u.id + "/big.jpg", "", bearer(*s, u)).status, 404);
    // One byte fits afterwards on the same disk, which shows that the failed upload did not leave
    // its partial bytes filling it.
    EXPECT_EQ(s->request("POST", "/storage/v1/object/quillora-attachments/" + u.id + "/small.jpg", "x", h).status, 200);
}

}  // namespace
}  // namespace quillora::backend::testing
