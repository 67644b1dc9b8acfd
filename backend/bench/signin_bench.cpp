// Sign-in latency of real users while others guess passwords. Each run
// measures the same users signing in without guessers and then while
// guessers send wrong passwords as fast as they are answered, each guess from
// another loopback address (as a spread-out attacker would, so no per-address
// limit stops them): every other guess names one of the real users' accounts,
// the rest made-up ones, which cost a password check each however many there
// are. The real users sign in from the addresses they signed up from, as
// returning users do. Prints p50 and p99 of both per run, then min / median /
// max over the runs and the ratio of the p99s; checks nothing.
//
//   signin_bench [--users 100] [--rounds 2] [--guessers 16] [--runs 5] [--database-url URL] [--server PATH]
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
using quillora::bench::spread;
using Clock = std::chrono::steady_clock;

struct Figures {
    std::vector<double> ms;
    long failures = 0;
    double percentile(double q) const {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
    }
};

}  // namespace

int main(int argc, char** argv) {
    int users = 100, rounds = 2, guessers = 16, runs = 5;
    std::string database_url = getenv("QUILLORA_BENCH_DATABASE_URL") ? getenv("QUILLORA_BENCH_DATABASE_URL") : "";
    std::string server_bin = quillora::bench::server_beside_me();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--users") users = std::stoi(argv[i + 1]);
        else if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (a == "--guessers") guessers = std::stoi(argv[i + 1]);
        else if (a == "--runs") runs = std::stoi(argv[i + 1]);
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
    std::printf("quillora-server on port %d (%s): %d users sign in %d times each, four at a time, in each of %d runs\n",
                server->port, database_url.empty() ? "its own cluster" : "the given PostgreSQL server", users, rounds, runs);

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

    std::vector<double> p99_without, p99_with, ratios;
    for (int run = 0; run < runs; ++run) {
        Figures calm = measure();

        std::atomic<bool> stop{false};
        std::atomic<long> guesses{0}, refused{0};
        std::vector<std::thread> attack;
        for (int g = 0; g < guessers; ++g) {
            attack.emplace_back([&, g] {
                for (long n = 0; !stop; ++n) {
                    std::string from = "127." + std::to_string(2 + run % 50) + "." + std::to_string(g % 250 + 1) + "." +
                                       std::to_string(n % 250 + 1);
                    std::string email = n % 2 == 0 ? emails[(g + n) % users]
                                                   : "guess-" + quillora::backend::random_hex(6) + "@example.test";
                    int status = post(from, "/auth/v1/token?grant_type=password",
                                      {{"email", email}, {"password", "guess " + std::to_string(n)}});
                    ++guesses;
                    if (status == 429) ++refused;
                }
            });
        }
        // Let the guessers fill the queue before the real users come.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Figures attacked = measure();
        stop = true;
        for (auto& t : attack) t.join();

        double without = calm.percentile(0.99), with = attacked.percentile(0.99);
        p99_without.push_back(without);
        p99_with.push_back(with);
        ratios.push_back(without > 0 ? with / without : 0);
        std::printf("run %d: without guessers p50 %8.1f ms p99 %8.1f ms (%ld failed) | with %d guessers p50 %8.1f ms p99 "
                    "%8.1f ms (%ld failed; %ld guesses, %ld answered 429) | p99 x%.2f\n",
                    run + 1, calm.percentile(0.5), without, calm.failures, guessers, attacked.percentile(0.5), with,
                    attacked.failures, guesses.load(), refused.load(), ratios.back());
    }
    std::printf("over %d runs (min / median / max):\n", runs);
    std::printf("  p99 without guessers   %s ms\n", spread(p99_without, "%8.1f / %8.1f / %8.1f").c_str());
    std::printf("  p99 with %2d guessers    %s ms\n", guessers, spread(p99_with, "%8.1f / %8.1f / %8.1f").c_str());
    std::printf("  p99 with / without     %s\n", spread(ratios, "   x%.2f /    x%.2f /    x%.2f").c_str());
    return 0;
}
