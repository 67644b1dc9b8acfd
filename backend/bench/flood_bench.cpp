// Health probes and real users' sign-ins while quillora-server holds a flood
// of hostile connections: TCP connections that never start TLS, TLS
// handshakes that stop after the server's first answer, and request heads
// trickled a byte a second, all at once, from loopback addresses of their own
// (so the per-address cap does not turn them away). Every flood connection the
// server ends (its deadlines) is opened again at once, so the flood keeps its
// size; the first ones of each kind start spread over the server's default
// deadline (10 s), so that they end spread out too rather than in one wave,
// as a patient attacker would keep them. Each run times the probes first without the flood, then with it;
// probes and sign-ins open a new connection each, as a load balancer's health
// check and a user's program do. Prints p50 / p99 / max of each phase beside
// the other, then min / median / max of the p99s over the runs; checks nothing.
//
//   flood_bench [--silent 10000] [--stalled 1000] [--trickles 1000] [--runs 3] [--seconds 20]
//               [--database-url URL] [--server PATH]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "bench_server.hpp"
#include "common/json.hpp"
#include "https_client.hpp"
#include "raw_connection.hpp"
#include "tokens.hpp"

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using quillora::Json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum Kind { Silent, Stalled, Trickle, kKinds };
constexpr const char* kKindNames[kKinds] = {"silent", "stalled handshakes", "trickles"};
// Connections per flood address, under the server's default per-address cap (256).
constexpr int kPerAddress = 200;
// The first connections of each kind start spread over this (the server's default deadlines).
constexpr auto kSpread = std::chrono::milliseconds(10'000);

// The flood: its connections, each opened again when the server ends it.
struct Flood {
    Flood(int port, std::string hello) : server(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                                         hello(std::move(hello)) {
        tls.set_verify_mode(ssl::verify_none);
    }
    ssl::context tls{ssl::context::tls_client};
    tcp::endpoint server;
    std::string hello;
    std::atomic<bool> running{true};
    std::atomic<int> held[kKinds] = {};  // established now
    std::atomic<long> opened[kKinds] = {};
    // Last, so that it goes first: the connections it still holds count themselves out as they go.
    net::io_context io;
};

// One flood connection; when it ends, another of its kind takes its place.
class Attacker : public std::enable_shared_from_this<Attacker> {
public:
    Attacker(Flood& flood, Kind kind, net::ip::address from)
        : m_flood(flood), m_kind(kind), m_from(from), m_socket(flood.io), m_timer(flood.io) {}

    ~Attacker() {
        if (m_held) --m_flood.held[m_kind];
        if (!m_flood.running) return;
        // A connection refused at once waits a little, so that a cap is not hammered.
        Clock::duration delay = Clock::now() - m_started < 100ms ? 100ms : 0ms;
        auto next = std::make_shared<Attacker>(m_flood, m_kind, m_from);
        next->start(delay);
    }

    void start(Clock::duration delay = 0ms) {
        m_timer.expires_after(delay);
        m_timer.async_wait([self = shared_from_this()](boost::system::error_code) { self->connect(); });
    }

private:
    void connect() {
        m_started = Clock::now();
        ++m_flood.opened[m_kind];
        boost::system::error_code ec;
        m_socket.open(tcp::v4(), ec);
        if (!ec) m_socket.bind({m_from, 0}, ec);
        if (ec) return;
        m_socket.async_connect(m_flood.server, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec) return;
            if (self->m_kind == Silent) return self->hold();
            if (self->m_kind == Stalled) {
                return net::async_write(self->m_socket, net::buffer(self->m_flood.hello),
                                        [self](boost::system::error_code ec, std::size_t) {
                                            if (!ec) self->hold();
                                        });
            }
            self->m_tls = std::make_unique<ssl::stream<tcp::socket&>>(self->m_socket, self->m_flood.tls);
            self->m_tls->async_handshake(ssl::stream_base::client, [self](boost::system::error_code ec) {
                if (ec) return;
                self->m_trickled = "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trickle: ";
                net::async_write(*self->m_tls, net::buffer(self->m_trickled), [self](boost::system::error_code ec, std::size_t) {
                    if (ec) return;
                    self->mark_held();
                    self->trickle();
                });
            });
        });
    }

    void mark_held() {
        m_held = true;
        ++m_flood.held[m_kind];
    }

    // Reads (and drops) whatever the server sends until it ends the connection.
    void hold() {
        if (!m_held) mark_held();
        m_socket.async_read_some(net::buffer(m_sink), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
            if (!ec) self->hold();
        });
    }

    // A byte a second.
    void trickle() {
        m_timer.expires_after(1s);
        m_timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (ec || !self->m_flood.running) return;
            net::async_write(*self->m_tls, net::buffer("a", 1), [self](boost::system::error_code ec, std::size_t) {
                if (!ec) self->trickle();
            });
        });
    }

    Flood& m_flood;
    Kind m_kind;
    net::ip::address m_from;
    tcp::socket m_socket;
    net::steady_timer m_timer;
    std::unique_ptr<ssl::stream<tcp::socket&>> m_tls;
    std::string m_trickled;
    char m_sink[4096];
    bool m_held = false;
    Clock::time_point m_started = Clock::now();
};

struct Latencies {
    std::vector<double> ms;
    long failures = 0;
    double pct(double q) const {
        if (ms.empty()) return 0;
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
    }
};

struct Spread {
    std::vector<double> values;
    std::string text() const {
        auto v = values;
        std::sort(v.begin(), v.end());
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.1f / %.1f / %.1f", v.front(), v[v.size() / 2], v.back());
        return buf;
    }
};


}  // namespace

int main(int argc, char** argv) {
    int counts[kKinds] = {10'000, 1'000, 1'000};
    int runs = 3, seconds = 20;
    std::string database_url = getenv("QUILLORA_BENCH_DATABASE_URL") ? getenv("QUILLORA_BENCH_DATABASE_URL") : "";
    std::string server_bin = quillora::bench::server_beside_me();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--silent") counts[Silent] = std::stoi(argv[i + 1]);
        else if (a == "--stalled") counts[Stalled] = std::stoi(argv[i + 1]);
        else if (a == "--trickles") counts[Trickle] = std::stoi(argv[i + 1]);
        else if (a == "--runs") runs = std::stoi(argv[i + 1]);
        else if (a == "--seconds") seconds = std::stoi(argv[i + 1]);
        else if (a == "--database-url") database_url = argv[i + 1];
        else if (a == "--server") server_bin = argv[i + 1];
    }
    const int flood_size = counts[Silent] + counts[Stalled] + counts[Trickle];
    // The server inherits the raised limit too (it raises its own to the same ceiling).
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < static_cast<rlim_t>(flood_size + 1024)) {
        std::fprintf(stderr, "the open-file limit (%lu) is too low for a flood of %d: raise it (ulimit -Hn) to at least %d\n",
                     static_cast<unsigned long>(files.rlim_cur), flood_size, flood_size + 1024);
        return 1;
    }
    auto server = quillora::bench::BenchServer::start(server_bin, database_url);
    if (!server) return 1;

    // Real users, each from an address of its own.
    constexpr int kUsers = 20;
    const std::string password = "benchmark password";
    auto user_address = [](int u) { return "127.0.5." + std::to_string(u + 1); };
    std::vector<std::string> emails;
    for (int u = 0; u < kUsers; ++u) {
        emails.push_back("flood-" + quillora::backend::random_hex(6) + "@example.test");
        quillora::backend::testing::HttpsClient c("127.0.0.1", server->port, server->cert);
        c.bind_to(user_address(u));
        auto r = c.post("/auth/v1/signup", {{"apikey", server->anon_key}}, Json{{"email", emails.back()}, {"password", password}}.dump(),
                        "application/json");
        if (!r || r->status != 200) {
            std::fprintf(stderr, "sign-up failed\n");
            return 1;
        }
    }
    const int addresses = (flood_size + kPerAddress - 1) / kPerAddress;
    std::printf("quillora-server on port %d (%s, default deadlines and caps)\n", server->port,
                database_url.empty() ? "its own cluster" : "the given PostgreSQL server");
    std::printf("flood: %d silent TCP + %d stalled TLS handshakes + %d trickled heads from %d addresses; "
                "probes: health (2 clients) and sign-ins of %d users (2 clients), a new connection each, %d s per phase\n\n",
                counts[Silent], counts[Stalled], counts[Trickle], addresses, kUsers, seconds);

    // Probes for `seconds`: two health probers and two users signing in, back to back.
    auto probe = [&](Latencies& health, Latencies& signin) {
        std::mutex mutex;
        auto until = Clock::now() + std::chrono::seconds(seconds);
        std::vector<std::thread> probers;
        for (int p = 0; p < 4; ++p) {
            probers.emplace_back([&, p] {
                for (int n = 0; Clock::now() < until; ++n) {
                    bool is_health = p < 2;
                    int u = (n * 2 + p) % kUsers;
                    quillora::backend::testing::HttpsClient c("127.0.0.1", server->port, server->cert);
                    c.bind_to(is_health ? "127.0.4." + std::to_string(p + 1) : user_address(u));
                    auto t0 = Clock::now();
                    auto r = is_health ? c.get("/auth/v1/health")
                                       : c.post("/auth/v1/token?grant_type=password", {{"apikey", server->anon_key}},
                                                Json{{"email", emails[u]}, {"password", password}}.dump(), "application/json");
                    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    std::lock_guard lock(mutex);
                    Latencies& into = is_health ? health : signin;
                    into.ms.push_back(ms);
                    if (!r || r->status != 200) ++into.failures;
                }
            });
        }
        for (auto& t : probers) t.join();
    };
    auto row = [](const char* phase, const Latencies& health, const Latencies& signin, const std::string& flood) {
        std::printf("  %-9s %7.1f %7.1f %7.1f  %5zu %3ld   %7.1f %7.1f %7.1f  %5zu %3ld   %s\n", phase, health.pct(0.5),
                    health.pct(0.99), health.pct(1.0), health.ms.size(), health.failures, signin.pct(0.5), signin.pct(0.99),
                    signin.pct(1.0), signin.ms.size(), signin.failures, flood.c_str());
    };
    const std::string hello = quillora::backend::testing::client_hello();
    Spread health_p99[2], signin_p99[2];
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d      health ms: p50     p99     max  count fail   sign-in ms: p50     p99     max  count fail   "
                    "flood held while probing: client side | server's open files\n",
                    run);
        Latencies quiet_health, quiet_signin;
        probe(quiet_health, quiet_signin);
        row("no flood", quiet_health, quiet_signin, "-");
        health_p99[0].values.push_back(quiet_health.pct(0.99));
        signin_p99[0].values.push_back(quiet_signin.pct(0.99));

        auto flood = std::make_unique<Flood>(server->port, hello);
        for (int k = 0, n = 0; k < kKinds; ++k) {
            for (int i = 0; i < counts[k]; ++i, ++n) {
                auto from = net::ip::make_address("127.66." + std::to_string(1 + n / kPerAddress / 250) + "." +
                                                  std::to_string(1 + n / kPerAddress % 250));
                std::make_shared<Attacker>(*flood, static_cast<Kind>(k), from)->start(kSpread * i / counts[k]);
            }
        }
        std::vector<std::thread> flooders;
        for (int t = 0; t < 2; ++t) flooders.emplace_back([&flood] { flood->io.run(); });
        // Up once every kind holds all but a few reconnecting at any moment.
        auto up = [&] {
            for (int k = 0; k < kKinds; ++k) {
                if (flood->held[k] < counts[k] * 99 / 100) return false;
            }
            return true;
        };
        for (auto until = Clock::now() + 120s; !up() && Clock::now() < until;) std::this_thread::sleep_for(50ms);
        // What the flood held while the probes ran, sampled every 100 ms: the
        // least and the mean; the server's open files (a longer listing) every second.
        std::atomic<bool> probing{true};
        int least[kKinds] = {counts[Silent], counts[Stalled], counts[Trickle]};
        long sum[kKinds] = {0, 0, 0};
        long samples = 0;
        int least_files = quillora::backend::testing::open_files(server->pid());
        std::thread sampler([&] {
            while (probing) {
                for (int k = 0; k < kKinds; ++k) {
                    int now = flood->held[k].load();
                    least[k] = std::min(least[k], now);
                    sum[k] += now;
                }
                if (++samples % 10 == 0) {
                    least_files = std::min(least_files, quillora::backend::testing::open_files(server->pid()));
                }
                std::this_thread::sleep_for(100ms);
            }
        });
        Latencies flood_health, flood_signin;
        probe(flood_health, flood_signin);
        probing = false;
        sampler.join();
        char held[200];
        auto mean = [&](int k) { return samples ? static_cast<int>(sum[k] / samples) : 0; };
        std::snprintf(held, sizeof held, "mean %d + %d + %d, least %d + %d + %d of %d | least %d", mean(Silent),
                      mean(Stalled), mean(Trickle), least[Silent], least[Stalled], least[Trickle], flood_size, least_files);
        row("flood", flood_health, flood_signin, held);
        health_p99[1].values.push_back(flood_health.pct(0.99));
        signin_p99[1].values.push_back(flood_signin.pct(0.99));
        flood->running = false;
        flood->io.stop();
        for (auto& t : flooders) t.join();
        long opened = flood->opened[Silent] + flood->opened[Stalled] + flood->opened[Trickle];
        flood.reset();
        std::printf("  (%ld flood connections opened in this run, counting the ones opened again after a deadline)\n\n", opened);
    }
    std::printf("p99 ms over %d runs, min / median / max (target with the flood: under 200 ms)\n", runs);
    std::printf("  health    no flood %-24s  flood %s\n", health_p99[0].text().c_str(), health_p99[1].text().c_str());
    std::printf("  sign-in   no flood %-24s  flood %s\n", signin_p99[0].text().c_str(), signin_p99[1].text().c_str());
    return 0;
}
