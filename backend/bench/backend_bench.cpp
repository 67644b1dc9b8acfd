// Load figures for quillora-server: simulated users, each pushing its tasks
// one request at a time (as the client's push does), pulling them back in
// pages of 500, and pushing a guarded update of each. Prints requests per
// second and latency percentiles per phase; checks nothing.
//
//   backend_bench [--users N] [--tasks N] [--database-url URL] [--server PATH]
// Without --database-url (or QUILLORA_BENCH_DATABASE_URL) the server runs its
// own cluster in a temporary folder.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_server.hpp"
#include "common/json.hpp"
#include "tokens.hpp"

namespace {

using quillora::Json;
using Clock = std::chrono::steady_clock;

struct Phase {
    explicit Phase(std::string n) : name(std::move(n)) {}
    std::string name;
    std::mutex mutex;
    std::vector<double> latencies_ms;
    std::atomic<long> failures{0};
    Clock::time_point start, end;
};

void print(Phase& p) {
    auto& l = p.latencies_ms;
    std::sort(l.begin(), l.end());
    double secs = std::chrono::duration<double>(p.end - p.start).count();
    auto pct = [&](double q) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<size_t>(q * l.size()))]; };
    std::printf("%-22s %9zu requests %8.1f s %10.0f req/s   p50 %7.2f ms   p99 %7.2f ms   max %8.2f ms   failures %ld\n",
                p.name.c_str(), l.size(), secs, l.size() / secs, pct(0.50), pct(0.99), l.empty() ? 0.0 : l.back(),
                p.failures.load());
}

}  // namespace

int main(int argc, char** argv) {
    int users = 100, tasks = 1000;
    std::string database_url = getenv("QUILLORA_BENCH_DATABASE_URL") ? getenv("QUILLORA_BENCH_DATABASE_URL") : "";
    std::string server_bin = quillora::bench::server_beside_me();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--users") users = std::stoi(argv[i + 1]);
        else if (a == "--tasks") tasks = std::stoi(argv[i + 1]);
        else if (a == "--database-url") database_url = argv[i + 1];
        else if (a == "--server") server_bin = argv[i + 1];
    }
    auto server = quillora::bench::BenchServer::start(server_bin, database_url);
    if (!server) return 1;
    int port = server->port;
    const std::string& anon = server->anon_key;
    const std::string& cert = server->cert;
    std::printf("quillora-server on port %d (%s), %d users x %d tasks\n", port,
                database_url.empty() ? "its own cluster" : "the given PostgreSQL server", users, tasks);

    auto client = [&] {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
        c->set_ca_cert_path(cert.c_str());
        c->enable_server_certificate_verification(true);
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        c->set_read_timeout(60, 0);
        return c;
    };
    // Accounts first, a few at a time: password hashing is meant to be slow.
    std::vector<std::string> tokens(users), ids(users);
    {
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w) {
            workers.emplace_back([&] {
                auto c = client();
                for (int i = next++; i < users; i = next++) {
                    Json body = {{"email", "bench-" + quillora::backend::random_hex(6) + "@example.test"},
                                 {"password", "benchmark password"}};
                    auto r = c->Post("/auth/v1/signup", {{"apikey", anon}}, body.dump(), "application/json");
                    if (!r || r->status != 200) continue;
                    auto j = *quillora::parse_strict_json(r->body);
                    tokens[i] = j["access_token"];
                    ids[i] = j["user"]["id"];
                }
            });
        }
        for (auto& t : workers) t.join();
    }
    if (std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) { return t.empty(); })) {
        std::cerr << "sign-up failed\n";
        return 1;
    }

    Phase push("push (POST per task)"), pull("pull (pages of 500)"), update("guarded PATCH");
    std::barrier sync(users);
    std::vector<std::thread> threads;
    auto timed = [](Phase& phase, auto&& call) {
        auto t0 = Clock::now();
        bool ok = call();
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!ok) phase.failures++;
        std::lock_guard lock(phase.mutex);
        phase.latencies_ms.push_back(ms);
    };
    auto mark = [&](Phase& phase, bool start) {
        if (start) phase.start = Clock::now();
        else phase.end = Clock::now();
    };
    for (int u = 0; u < users; ++u) {
        threads.emplace_back([&, u] {
            auto c = client();
            httplib::Headers h = {{"apikey", anon}, {"Authorization", "Bearer " + tokens[u]},
                                  {"Prefer", "return=representation"}};
            std::vector<std::string> stamps(tasks);
            if (u == 0) mark(push, true);
            sync.arrive_and_wait();
            for (int t = 0; t < tasks; ++t) {
                Json row = {{"id", "task-" + std::to_string(t)}, {"title", "Task " + std::to_string(t)},
                            {"note", std::string(200, 'n')}, {"priority", 50}, {"estimated_minutes", 25},
                            {"task_type", "schedule"}, {"completed_dates", Json::array()},
                            {"updated_at", "2026-06-01T10:00:00.000Z"}};
                timed(push, [&] {
                    auto r = c->Post("/rest/v1/tasks?id=eq.task-" + std::to_string(t) + "&user_id=eq." + ids[u], h,
                                     row.dump(), "application/json");
                    if (!r || r->status != 201) return false;
                    stamps[t] = (*quillora::parse_strict_json(r->body))[0]["updated_at"];
                    return true;
                });
            }
            sync.arrive_and_wait();
            if (u == 0) {
                mark(push, false);
                mark(pull, true);
            }
            sync.arrive_and_wait();
            for (int offset = 0;; offset += 500) {
                size_t got = 0;
                timed(pull, [&] {
                    std::string path = "/rest/v1/tasks?user_id=eq." + ids[u] + "&select=*&order=id.asc&offset=" +
                                       std::to_string(offset) + "&limit=500";
                    auto r = c->Get(path, h);
                    // A connection left idle between phases may have been closed by the
                    // server; a browser retries such a GET on a new one, and so do we.
                    if (!r && r.error() == httplib::Error::Read) r = c->Get(path, h);
                    if (!r || r->status != 200) {
                        std::fprintf(stderr, "pull failed: %s\n",
                                     r ? (std::to_string(r->status) + " " + r->body.substr(0, 200)).c_str()
                                       : httplib::to_string(r.error()).c_str());
                        return false;
                    }
                    got = quillora::parse_strict_json(r->body)->size();
                    return true;
                });
                if (got < 500) break;
            }
            sync.arrive_and_wait();
            if (u == 0) {
                mark(pull, false);
                mark(update, true);
            }
            sync.arrive_and_wait();
            for (int t = 0; t < tasks; ++t) {
                Json patch = {{"title", "Task " + std::to_string(t) + " (edited)"}, {"updated_at", "2026-06-02T10:00:00.000Z"}};
                timed(update, [&] {
                    auto r = c->Patch("/rest/v1/tasks?id=eq.task-" + std::to_string(t) + "&user_id=eq." + ids[u] +
                                          "&updated_at=eq." + httplib::detail::encode_query_param(stamps[t]),
                                      h, patch.dump(), "application/json");
                    return r && r->status == 200 && quillora::parse_strict_json(r->body)->size() == 1;
                });
            }
            sync.arrive_and_wait();
            if (u == 0) mark(update, false);
        });
    }
    for (auto& t : threads) t.join();
    Phase all("all phases");
    for (Phase* p : {&push, &pull, &update}) {
        print(*p);
        all.latencies_ms.insert(all.latencies_ms.end(), p->latencies_ms.begin(), p->latencies_ms.end());
        all.failures += p->failures.load();
    }
    all.start = push.start;
    all.end = update.end;
    print(all);
    return 0;
}
