/*
 * Drives a FetchEngine end to end against an HTTPS server run as a child process on the loopback
 * interface. One server serves the whole fixture suite, while each fixture test gets a fresh
 * engine and scope. A request goes through three steps: fetch checks the arguments and gives a
 * request id, fetch_send answers with the response head, and the body id in that head is read
 * until a chunk says done. The callbacks are turned into blocking calls with a promise and a
 * future. The server's own statistics show what really arrived, and teardown expects the engine to
 * hold nothing open.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "http/fetch.hpp"

using namespace quillora::http;
using quillora::Answer;
using quillora::Json;
namespace fs = std::filesystem;

namespace {

// The hosts the tests address; libcurl's connect-to option sends every one of
// them to the loopback server, whose certificate (signed by a test authority)
// names them all.
const char* const kHosts[] = {"backend.example.test", "api.maker.test", "dl.maker.test", "evil.test"};

// Two hosts are open on all paths, the third on one exact file. evil.test is left out although it
// also reaches the loopback server and is named in its certificate: a request that slipped through
// would be served and recorded, so its absence from the statistics shows a refusal and not a
// failed connection.
const std::vector<std::string> kAllow = {
    "https://backend.example.test/*",
    "https://api.maker.test/*",
    "https://dl.maker.test/downloads/notice.json",
};

// Owns the scratch folder with the keys and the child process. start must have succeeded before
// options is called, because the options carry the port the child reported.
class LoopbackServer {
public:
    fs::path dir;
    // Stays -1 until the fork. stop tests for a positive value, since kill with -1 would signal
    // all the processes this user may signal.
    pid_t pid = -1;
    // 0 means the server has not reported a port; SetUp relies on this.
    int port = 0;

    // Its assertions return early from this function without ending the program, so a failure here
    // leaves port at 0 and SetUp reports it.
    void start() {
        // The process id in the name keeps test runs going on at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("quillora-http-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string sans;
        // Builds "DNS:backend.example.test,DNS:api.maker.test,..." with a comma before all but the
        // first name. The client matches the host in the URL against this list, so a host missing
        // here would fail the certificate check.
        for (const char* host : kHosts) sans += std::string(sans.empty() ? "" : ",") + "DNS:" + host;
        std::ofstream(dir / "leaf.ext") << "subjectAltName=" << sans << "\n";
        const std::string d = dir.string();
        // Makes a self-signed authority, then a key and signing request for the server, then signs
        // that request with the authority. The order matters because each later step reads files
        // of an earlier one. The parentheses make the output redirection added below cover all
        // three commands.
        const std::string script =
            "(cd " + d + " && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-days 2 -subj /CN=quillora-test-ca && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout leaf.key -out leaf.csr "
            "-subj /CN=quillora-test && "
            "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 2 "
            "-extfile leaf.ext)";
        ASSERT_EQ(std::system((script + " >/dev/null 2>&1").c_str()), 0) << "openssl failed";

        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid = fork();
        if (pid == 0) {
            // The child's standard output becomes the pipe, which survives the exec; the two
            // original descriptors are then no longer needed.
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl("/usr/bin/python3", "python3", QUILLORA_HTTP_TEST_DIR "/https_server.py", (d + "/leaf.pem").c_str(),
                  (d + "/leaf.key").c_str(), static_cast<char*>(nullptr));
            // Reached when the exec failed. _exit skips the exit handlers and the buffered output
            // copied from the parent, which would otherwise run or be printed a second time.
            _exit(127);
        }
        // The parent has to give up its copy of the write end. While it is open, a child that dies
        // early would not produce an end of file, and the read loop below would wait forever.
        close(out[1]);
        // The first line the child prints is its port. Reading blocks until it arrives, so the
        // tests need no sleep before the first request; a child that exits silently leaves the
        // line empty.
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        ASSERT_FALSE(line.empty()) << "the test server did not start";
        port = std::stoi(line);
    }

    // Waits for the child after the signal so that it does not remain as a zombie, and so that it
    // is gone before its key files are removed. The error code overload keeps a failed removal
    // from throwing.
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // With false the test authority is not named to the engine, so the server's certificate has no
    // known issuer.
    EngineOptions options(bool trust_test_ca = true) const {
        EngineOptions o;
        if (trust_test_ca) o.ca_file = (dir / "ca.pem").string();
        o.connect_to = {"::127.0.0.1:" + std::to_string(port)};
        return o;
    }
};

// Shared by the fixture's static functions and by its engine member, which reads the port when a
// test object is built.
LoopbackServer server;

// Turns one asynchronous answer into a blocking call. Use a new one for each call: a promise can
// be set once and a future read once. The callback holds a pointer to this object, so it must stay
// alive until the answer has come, which waiting in get ensures.
class Waiter {
public:
    Completion callback() {
        return [this](Answer answer) { m_promise.set_value(std::move(answer)); };
    }
    Answer get() { return m_future.get(); }
    // Polls with a zero wait and does not consume the answer, so get may still follow.
    bool ready() { return m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    std::promise<Answer> m_promise;
    // Must be declared after m_promise, because members are initialised in order of declaration
    // and this one is taken from it.
    std::future<Answer> m_future = m_promise.get_future();
};

// Wraps the arguments as the command expects them: a url "u" with a method of PUT gives
// {"clientConfig": {"method": "PUT", "url": "u"}}. The url is set last, so it replaces one given
// in extra.
Json config(const std::string& url, Json extra = Json::object()) {
    extra["url"] = url;
    return Json{{"clientConfig", extra}};
}

Answer send(FetchEngine& engine, std::uint64_t rid) {
    Waiter waiter;
    engine.fetch_send(Json{{"rid", rid}}, waiter.callback());
    return waiter.get();
}

// The body id travels under the same key "rid" as a request id, but it is the number from the
// response head and not the one fetch returned.
Answer read_chunk(FetchEngine& engine, std::uint64_t body) {
    Waiter waiter;
    engine.fetch_read_body(Json{{"rid", body}}, waiter.callback());
    return waiter.get();
}

// Reads a body to its end; the error text when it fails.
std::expected<std::string, std::string> read_all(FetchEngine& engine, std::uint64_t body) {
    // The done flag is looked at before the data, so an empty body ends with an empty string after
    // one read.
    std::string out;
    for (;;) {
        auto chunk = read_chunk(engine, body);
        if (!chunk) return std::unexpected(chunk.error());
        if ((*chunk)["done"].get<bool>()) return out;
        out += *base64_decode((*chunk)["data"].get<std::string>());
    }
}

struct Fetched {
    Json head;
    std::string body;
};

// fetch + send + read, for the paths that are expected to succeed.
Fetched fetch_all(FetchEngine& engine, const UrlScope& scope, const Json& args) {
    // Uses EXPECT with explicit returns, since a fatal assertion can't be used in a function that
    // returns a value. After a failure the caller gets an empty Fetched and carries on.
    auto rid = engine.fetch(args, scope);
    EXPECT_TRUE(rid) << (rid ? "" : rid.error());
    if (!rid) return {};
    auto head = send(engine, rid->get<std::uint64_t>());
    EXPECT_TRUE(head) << (head ? "" : head.error());
    if (!head) return {};
    auto body = read_all(engine, (*head)["rid"].get<std::uint64_t>());
    EXPECT_TRUE(body) << (body ? "" : body.error());
    return {*head, body.value_or("")};
}

// Brings its own scope for this one URL, so it works whatever scope the calling test uses.
Json server_stats(FetchEngine& engine) {
    UrlScope scope({"https://backend.example.test/stats"});
    return Json::parse(fetch_all(engine, scope, config("https://backend.example.test/stats")).body);
}

// Compares the start of the Host header because a port may follow the name, as in
// "evil.test:8443". Entries whose host is not a string are passed over.
std::size_t requests_for_host(const Json& stats, const std::string& host) {
    std::size_t n = 0;
    for (const auto& entry : stats["seen"])
        if (entry["host"].is_string() && entry["host"].get<std::string>().starts_with(host)) ++n;
    return n;
}

class Fetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server.start(); }
    static void TearDownTestSuite() { server.stop(); }
    // Stops a test at once when the server did not start, instead of letting its requests fail one
    // by one.
    void SetUp() override { ASSERT_GT(server.port, 0); }
    // Obliges each test to read its bodies to the end or cancel them. Some tests read a body whose
    // content they don't care about for this reason.
    void TearDown() override { EXPECT_EQ(engine.open_resources(), 0u) << "a request or body was left open"; }

    FetchEngine engine{server.options()};
    UrlScope scope{kAllow};
};

TEST_F(Fetch, GetsAResponseWithHeadersAndBody) {
    auto got = fetch_all(engine, scope, config("https://api.maker.test/hello"));
    EXPECT_EQ(got.head["status"], 200);
    EXPECT_EQ(got.head["statusText"], "OK");
    EXPECT_EQ(got.head["url"], "https://api.maker.test/hello");
    EXPECT_EQ(got.head["redirected"], false);
    EXPECT_EQ(got.body, "hello");
    // The head lists headers as name and value pairs and not as an object, so one name can occur
    // twice and the order can be checked.
    std::vector<std::string> tests;
    for (const auto& pair : got.head["headers"])
        if (pair[0] == "X-Test") tests.push_back(pair[1]);
    EXPECT_EQ(tests, (std::vector<std::string>{"one", "two"}));  // repeated headers stay apart
}

TEST_F(Fetch, SendsMethodHeadersAndBinaryBody) {
    // The length 12 counts four escaped bytes, the seven characters of " binary" and the literal's
    // closing zero. Without it the string would end at the leading zero byte and be empty.
    std::string bytes = std::string("\0\x01\xff\xfe binary", 12);
    // The method is given in lower case and must arrive as PUT. Host and Cookie are included to
    // see that the engine does not pass them on.
    Json extra{{"method", "put"},
               {"headers", Json::array({Json::array({"Authorization", "Bearer secret"}),
                                        Json::array({"Content-Type", "application/octet-stream"}),
                                        Json::array({"Host", "evil.test"}), Json::array({"Cookie", "a=b"})})},
               {"data", base64_encode(bytes)}};
    auto got = fetch_all(engine, scope, config("https://backend.example.test/echo?x=1#frag", extra));
    Json echo = Json::parse(got.body);
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echo["path"], "/echo?x=1");  // the fragment never leaves the program
    EXPECT_EQ(echo["headers"]["authorization"], "Bearer secret");
    EXPECT_EQ(echo["headers"]["content-type"], "application/octet-stream");
    EXPECT_EQ(echo["headers"]["host"], "backend.example.test");  // the page cannot pick another virtual host
    EXPECT_FALSE(echo["headers"].contains("cookie"));
    EXPECT_EQ(*base64_decode(echo["body"].get<std::string>()), bytes);
    // The head keeps the URL as it was asked for, fragment included, unlike the path the server
    // saw.
    EXPECT_EQ(got.head["url"], "https://backend.example.test/echo?x=1#frag");
}

TEST_F(Fetch, RefusesOutOfScopeUrlsBeforeAnyConnection) {
    const std::string long_path(16385, 'a');
    // Each entry departs from the allow list in its own way: scheme, port, host, user name,
    // trailing dot, address or path. The last holds a single backslash: a parser that reads it as
    // a slash finds the host evil.test, one that does not finds backend.example.test after the @.
    const char* refused[] = {
        "http://backend.example.test/echo",      "https://backend.example.test:8443/echo",
        "https://evil.test/echo",                "https://user:pw@backend.example.test/echo",
        "https://backend.example.test./echo",    "https://127.0.0.1/echo",
        "https://dl.maker.test/downloads/other.json", "https://dl.maker.test/downloads/notice.json/x",
        "https://evil.test\\@backend.example.test/echo",
    };
    for (const char* url : refused) {
        auto rid = engine.fetch(config(url), scope);
        EXPECT_FALSE(rid) << url;
    }
    EXPECT_FALSE(engine.fetch(config("https://evil.test/" + long_path), scope));
    EXPECT_FALSE(engine.fetch(config("not a url"), scope));
    // A url of the wrong JSON type has to come back as an error, not as an exception.
    EXPECT_FALSE(engine.fetch(Json{{"clientConfig", {{"url", 7}}}}, scope));
    // From here on the URL itself is within scope, so the refusal has to come from the other
    // arguments.
    EXPECT_FALSE(engine.fetch(config("https://api.maker.test/echo", {{"headers", {{"Bad Name", "x"}}}}), scope));
    // Written out as it stands, the CR and LF would end X-A and begin a second header, X-B.
    EXPECT_FALSE(engine.fetch(config("https://api.maker.test/echo", {{"headers", {{"X-A", "a\r\nX-B: b"}}}}), scope));
    EXPECT_FALSE(engine.fetch(config("https://api.maker.test/echo", {{"method", "CONNECT"}}), scope));
    EXPECT_FALSE(engine.fetch(config("https://api.maker.test/echo", {{"data", "aGk="}}), scope));  // GET with a body
    EXPECT_FALSE(engine.fetch(config("https://api.maker.test/echo", {{"method", "POST"}, {"data", "*"}}), scope));

    Json stats = server_stats(engine);
    EXPECT_EQ(requests_for_host(stats, "evil.test"), 0u);
    for (const auto& entry : stats["seen"]) EXPECT_NE(entry["path"], "/downloads/other.json");
}

TEST_F(Fetch, AllowsTheDefaultPortWrittenOutAndTheExactDownloadPath) {
    // 443 is the default port of https, so this URL matches the allow entry that names no port.
    auto got = fetch_all(engine, scope, config("https://api.maker.test:443/hello"));
    EXPECT_EQ(got.body, "hello");
    auto rid = engine.fetch(config("https://dl.maker.test/downloads/notice.json"), scope);
    ASSERT_TRUE(rid);
    auto head = send(engine, rid->get<std::uint64_t>());
    ASSERT_TRUE(head);
    EXPECT_EQ((*head)["status"], 404);  // the test server has no such file, but the request went out
    // Reads the error page to its end so that the body is released before TearDown counts.
    ASSERT_TRUE(read_all(engine, (*head)["rid"].get<std::uint64_t>()));
}

TEST_F(Fetch, FollowsRedirectsWithinScopeAndDropsCredentialsAcrossOrigins) {
    Json auth{{"headers", Json::array({Json::array({"Authorization", "Bearer secret"}),
                                       Json::array({"X-Other", "kept"})})}};
    // Same origin: the header stays.
    auto same = fetch_all(engine, scope, config("https://api.maker.test/redirect?to=/echo", auth));
    // The relative target /echo is resolved against the first URL, which leaves the origin
    // unchanged.
    EXPECT_EQ(same.head["redirected"], true);
    EXPECT_EQ(same.head["url"], "https://api.maker.test/echo");
    EXPECT_EQ(Json::parse(same.body)["headers"]["authorization"], "Bearer secret");

    // Another allowed origin: the request goes on, without the credential.
    auto cross = fetch_all(engine, scope,
                           config("https://api.maker.test/redirect?to=https://backend.example.test/echo", auth));
    EXPECT_EQ(cross.head["url"], "https://backend.example.test/echo");
    Json echoed = Json::parse(cross.body)["headers"];
    EXPECT_FALSE(echoed.contains("authorization"));
    // Shows that the credential is taken out by name and the caller's other headers go along to
    // the new origin.
    EXPECT_EQ(echoed["x-other"], "kept");
}

TEST_F(Fetch, RefusesRedirectsOutOfScope) {
    const char* targets[] = {
        "https://evil.test/echo",
        "http://backend.example.test/echo",
        "https://user@backend.example.test/echo",
        "https://backend.example.test:8443/echo",
        "https://dl.maker.test/downloads/other.json",
    };
    for (const char* target : targets) {
        auto rid = engine.fetch(config(std::string("https://api.maker.test/redirect?to=") + target), scope);
        // The first URL is within scope, so fetch accepts it; the target becomes known while
        // sending, and that is where the refusal must show. The failed send gives no body id, so
        // the engine has to release the request itself.
        ASSERT_TRUE(rid);
        auto head = send(engine, rid->get<std::uint64_t>());
        EXPECT_FALSE(head) << target;
    }
    Json stats = server_stats(engine);
    EXPECT_EQ(requests_for_host(stats, "evil.test"), 0u);
    for (const auto& entry : stats["seen"]) EXPECT_NE(entry["path"], "/downloads/other.json");
}

TEST_F(Fetch, HonoursRedirectModes) {
    auto rid = engine.fetch(config("https://api.maker.test/redirect?to=/hello", {{"redirect", "error"}}), scope);
    ASSERT_TRUE(rid);
    EXPECT_FALSE(send(engine, rid->get<std::uint64_t>()));

    // In manual mode the redirect answer itself is handed over, with its own status and a body to
    // read.
    auto manual = fetch_all(engine, scope,
                            config("https://api.maker.test/redirect?to=/hello&code=307", {{"redirect", "manual"}}));
    EXPECT_EQ(manual.head["status"], 307);
    EXPECT_EQ(manual.head["redirected"], false);

    // An unknown mode is refused by fetch already, before there is anything to send.
    EXPECT_FALSE(engine.fetch(config("https://api.maker.test/x", {{"redirect", "sideways"}}), scope));
}

TEST_F(Fetch, RedirectRewritesMethodAsBrowsersDo) {
    // One redirect and what /echo must then see. For {303, "PUT", "GET", false} a PUT with a
    // payload goes out, and the server must report a GET with neither the payload nor its
    // Content-Type; 307 and 308 repeat method and body unchanged. body_kept stands for both the
    // body and the header that describes it.
    struct Case {
        int code;
        const char* method;
        const char* after;
        bool body_kept;
    } cases[] = {{303, "POST", "GET", false}, {302, "POST", "GET", false}, {307, "POST", "POST", true},
                 {308, "PUT", "PUT", true},   {303, "PUT", "GET", false}};
    for (const auto& c : cases) {
        Json extra{{"method", c.method},
                   {"data", base64_encode("payload")},
                   {"headers", Json::array({Json::array({"Content-Type", "text/plain"})})}};
        auto got = fetch_all(engine, scope,
                             config("https://api.maker.test/redirect?to=/echo&code=" + std::to_string(c.code), extra));
        Json echo = Json::parse(got.body);
        EXPECT_EQ(echo["method"], c.after) << c.code << " " << c.method;
        EXPECT_EQ(echo["body"] == base64_encode("payload"), c.body_kept) << c.code << " " << c.method;
        EXPECT_EQ(echo["headers"].contains("content-type"), c.body_kept) << c.code << " " << c.method;
    }
}

TEST_F(Fetch, StreamsLargeBodiesInOrder) {
    // 3145745 bytes: 48 full pieces of 64 KiB and 17 bytes more, so the last piece is a partial
    // one.
    const std::size_t size = 3 * 1024 * 1024 + 17;
    auto rid = engine.fetch(config("https://backend.example.test/stream?size=" + std::to_string(size)), scope);
    ASSERT_TRUE(rid);
    auto head = send(engine, rid->get<std::uint64_t>());
    ASSERT_TRUE(head);
    std::uint64_t body = (*head)["rid"];
    std::string all;
    std::size_t pieces = 0;
    for (;;) {
        auto chunk = read_chunk(engine, body);
        ASSERT_TRUE(chunk) << chunk.error();
        if ((*chunk)["done"].get<bool>()) break;
        auto data = *base64_decode((*chunk)["data"].get<std::string>());
        // The bound applies to the decoded bytes; the base64 text is about a third longer.
        EXPECT_LE(data.size(), 64u * 1024);
        all += data;
        ++pieces;
    }
    ASSERT_EQ(all.size(), size);
    EXPECT_GT(pieces, 1u);
    // Byte i of the stream is i % 251, so at i = 4093 the value is 77. As 251 does not divide
    // 65536, a lost 64 KiB block would shift the values by 25 and show up. The cast is needed
    // because plain char may be signed.
    for (std::size_t i = 0; i < size; i += 4093) ASSERT_EQ(static_cast<unsigned char>(all[i]), i % 251) << i;
    EXPECT_FALSE(read_chunk(engine, body));  // the body is gone once read to its end
}

TEST_F(Fetch, EndsBodiesLargerThanTheCallersLimit) {
    auto rid = engine.fetch(config("https://backend.example.test/stream?size=200000", {{"maxResponseBytes", 1000}}),
                            scope);
    ASSERT_TRUE(rid);
    // The head still arrives; the limit of 1000 takes effect while the body is read, and the
    // failing read also releases it.
    auto head = send(engine, rid->get<std::uint64_t>());
    ASSERT_TRUE(head);
    auto body = read_all(engine, (*head)["rid"].get<std::uint64_t>());
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().find("limit"), std::string::npos);

    // "hello" is exactly 5 bytes long, so a body that just reaches the limit passes.
    auto fits = fetch_all(engine, scope, config("https://api.maker.test/hello", {{"maxResponseBytes", 5}}));
    EXPECT_EQ(fits.body, "hello");
}

TEST_F(Fetch, CancellingABodyMidwayClosesTheConnection) {
    // The server outlives single tests, so its counter is compared with this starting value and
    // not with a fixed number.
    auto stats_before = server_stats(engine)["closedHolds"].get<int>();
    auto rid = engine.fetch(config("https://backend.example.test/hold"), scope);
    ASSERT_TRUE(rid);
    auto head = send(engine, rid->get<std::uint64_t>());
    ASSERT_TRUE(head);
    std::uint64_t body = (*head)["rid"];
    auto first = read_chunk(engine, body);
    ASSERT_TRUE(first);
    EXPECT_EQ(base64_decode((*first)["data"].get<std::string>())->substr(0, 5), "first");

    // A read waiting for more data is answered when the body is cancelled.
    for (;;) {
        Waiter probe;
        engine.fetch_read_body(Json{{"rid", body}}, probe.callback());
        // Reads whose data is already there are answered and the loop tries again; the first one
        // found waiting is the one to cancel.
        if (!probe.ready()) {
            ASSERT_TRUE(engine.fetch_cancel_body(Json{{"rid", body}}));
            probe.get();  // settled either by a last piece or by the cancellation
            break;
        }
        ASSERT_TRUE(probe.get());
    }
    EXPECT_FALSE(read_chunk(engine, body));

    // The server sees its client go away (it keeps writing until then).
    int closed = stats_before;
    // Waits at most 300 times 100 ms, about 30 seconds, and stops as soon as the counter moves.
    for (int i = 0; i < 300 && closed == stats_before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closed = server_stats(engine)["closedHolds"].get<int>();
    }
    EXPECT_EQ(closed, stats_before + 1);
}

TEST_F(Fetch, CancellingBeforeTheHeadAnswersTheSendAtOnce) {
    auto rid = engine.fetch(config("https://backend.example.test/slowhead?seconds=30"), scope);
    ASSERT_TRUE(rid);
    Waiter waiter;
    engine.fetch_send(Json{{"rid", *rid}}, waiter.callback());
    // The server holds the head back for 30 seconds, so the send is still pending here and the
    // cancellation is what answers it.
    EXPECT_TRUE(engine.fetch_cancel(Json{{"rid", *rid}}));
    auto head = waiter.get();
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error(), "request cancelled");
    // A second cancel, or one for an unknown id, is harmless.
    EXPECT_TRUE(engine.fetch_cancel(Json{{"rid", *rid}}));
    EXPECT_TRUE(engine.fetch_cancel_body(Json{{"rid", 999999}}));
}

TEST_F(Fetch, UnsentRequestsCanBeCancelledAndRidsAreNotReused) {
    auto a = engine.fetch(config("https://api.maker.test/hello"), scope);
    ASSERT_TRUE(a);
    EXPECT_TRUE(engine.fetch_cancel(Json{{"rid", *a}}));
    EXPECT_FALSE(send(engine, a->get<std::uint64_t>()));
    auto b = engine.fetch(config("https://api.maker.test/hello"), scope);
    ASSERT_TRUE(b);
    EXPECT_NE(*a, *b);
    auto head = send(engine, b->get<std::uint64_t>());
    ASSERT_TRUE(head);
    EXPECT_FALSE(send(engine, b->get<std::uint64_t>()));  // each request is sent once
    EXPECT_FALSE(read_chunk(engine, b->get<std::uint64_t>()));  // a request id is not a body id
    // The refused second send and the mistaken read above must not have disturbed the real body,
    // which is also released here.
    EXPECT_TRUE(read_all(engine, (*head)["rid"].get<std::uint64_t>()));
    // Unknown ids must still be answered through the callback; otherwise the wait inside send
    // would not end.
    EXPECT_FALSE(send(engine, 424242));
    EXPECT_FALSE(send(engine, 0));
}

TEST_F(Fetch, HandlesBodilessResponses) {
    // Even without content the head carries a body id, and its first read says done, so callers
    // need no special case.
    auto none = fetch_all(engine, scope, config("https://api.maker.test/status?code=204"));
    EXPECT_EQ(none.head["status"], 204);
    EXPECT_EQ(none.body, "");
    auto head = fetch_all(engine, scope, config("https://api.maker.test/hello", {{"method", "HEAD"}}));
    EXPECT_EQ(head.head["status"], 200);
    EXPECT_EQ(head.body, "");
}

TEST_F(Fetch, VerifiesCertificates) {
    // The scope check passes, so fetch gives an id; the certificate is examined when send
    // connects.
    FetchEngine untrusting(server.options(false));
    auto rid = untrusting.fetch(config("https://api.maker.test/hello"), scope);
    ASSERT_TRUE(rid);
    auto head = send(untrusting, rid->get<std::uint64_t>());
    EXPECT_FALSE(head);
    // TearDown looks at the fixture's engine, so this second one needs its own check.
    EXPECT_EQ(untrusting.open_resources(), 0u);
}

TEST_F(Fetch, ManyRequestsAtOnceKeepTheirOwnAnswers) {
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized afterwards. Each thread writes its own
    // element, so no lock is needed, and the elements are read after all threads are joined.
    std::vector<std::string> bodies(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            Json extra{{"method", "POST"}, {"data", base64_encode("n" + std::to_string(i))}};
            auto got = fetch_all(engine, scope, config("https://backend.example.test/echo", extra));
            bodies[i] = *base64_decode(Json::parse(got.body)["body"].get<std::string>());
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bodies[i], "n" + std::to_string(i));
}

TEST(Base64, RoundTripsAndRefusesMalformedText) {
    // Lengths 1, 2 and 3 cover the three padding cases: "YQ==", "YWI=" and "YWJj". The others add
    // the empty string, a zero byte and bytes above 127.
    for (std::string s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                          std::string("\0\xff\x10", 3), std::string(1000, '\x80')})
        EXPECT_EQ(base64_decode(base64_encode(s)), s);
    EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
    // In turn: lengths 1 and 7, which are no multiple of four, a character outside the alphabet,
    // padding at the front, and padding followed by another letter.
    for (const char* bad : {"a", "aGVsbG8", "aGV*bG8=", "=aGV", "aG=s"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
