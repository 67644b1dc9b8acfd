// Scale figures for quillora-server: 1, 2 and 3 instances over one PostgreSQL
// server (the first instance's own cluster), with 100 and 300 simulated users
// spread over the instances as a load balancer would (user u on instance
// u mod N). Each user repeats what a sync cycle does with its tasks: push
// one, pull the first page, update one under its precondition. Every
// configuration runs several rounds, interleaved, and prints requests per
// second and p99 as min/median/max over the rounds, beside the same run's
// one-instance figure for the same users. Checks nothing.
//
//   scale_bench [--seconds S] [--rounds R] [--users 100,300] [--server PATH]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "https_client.hpp"

#include "bench_server.hpp"
#include "common/json.hpp"
#include "tokens.hpp"

namespace {

using quillora::Json;
using Clock = std::chrono::steady_clock;
using quillora::bench::spread;

struct Figures {
    double rps = 0;
    double p99_ms = 0;
    long failures = 0;
    // Failed requests by kind: "<request> <status> <the answer's code or message>", or the transport error.
    std::map<std::string, long> kinds;
};

// What a failed request was, as a short line that groups alike failures (no ids, no times).
std::string failure_kind(const char* request, const quillora::backend::testing::Result& r) {
    if (!r) return std::string(request) + " no answer: " + quillora::backend::testing::to_string(r.error());
    std::string what;
    if (auto body = quillora::parse_strict_json(r->body); body && body->is_object()) {
        for (const char* key : {"code", "error", "message"})
            if (body->contains(key) && (*body)[key].is_string()) {
                what = (*body)[key].get<std::string>();
                break;
            }
    }
    if (what.empty()) what = r->body.substr(0, 60);
    return std::string(request) + " " + std::to_string(r->status) + " " + what;
}

struct User {
    std::string token, id;
    int instance = 0;
};

// Each simulated user comes from a loopback address of its own, as real users
// come from theirs: sign-ups and connections are limited per address.
std::unique_ptr<quillora::backend::testing::HttpsClient> client_for(const quillora::bench::BenchServer& s, size_t user) {
    auto c = std::make_unique<quillora::backend::testing::HttpsClient>("127.0.0.1", s.port, s.cert);
    c->bind_to("127.0." + std::to_string(1 + user / 250) + "." + std::to_string(2 + user % 250));
    return c;
}

// Every user works for `seconds` on its instance; answers the round's figures.
Figures run_round(const std::vector<quillora::bench::BenchServer*>& servers, std::vector<User>& users, int instances,
                  double seconds, int round) {
    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<long> failures{0};
    std::map<std::string, long> kinds;
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (size_t u = 0; u < users.size(); ++u) {
        threads.emplace_back([&, u] {
            const auto& server = *servers[u % instances];
            auto c = client_for(server, u);
            quillora::backend::http::Headers h = {{"apikey", server.anon_key},
                                  {"Authorization", "Bearer " + users[u].token},
                                  {"Prefer", "return=representation"}};
            std::vector<double> mine;
            std::map<std::string, long> failed;
            ready++;
            while (ready.load() < static_cast<int>(users.size())) std::this_thread::yield();
            for (int n = 0; !stop.load(); ++n) {
                // The first users of the larger group are the users of the smaller one: the group's
                // size is part of the id, or their inserts would meet the rows of the earlier run.
                std::string id = "r" + std::to_string(round) + "-" + std::to_string(users.size()) + "-" +
                                 std::to_string(n);
                // A call answers the kind of its failure, or an empty text when it succeeded.
                auto timed = [&](auto&& call) {
                    auto t0 = Clock::now();
                    if (std::string kind = call(); !kind.empty()) {
                        failures++;
                        failed[kind]++;
                    }
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                };
                std::string stamp;
                timed([&] {
                    Json row = {{"id", id}, {"title", "Task " + id}, {"note", std::string(200, 'n')},
                                {"priority", 50}, {"updated_at", "2026-06-01T10:00:00.000Z"}};
                    auto r = c->post("/rest/v1/tasks?id=eq." + id + "&user_id=eq." + users[u].id, h, row.dump(),
                                     "application/json");
                    if (!r || r->status != 201) return failure_kind("insert", r);
                    stamp = (*quillora::parse_strict_json(r->body))[0]["updated_at"];
                    return std::string();
                });
                timed([&] {
                    auto r = c->get("/rest/v1/tasks?user_id=eq." + users[u].id +
                                        "&select=*&order=updated_at.asc,id.asc&limit=500",
                                    h);
                    return r && r->status == 200 ? std::string() : failure_kind("read page", r);
                });
                timed([&] {
                    if (stamp.empty()) return std::string("update skipped: its insert failed");
                    Json patch = {{"title", "Task " + id + " (edited)"}, {"updated_at", "2026-06-02T10:00:00.000Z"}};
                    auto r = c->patch("/rest/v1/tasks?id=eq." + id + "&user_id=eq." + users[u].id +
                                          "&updated_at=eq." + quillora::backend::http::encode_query_param(stamp),
                                      h, patch.dump(), "application/json");
                    return r && r->status == 200 ? std::string() : failure_kind("update", r);
                });
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            for (auto& [kind, n] : failed) kinds[kind] += n;
        });
    }
    while (ready.load() < static_cast<int>(users.size())) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::sort(latencies.begin(), latencies.end());
    Figures f;
    f.rps = latencies.size() / secs;
    f.p99_ms = latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    f.failures = failures.load();
    f.kinds = std::move(kinds);
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    int rounds = 3;
    std::vector<int> user_counts = {100, 300};
    std::string server_bin = quillora::bench::server_beside_me();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds") seconds = std::stod(argv[i + 1]);
        else if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (a == "--server") server_bin = argv[i + 1];
        else if (a == "--users") {
            user_counts.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string n; std::getline(list, n, ',');) user_counts.push_back(std::stoi(n));
        }
    }
    // One signing secret and one storage setting for every instance, as a deployment must have.
    std::vector<std::pair<std::string, std::string>> env = {
        {"QUILLORA_JWT_SECRET", quillora::backend::random_hex(32)},
        {"QUILLORA_STORAGE", "database"},
        {"QUILLORA_HTTP_THREADS", "400"},
    };
    auto first = quillora::bench::BenchServer::start(server_bin, "", env);
    if (!first) return 1;
    std::string database_url = "host=" + first->data_dir() + "/run user=postgres dbname=quillora";
    std::vector<std::unique_ptr<quillora::bench::BenchServer>> others;
    for (int i = 0; i < 2; ++i) {
        others.push_back(quillora::bench::BenchServer::start(server_bin, database_url, env));
        if (!others.back()) return 1;
    }
    std::vector<quillora::bench::BenchServer*> servers = {first.get(), others[0].get(), others[1].get()};
    unsigned cores = std::thread::hardware_concurrency();
    std::printf("3 quillora-server instances over one PostgreSQL (the first one's cluster), %u cores; %d rounds of "
                "%.0f s per configuration, interleaved\n",
                cores, rounds, seconds);

    int most = *std::max_element(user_counts.begin(), user_counts.end());
    std::vector<User> all(most);
    {
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w) {
            workers.emplace_back([&] {
                for (int i = next++; i < most; i = next++) {
                    auto c = client_for(*first, static_cast<size_t>(i));
                    Json body = {{"email", "scale-" + quillora::backend::random_hex(6) + "@example.test"},
                                 {"password", "benchmark password"}};
                    auto r = c->post("/auth/v1/signup", {{"apikey", first->anon_key}}, body.dump(), "application/json");
                    // Sign-ups from one address are rate-limited: wait as the answer says and ask again.
                    for (int tries = 0; r && r->status == 429 && tries < 600; ++tries) {
                        int wait = r->has_header("Retry-After") ? std::stoi(r->get_header_value("Retry-After")) : 1;
                        std::this_thread::sleep_for(std::chrono::seconds(std::max(1, wait)));
                        r = c->post("/auth/v1/signup", {{"apikey", first->anon_key}}, body.dump(), "application/json");
                    }
                    if (!r || r->status != 200) {
                        std::fprintf(stderr, "sign-up: %s\n",
                                     r ? (std::to_string(r->status) + " " + r->body.substr(0, 200)).c_str()
                                       : quillora::backend::testing::to_string(r.error()).c_str());
                        continue;
                    }
                    auto j = *quillora::parse_strict_json(r->body);
                    all[i].token = j["access_token"];
                    all[i].id = j["user"]["id"];
                }
            });
        }
        for (auto& t : workers) t.join();
    }
    if (std::any_of(all.begin(), all.end(), [](const User& u) { return u.token.empty(); })) {
        std::cerr << "sign-up failed\n";
        return 1;
    }

    // (users, instances) -> figures of each round
    std::map<std::pair<int, int>, std::vector<Figures>> results;
    for (int round = 0; round < rounds; ++round) {
        for (int users : user_counts) {
            std::vector<User> group(all.begin(), all.begin() + users);
            for (int instances = 1; instances <= 3; ++instances) {
                results[{users, instances}].push_back(
                    run_round(servers, group, instances, seconds, round * 10 + instances));
            }
        }
    }
    std::printf("%-8s %-10s %-30s %-30s %-22s %s\n", "users", "instances", "req/s min/median/max",
                "p99 ms min/median/max", "req/s vs 1 instance", "failures");
    for (int users : user_counts) {
        std::vector<double> one;
        for (auto& f : results[{users, 1}]) one.push_back(f.rps);
        for (int instances = 1; instances <= 3; ++instances) {
            std::vector<double> rps, p99;
            long failures = 0;
            std::map<std::string, long> kinds;
            for (auto& f : results[{users, instances}]) {
                rps.push_back(f.rps);
                p99.push_back(f.p99_ms);
                failures += f.failures;
                for (auto& [kind, n] : f.kinds) kinds[kind] += n;
            }
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "x%.2f", median(rps) / median(one));
            std::printf("%-8d %-10d %-30s %-30s %-22s %ld\n", users, instances,
                        spread(rps, "%.0f / %.0f / %.0f").c_str(), spread(p99, "%.1f / %.1f / %.1f").c_str(), ratio,
                        failures);
            for (auto& [kind, n] : kinds) std::printf("%-20s %8ld  %s\n", "", n, kind.c_str());
        }
    }
    return 0;
}
