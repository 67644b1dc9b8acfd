// Sign-in latency of real users while others guess passwords: the same
// users sign in once without guessers and once while guessers send wrong
// passwords for made-up accounts as fast as they are answered, each guess
// from another loopback address (as a spread-out attacker would, so the
// per-address and per-account limits do not stop them and every guess costs
// a password check). Prints p50, p99 and the longest wait; checks nothing.
//
//   signin_bench [--users 100] [--rounds 3] [--guessers 16] [--database-url URL] [--server PATH]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "https_client.hpp"

#include "bench_server.hpp"
#include "common/json.hpp"
#include "tokens.hpp"

namespace {

using quillora::Json;
using Clock = std::chrono::steady_clock;

struct Figures {
    std::vector<double> ms;
    long failures = 0;
};

void print(const char* name, Figures f) {
    std::sort(f.ms.begin(), f.ms.end());
    auto pct = [&](double q) { return f.ms.empty() ? 0.0 : f.ms[std::min(f.ms.size() - 1, static_cast<size_t>(q * f.ms.size()))]; };
    std::printf("%-24s %5zu sign-ins   p50 %8.1f ms   p99 %8.1f ms   max %8.1f ms   failures %ld\n", name, f.ms.size(),
                pct(0.50), pct(0.99), f.ms.empty() ? 0.0 : f.ms.back(), f.failures);
}

}  // namespace

int main(int argc, char** argv) {
    int users = 100, rounds = 3, guessers = 16;
    std::string database_url = getenv("QUILLORA_BENCH_DATABASE_URL") ? getenv("QUILLORA_BENCH_DATABASE_URL") : "";
    std::string server_bin = quillora::bench::server_beside_me();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--users") users = std::stoi(argv[i + 1]);
        else if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (a == "--guessers") guessers = std::stoi(argv[i + 1]);
        else if (a == "--database-url") database_url = argv[i + 1];
        else if (a == "--server") server_bin = argv[i + 1];
    }
    auto server = quillora::bench::BenchServer::start(server_bin, database_url);
    if (!server) return 1;

    // One request on a connection of its own from `from`, as a separate client would send it.
    auto post = [&](const std::string& from, const std::string& path, const Json& body) {
        quillora::backend::testing::HttpsClient c("127.0.0.1", server->port, server->cert);
        c.bind_to(from);
        c.set_timeout(std::chrono::seconds(120));
        auto r = c.post(path, {{"apikey", server->anon_key}}, body.dump(), "application/json");
        return r ? r->status : 0;
    };
    auto user_address = [](int u) { return "127.0.1." + std::to_string(u % 250 + 1); };

    std::vector<std::string> emails(users);
    for (auto& e : emails) e = "bench-" + quillora::backend::random_hex(6) + "@example.test";
    const std::string password = "benchmark password";
    {
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&] {
                for (int i = next++; i < users; i = next++) {
                    if (post(user_address(i), "/auth/v1/signup", {{"email", emails[i]}, {"password", password}}) != 200) failed = true;
                }
            });
        }
        for (auto& t : workers) t.join();
        if (failed) {
            std::fprintf(stderr, "sign-up failed\n");
            return 1;
        }
    }
    std::printf("quillora-server on port %d (%s): %d users sign in %d times each, four at a time\n", server->port,
                database_url.empty() ? "its own cluster" : "the given PostgreSQL server", users, rounds);

    // Real users: four sign in at once, each user from its own address.
    auto measure = [&] {
        Figures f;
        std::mutex mutex;
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&] {
                for (int i = next++; i < users * rounds; i = next++) {
                    auto t0 = Clock::now();
                    int status = post(user_address(i % users), "/auth/v1/token?grant_type=password",
                                      {{"email", emails[i % users]}, {"password", password}});
                    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    std::lock_guard lock(mutex);
                    f.ms.push_back(ms);
                    if (status != 200) ++f.failures;
                }
            });
        }
        for (auto& t : workers) t.join();
        return f;
    };
    print("without guessers", measure());

    std::atomic<bool> stop{false};
    std::atomic<long> guesses{0}, refused{0};
    std::vector<std::thread> attack;
    for (int g = 0; g < guessers; ++g) {
        attack.emplace_back([&, g] {
            for (long n = 0; !stop; ++n) {
                std::string from = "127.2." + std::to_string(g % 250 + 1) + "." + std::to_string(n % 250 + 1);
                int status = post(from, "/auth/v1/token?grant_type=password",
                                  {{"email", "guess-" + quillora::backend::random_hex(6) + "@example.test"},
                                   {"password", "guess " + std::to_string(n)}});
                ++guesses;
                if (status == 429) ++refused;
            }
        });
    }
    // Let the guessers fill the queue before the real users come.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    char name[64];
    std::snprintf(name, sizeof name, "with %d guessers", guessers);
    Figures under_attack = measure();
    stop = true;
    for (auto& t : attack) t.join();
    print(name, under_attack);
    std::printf("%-24s %5ld guesses, %ld of them answered 429\n", "", guesses.load(), refused.load());
    return 0;
}
