// Connections as an attacker makes them: ambiguous or malformed framing
// meant to smuggle a request past a proxy, phases that never end, more
// connections than the caps allow, and a flood of held connections while
// real users come in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "harness.hpp"
#include "https_client.hpp"
#include "raw_connection.hpp"

namespace quillora::backend::testing {
namespace {

using namespace std::chrono_literals;

// Far beyond every deadline the servers below are given: a connection
// that closes within it was closed by the server.
constexpr auto kPatience = 60s;

std::unique_ptr<Server> server_with(std::vector<std::pair<std::string, std::string>> env) {
    ServerOptions o;
    o.database_url = shared().database_url();
    o.env = std::move(env);
    return Server::start(o);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// The server's ends of the TCP connections to `port` that it still holds:
// open, or closed by the client but not yet by the server.
int held_by_server(int port) {
    char local_port[8];
    std::snprintf(local_port, sizeof local_port, ":%04X", port);
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.ends_with(local_port) && (state == "01" || state == "08")) ++n;
    }
    return n;
}

// Waits until the server holds no connection (those of earlier requests
// count until it has let them go); false when it still holds one after kPatience.
bool server_holds_none(int port) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (held_by_server(port) > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return held_by_server(port) == 0;
}

std::string hex(std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

// A request after another on one connection runs only if the first one's
// framing says where it ends: each case hides a complete sign-up where a
// server that reads the framing differently (as a proxy in front may) would
// run it. The malformed request is answered with its status, the connection
// closes, and neither its own sign-up nor the hidden one is run.
TEST(Connections, AmbiguousOrMalformedFramingIsRefusedAndNothingBehindItRuns) {
    // An answered connection left open would wait for this, not close.
    auto s = server_with({{"QUILLORA_KEEP_ALIVE_SECONDS", "300"}});
    ASSERT_TRUE(s->error.empty()) << s->error;
    auto body_of = [](const std::string& email) { return Json{{"email", email}, {"password", "a long password"}}.dump(); };
    // A sign-up's request line and headers, without the empty line that ends them.
    auto head_of = [&](const std::string& version) {
        return "POST /auth/v1/signup HTTP/" + version + "\r\nHost: 127.0.0.1\r\napikey: " + s->anon_key() +
               "\r\nContent-Type: application/json\r\n";
    };
    const std::string head = head_of("1.1");
    auto length = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; };
    auto hidden = [&](const std::string& email) { return head + length(body_of(email)) + "\r\n" + body_of(email); };
    auto chunked = [](const std::string& body) { return hex(body.size()) + "\r\n" + body + "\r\n0\r\n\r\n"; };
    using Bytes = std::function<std::string(const std::string& outer, const std::string& inner)>;
    struct Case {
        const char* what;
        Bytes bytes;
        int status;
    } cases[] = {
        {"Content-Length with chunked",
         [&](auto&, auto& b) {
             std::string body = "0\r\n\r\n" + hidden(b);
             return head + length(body) + "Transfer-Encoding: chunked\r\n\r\n" + body;
         },
         400},
        {"chunked with Content-Length",
         [&](auto& a, auto& b) {
             std::string body = chunked(body_of(a)) + hidden(b);
             return head + "Transfer-Encoding: chunked\r\n" + length(body) + "\r\n" + body;
         },
         400},
        {"two Content-Length that differ",
         [&](auto& a, auto& b) {
             std::string all = body_of(a) + hidden(b);
             return head + length(body_of(a)) + length(all) + "\r\n" + all;
         },
         400},
        {"a Content-Length list that differs",
         [&](auto& a, auto& b) {
             std::string all = body_of(a) + hidden(b);
             return head + "Content-Length: " + std::to_string(body_of(a).size()) + ", " + std::to_string(all.size()) +
                    "\r\n\r\n" + all;
         },
         400},
        {"a Content-Length that is not a number",
         [&](auto& a, auto& b) { return head + "Content-Length: " + std::to_string(body_of(a).size()) + "x\r\n\r\n" + body_of(a) + hidden(b); },
         400},
        {"a Content-Length with a sign",
         [&](auto& a, auto& b) { return head + "Content-Length: +" + std::to_string(body_of(a).size()) + "\r\n\r\n" + body_of(a) + hidden(b); },
         400},
        {"a space before the colon",
         [&](auto& a, auto& b) { return head + "Content-Length : " + std::to_string(body_of(a).size()) + "\r\n\r\n" + body_of(a) + hidden(b); },
         400},
        {"a header line folded onto the next",
         [&](auto& a, auto& b) { return head + "X-Note: first\r\n second\r\n" + length(body_of(a)) + "\r\n" + body_of(a) + hidden(b); },
         400},
        {"Transfer-Encoding folded onto the next line",
         [&](auto& a, auto& b) {
             return head + length(body_of(a)) + "Transfer-Encoding:\r\n chunked\r\n\r\n" + body_of(a) + hidden(b);
         },
         400},
        {"every line ended by LF alone",
         [&](auto& a, auto& b) { return replaced(head + length(body_of(a)) + "\r\n", "\r\n", "\n") + body_of(a) + hidden(b); },
         400},
        {"one header line ended by LF alone",
         [&](auto& a, auto& b) { return head + "X-Note: lf\n" + length(body_of(a)) + "\r\n" + body_of(a) + hidden(b); },
         400},
        {"a CR without LF",
         [&](auto& a, auto& b) { return head + "X-Note: a\rb\r\n" + length(body_of(a)) + "\r\n" + body_of(a) + hidden(b); },
         400},
        {"a transfer coding before chunked",
         [&](auto& a, auto& b) { return head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(body_of(a)) + hidden(b); },
         501},
        {"an unknown transfer coding",
         [&](auto& a, auto& b) { return head + "Transfer-Encoding: sideways\r\n\r\n" + body_of(a) + hidden(b); }, 501},
        {"chunked twice",
         [&](auto& a, auto& b) { return head + "Transfer-Encoding: chunked, chunked\r\n\r\n" + chunked(body_of(a)) + hidden(b); },
         400},
        {"a malformed chunk size",
         [&](auto& a, auto& b) {
             return head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body_of(a) + "\r\n0\r\n\r\n" + hidden(b);
         },
         400},
        {"chunked in HTTP/1.0",
         [&](auto& a, auto& b) { return head_of("1.0") + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body_of(a)) + hidden(b); },
         400},
        {"a body over the limit",
         [&](auto& a, auto& b) { return head + "Content-Length: 50000000\r\n\r\n" + body_of(a) + hidden(b); }, 413},
    };
    auto accounts = [&](const std::string& a, const std::string& b) {
        return sql(*s, "select count(*) from auth.users where email in ('" + a + "', '" + b + "')");
    };
    for (const auto& c : cases) {
        std::string outer = unique_email("outer"), inner = unique_email("hidden");
        RawTls tls(s->port(), unique_client_address());
        ASSERT_TRUE(tls.ok()) << c.what;
        ASSERT_TRUE(tls.write(c.bytes(outer, inner))) << c.what;
        bool closed = false;
        std::string received = tls.read_until_closed(kPatience, closed);
        EXPECT_EQ(answer_statuses(received), std::vector<int>{c.status}) << c.what << ":\n" << received;
        EXPECT_TRUE(closed) << c.what << ": the connection stayed open";
        EXPECT_EQ(accounts(outer, inner), "0") << c.what;
    }
    // The same two sign-ups framed properly (the first one chunked) both run:
    // what the cases look for would have been seen.
    std::string outer = unique_email("outer"), inner = unique_email("hidden");
    RawTls tls(s->port(), unique_client_address());
    ASSERT_TRUE(tls.write(head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body_of(outer)) + hidden(inner) +
                          "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    bool closed = false;
    std::string received = tls.read_until_closed(kPatience, closed);
    EXPECT_EQ(answer_statuses(received), (std::vector<int>{200, 200, 200})) << received;
    EXPECT_TRUE(closed);
    EXPECT_EQ(accounts(outer, inner), "2");
}

// Each deadline ends a connection that stops in its phase; a trickle that
// keeps sending a byte now and then is ended all the same, since the
// request head's deadline counts from its first byte, not from the last one.
TEST(Connections, EachPhaseOfAConnectionHasItsDeadline) {
    auto s = server_with({{"QUILLORA_HANDSHAKE_TIMEOUT_SECONDS", "1"}, {"QUILLORA_HEAD_TIMEOUT_SECONDS", "1"},
                          {"QUILLORA_BODY_TIMEOUT_SECONDS", "1"}, {"QUILLORA_KEEP_ALIVE_SECONDS", "1"}});
    ASSERT_TRUE(s->error.empty()) << s->error;
    {
        int fd = connect_tcp(s->port(), unique_client_address());
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(wait_closed(fd, kPatience)) << "a connection that never starts TLS";
        ::close(fd);
    }
    {
        int fd = connect_tcp(s->port(), unique_client_address());
        ASSERT_GE(fd, 0);
        std::string hello = client_hello();
        ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
        std::string answer;
        EXPECT_TRUE(wait_closed(fd, kPatience, &answer)) << "a handshake that stops halfway";
        EXPECT_FALSE(answer.empty()) << "the server answered the hello before it gave up";
        ::close(fd);
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> statuses;
    } cases[] = {
        {"a head that stops", "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n", {}},
        {"a body that stops", "POST /auth/v1/signup HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"email\"", {}},
        {"a kept connection left idle", "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {200}},
        {"a connection that sends nothing after the handshake", "", {}},
    };
    for (const auto& c : cases) {
        RawTls tls(s->port(), unique_client_address());
        ASSERT_TRUE(tls.ok()) << c.what;
        ASSERT_TRUE(tls.write(c.bytes)) << c.what;
        bool closed = false;
        EXPECT_EQ(answer_statuses(tls.read_until_closed(kPatience, closed)), c.statuses) << c.what;
        EXPECT_TRUE(closed) << c.what;
    }
    // A byte every tenth of a second: the whole head would take a minute.
    RawTls tls(s->port(), unique_client_address());
    ASSERT_TRUE(tls.write("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: "));
    bool closed = false;
    int sent = 0;
    for (; sent < 600 && !closed; ++sent) {
        tls.write("a");
        tls.read_until_closed(100ms, closed);
    }
    EXPECT_TRUE(closed) << "a trickled head";
    EXPECT_EQ(s->request("GET", "/auth/v1/health").status, 200);
}

// Connections over a cap are closed as they come; the ones held stay, other
// addresses are served, and a freed place is taken again. The operator's log
// says which cap turned connections away.
TEST(Connections, CapsPerAddressAndInTotalTurnAwayOnlyTheConnectionsOverThem) {
    // Held connections that never start TLS stay far longer than the test.
    auto s = server_with({{"QUILLORA_MAX_CONNECTIONS_PER_ADDRESS", "3"}, {"QUILLORA_MAX_CONNECTIONS", "5"},
                          {"QUILLORA_HANDSHAKE_TIMEOUT_SECONDS", "600"}});
    ASSERT_TRUE(s->error.empty()) << s->error;
    ASSERT_TRUE(server_holds_none(s->port()));
    std::string a = unique_client_address(), b = unique_client_address(), c = unique_client_address();
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(connect_tcp(s->port(), a));
    int over_address = connect_tcp(s->port(), a);
    EXPECT_TRUE(wait_closed(over_address, kPatience)) << "a fourth connection from one address";
    ::close(over_address);
    for (int i = 0; i < 2; ++i) held.push_back(connect_tcp(s->port(), b));
    int over_total = connect_tcp(s->port(), c);
    EXPECT_TRUE(wait_closed(over_total, kPatience)) << "a sixth connection in all";
    ::close(over_total);
    for (int fd : held) {
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(wait_closed(fd, 0ms)) << "a connection held within the caps";
    }
    // One of the first address's connections goes: another address takes its place.
    ::close(held.front());
    held.erase(held.begin());
    int status = 0;
    for (auto until = std::chrono::steady_clock::now() + kPatience; status != 200 && std::chrono::steady_clock::now() < until;) {
        status = s->request("GET", "/auth/v1/health", "", {}, c).status;
        if (status != 200) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 200);
    for (int fd : held) ::close(fd);
    std::string log = s->log();
    EXPECT_NE(log.find("holds max_connections_per_address (3)"), std::string::npos) << log;
    EXPECT_NE(log.find("max_connections (5) are open"), std::string::npos) << log;
}

// A tenth of the flood the benchmark makes (flood_bench): silent TCP
// connections, TLS handshakes stopped after the server's first answer and
// request heads trickled a byte at a time, all held at once from addresses of
// their own, while health probes and sign-ins come from another address.
// The deadlines are set far beyond the test, so the server holds every
// hostile connection throughout; the probes must be answered all the same.
TEST(Connections, HeldConnectionsLeaveProbesAndSignInsAnswered) {
    constexpr int kSilent = 1000, kStalled = 100, kTrickles = 100, kPerAddress = 100;
    constexpr int kFlood = kSilent + kStalled + kTrickles;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GE(files.rlim_cur, static_cast<rlim_t>(kFlood + 512)) << "the open-file limit (ulimit -n) is too low for the flood";
    auto s = server_with({{"QUILLORA_HANDSHAKE_TIMEOUT_SECONDS", "3600"}, {"QUILLORA_HEAD_TIMEOUT_SECONDS", "3600"}});
    ASSERT_TRUE(s->error.empty()) << s->error;
    User user = sign_up(*s, "prober");
    // unique_client_address never gives a third number of 0: the prober is not one of the flood's.
    const std::string prober = unique_client_address();
    auto flood_address = [](int i) { return "127.66.0." + std::to_string(1 + i / kPerAddress); };
    ASSERT_TRUE(server_holds_none(s->port()));
    const int before = open_files(s->pid());

    std::vector<int> sockets;
    for (int i = 0; i < kSilent; ++i) sockets.push_back(connect_tcp(s->port(), flood_address(i)));
    const std::string hello = client_hello();
    for (int i = kSilent; i < kSilent + kStalled; ++i) {
        int fd = connect_tcp(s->port(), flood_address(i));
        sockets.push_back(fd);
        ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    }
    for (int fd : sockets) ASSERT_GE(fd, 0);
    // A stalled handshake is under way once the server's first flight arrives.
    for (int i = kSilent; i < kSilent + kStalled; ++i) {
        pollfd p{sockets[i], POLLIN, 0};
        char first[1];
        ASSERT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())), 1);
        ASSERT_EQ(::recv(sockets[i], first, 1, 0), 1) << "the server answers every hello";
    }
    std::vector<std::unique_ptr<RawTls>> trickles;
    for (int i = kSilent + kStalled; i < kFlood; ++i) {
        trickles.push_back(std::make_unique<RawTls>(s->port(), flood_address(i)));
        ASSERT_TRUE(trickles.back()->ok());
        ASSERT_TRUE(trickles.back()->write("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trickle: "));
    }
    auto held = [&] { return open_files(s->pid()) >= before + kFlood; };
    for (auto until = std::chrono::steady_clock::now() + kPatience; !held() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(held()) << "the server took every connection of the flood";

    std::mutex mutex;
    std::condition_variable cv;
    bool probing = true;
    std::thread trickler([&] {
        std::unique_lock lock(mutex);
        while (!cv.wait_for(lock, 100ms, [&] { return !probing; })) {
            for (auto& t : trickles) t->write("a");
        }
    });
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(s->request("GET", "/auth/v1/health", "", {}, prober).status, 200) << "health probe " << i;
    }
    for (int i = 0; i < 5; ++i) {
        auto r = s->json("POST", "/auth/v1/token?grant_type=password", {{"email", user.email}, {"password", user.password}},
                         anon(*s), prober);
        EXPECT_EQ(r.status, 200) << "sign-in " << i << ": " << r.body;
    }
    {
        std::lock_guard lock(mutex);
        probing = false;
    }
    cv.notify_all();
    trickler.join();
    EXPECT_TRUE(held()) << "the flood was held throughout";
    for (int fd : sockets) ::close(fd);
}

}  // namespace
}  // namespace quillora::backend::testing
