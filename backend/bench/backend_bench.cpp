// Load figures for quillora-server: simulated users, each pushing its tasks
// one request at a time (as the client's push does), pulling them back in
// pages of 500, and pushing a guarded update of each. Prints requests per
// second and latency percentiles per phase; checks nothing.
//
// Then every user at once pulls its tasks in pages of 200, --runs times,
// each run beside pgbench running the same statements on the same database
// with as many clients: p50/p99 of both per run, min/median/max over runs,
// and the HTTP layer's cost as the ratio of the medians.
//
//   backend_bench [--users N] [--tasks N] [--runs N] [--rounds N] [--database-url URL] [--server PATH] [--pull-only 1]
//                 [--compare PATH] [--connections keep|new] [--client-cpus LIST]
// --pull-only 1 fills the tasks in batches (one request per 500) instead of
// timing the three load phases, and goes straight to the pages of 200.
// Without --database-url (or QUILLORA_BENCH_DATABASE_URL) the server runs its
// own cluster in a temporary folder.
// --compare PATH starts a second server binary over the same database (and
// signing secret) and alternates the pull's runs between the two, so that
// both meet the same load; each gets its own figures beside pgbench's.
// --connections: `keep` (default) keeps one connection per user for a run's
// requests; `new` opens a new TLS connection for every request, as the
// program's own client does (its host makes each request with a fresh
// transfer: no kept connection, no resumed TLS session).
// --client-cpus LIST (as taskset -c writes it, e.g. 0-3): every run pulls
// twice, once with the clients on the cores the benchmark was started on,
// which the server and PostgreSQL share (the figure printed without this
// option), and once with the client threads and pgbench on LIST, as users'
// machines would be; each placement beside its own pgbench.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "https_client.hpp"
#include <sched.h>

#include "bench_server.hpp"
#include "db.hpp"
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

double percentile(std::vector<double> l, double q) {
    if (l.empty()) return 0.0;
    std::sort(l.begin(), l.end());
    return l[std::min(l.size() - 1, static_cast<size_t>(q * l.size()))];
}

struct Spread {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    std::string text() const {
        auto v = values;
        std::sort(v.begin(), v.end());
        if (v.empty()) return "-";
        char buf[96];
        std::snprintf(buf, sizeof buf, "%7.2f / %7.2f / %7.2f", v.front(), v[v.size() / 2], v.back());
        return buf;
    }
};

// The statements the server runs for one page of GET /rest/v1/tasks?user_id=eq.U&select=*&order=id.asc&limit=200
// &offset=O, for pgbench: the same text with the user's id written in and the offset a pgbench variable.
std::string pgbench_script(const std::vector<quillora::backend::Column>& columns, const std::string& user_id, int pages,
                           int page_size) {
    std::string cols;
    for (const auto& c : columns) cols += (cols.empty() ? "" : ", ") + std::string("_t.") + quillora::backend::quote_ident(c.name);
    std::string uid = "'" + user_id + "'";
    std::string out;
    out += "\\set page random(0, " + std::to_string(pages - 1) + ")\n";
    out += "\\set off :page * " + std::to_string(page_size) + "\n";
    out += "begin;\nset local statement_timeout = '15s';\nset local role quillora_user;\n";
    out += "select set_config('request.user_id', " + uid + ", true);\n";
    out += "select coalesce(json_agg(_x), '[]'::json)::text, count(*) from (select " + cols +
           " from public.\"tasks\" _t where (_t.\"user_id\" = " + uid + "::uuid) and (_t.\"user_id\" = " + uid +
           "::uuid) order by _t.\"id\" asc limit " + std::to_string(page_size) + "::bigint offset :off::bigint) _x;\n";
    out += "commit;\n";
    return out;
}

// Per-transaction latencies (ms) of one pgbench run, or nothing when it failed.
std::optional<std::vector<double>> run_pgbench(const std::string& conninfo, const std::vector<std::string>& scripts,
                                               int clients, int per_client, const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string cmd = "cd '" + dir.string() + "' && pgbench -n -M prepared -c " + std::to_string(clients) + " -j 4 -t " +
                      std::to_string(per_client) + " --log --log-prefix=lat";
    for (size_t i = 0; i < scripts.size(); ++i) {
        std::string f = (dir / ("page" + std::to_string(i) + ".sql")).string();
        std::ofstream(f) << scripts[i];
        cmd += " -f '" + f + "'";
    }
    cmd += " '" + conninfo + "' > pgbench.out 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::cerr << "pgbench failed: " << quillora::bench::read_file((dir / "pgbench.out").string()) << "\n";
        return std::nullopt;
    }
    std::vector<double> lat;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.path().filename().string().starts_with("lat.")) continue;
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            long client = 0, tx = 0;
            double us = 0;
            if (ls >> client >> tx >> us) lat.push_back(us / 1000.0);
        }
    }
    return lat;
}

// A CPU list as taskset -c takes it ("0-3", "0,2,4-7"); nothing when it is
// not one or names no core.
std::optional<cpu_set_t> parse_cpus(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::istringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        std::size_t used = 0, used_last = 0;
        int first = -1, last = -1;
        try {
            first = std::stoi(part, &used);
            last = first;
            if (used < part.size() && part[used] == '-') {
                std::string rest = part.substr(used + 1);
                last = std::stoi(rest, &used_last);
                if (used_last != rest.size()) return std::nullopt;
            } else if (used != part.size()) {
                return std::nullopt;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (first < 0 || last < first || last >= CPU_SETSIZE) return std::nullopt;
        for (int c = first; c <= last; ++c) CPU_SET(c, &set);
    }
    if (CPU_COUNT(&set) == 0) return std::nullopt;
    return set;
}

std::string cpus_text(const cpu_set_t& set) {
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set)) continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        out += (out.empty() ? "" : ",") + std::to_string(c) + (last > c ? "-" + std::to_string(last) : "");
        c = last;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int users = 100, tasks = 1000, runs = 5, rounds = 4;
    bool pull_only = false;
    std::string compare_bin;
    bool new_connections = false;
    std::optional<cpu_set_t> client_cpus;
    std::string database_url = getenv("QUILLORA_BENCH_DATABASE_URL") ? getenv("QUILLORA_BENCH_DATABASE_URL") : "";
    std::string server_bin = quillora::bench::server_beside_me();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--users") users = std::stoi(argv[i + 1]);
        else if (a == "--tasks") tasks = std::stoi(argv[i + 1]);
        else if (a == "--runs") runs = std::stoi(argv[i + 1]);
        else if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (a == "--database-url") database_url = argv[i + 1];
        else if (a == "--server") server_bin = argv[i + 1];
        else if (a == "--pull-only") pull_only = std::string(argv[i + 1]) != "0";
        else if (a == "--compare") compare_bin = argv[i + 1];
        else if (a == "--connections") new_connections = std::string(argv[i + 1]) == "new";
        else if (a == "--client-cpus") {
            client_cpus = parse_cpus(argv[i + 1]);
            if (!client_cpus) {
                std::cerr << "--client-cpus takes a list of cores such as 0-3 or 0,2,4-7, not " << argv[i + 1] << "\n";
                return 2;
            }
        }
    }
    // The cores the benchmark was started on: the server and its PostgreSQL
    // inherit them, and so do the clients unless they are given cores of their own.
    cpu_set_t own_cpus;
    if (::sched_getaffinity(0, sizeof own_cpus, &own_cpus) != 0) {
        std::cerr << "cannot read the benchmark's cores\n";
        return 1;
    }
    auto server = quillora::bench::BenchServer::start(server_bin, database_url);
    if (!server) return 1;
    int port = server->port;
    const std::string& anon = server->anon_key;
    const std::string& cert = server->cert;
    std::printf("quillora-server on port %d (%s), %d users x %d tasks\n", port,
                database_url.empty() ? "its own cluster" : "the given PostgreSQL server", users, tasks);

    // Each user from an address of its own, as separate people would come:
    // sign-ups and connections are limited per address.
    auto user_address = [](int u) { return "127.0.3." + std::to_string(u % 250 + 1); };
    auto client_of = [](int to_port, const std::string& ca, const std::string& from) {
        auto c = std::make_unique<quillora::backend::testing::HttpsClient>("127.0.0.1", to_port, ca);
        c->bind_to(from);
        return c;
    };
    auto client = [&](const std::string& from) { return client_of(port, cert, from); };
    // Accounts first, a few at a time: password hashing is meant to be slow.
    std::vector<std::string> tokens(users), ids(users);
    {
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w) {
            workers.emplace_back([&] {
                for (int i = next++; i < users; i = next++) {
                    auto c = client(user_address(i));
                    Json body = {{"email", "bench-" + quillora::backend::random_hex(6) + "@example.test"},
                                 {"password", "benchmark password"}};
                    auto r = c->post("/auth/v1/signup", {{"apikey", anon}}, body.dump(), "application/json");
                    if (!r || r->status != 200) {
                        std::fprintf(stderr, "sign-up: %s\n", r ? (std::to_string(r->status) + " " + r->body.substr(0, 200)).c_str()
                                                                  : quillora::backend::testing::to_string(r.error()).c_str());
                        continue;
                    }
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

    auto task_row = [](int t) {
        return Json{{"id", "task-" + std::to_string(t)}, {"title", "Task " + std::to_string(t)},
                    {"note", std::string(200, 'n')}, {"priority", 50}, {"estimated_minutes", 25},
                    {"task_type", "schedule"}, {"completed_dates", Json::array()},
                    {"updated_at", "2026-06-01T10:00:00.000Z"}};
    };
    if (pull_only) {
        std::atomic<int> next{0}, failed{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w) {
            workers.emplace_back([&] {
                auto c = client("127.0.0.1");
                for (int u = next++; u < users; u = next++) {
                    quillora::backend::http::Headers h = {{"apikey", anon}, {"Authorization", "Bearer " + tokens[u]}};
                    for (int first = 0; first < tasks; first += 500) {
                        Json batch = Json::array();
                        for (int t = first; t < std::min(tasks, first + 500); ++t) batch.push_back(task_row(t));
                        auto r = c->post("/rest/v1/tasks", h, batch.dump(), "application/json");
                        if (!r || r->status != 201) failed++;
                    }
                }
            });
        }
        for (auto& t : workers) t.join();
        if (failed) {
            std::cerr << "filling the tasks failed\n";
            return 1;
        }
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
    for (int u = 0; u < users && !pull_only; ++u) {
        threads.emplace_back([&, u] {
            auto c = client(user_address(u));
            quillora::backend::http::Headers h = {{"apikey", anon}, {"Authorization", "Bearer " + tokens[u]},
                                  {"Prefer", "return=representation"}};
            std::vector<std::string> stamps(tasks);
            if (u == 0) mark(push, true);
            sync.arrive_and_wait();
            for (int t = 0; t < tasks; ++t) {
                Json row = task_row(t);
                timed(push, [&] {
                    auto r = c->post("/rest/v1/tasks?id=eq.task-" + std::to_string(t) + "&user_id=eq." + ids[u], h,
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
                    auto r = c->get(path, h);
                    // A connection left idle between phases may have been closed by the
                    // server; a browser retries such a GET on a new one, and so do we.
                    if (!r && r.error() == quillora::backend::testing::Failure::Read) r = c->get(path, h);
                    if (!r || r->status != 200) {
                        std::fprintf(stderr, "pull failed: %s\n",
                                     r ? (std::to_string(r->status) + " " + r->body.substr(0, 200)).c_str()
                                       : quillora::backend::testing::to_string(r.error()).c_str());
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
                    auto r = c->patch("/rest/v1/tasks?id=eq.task-" + std::to_string(t) + "&user_id=eq." + ids[u] +
                                          "&updated_at=eq." + quillora::backend::http::encode_query_param(stamps[t]),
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
        if (pull_only) break;
        print(*p);
        all.latencies_ms.insert(all.latencies_ms.end(), p->latencies_ms.begin(), p->latencies_ms.end());
        all.failures += p->failures.load();
    }
    all.start = push.start;
    all.end = update.end;
    if (!pull_only) print(all);

    // Pages of 200, every user at once, against pgbench with the same statements.
    constexpr int kPage = 200;
    int pages = (tasks + kPage - 1) / kPage;
    std::string conninfo = server->database_conninfo();
    std::vector<quillora::backend::Column> columns;
    {
        quillora::backend::Connection db(conninfo);
        auto c = db.connect();
        auto r = c ? db.exec("select attname from pg_attribute where attrelid = 'public.tasks'::regclass and attnum > 0 "
                             "and not attisdropped order by attnum")
                   : std::unexpected(c.error());
        if (!r) {
            std::cerr << "cannot read the tasks columns: " << r.error().message << "\n";
            return 1;
        }
        for (int i = 0; i < r->rows(); ++i) columns.push_back({r->get(i, 0), ""});
    }
    // pgbench takes at most 128 scripts; each transaction picks one user's at random.
    std::vector<std::string> scripts;
    for (int u = 0; u < std::min(users, 100); ++u) scripts.push_back(pgbench_script(columns, ids[u], pages, kPage));
    auto scratch = std::filesystem::temp_directory_path() / ("quillora-pgbench-" + quillora::backend::random_hex(6));
    // The second server, when asked for: over the first one's database, with its secret.
    std::unique_ptr<quillora::bench::BenchServer> other;
    if (!compare_bin.empty()) {
        std::string secret = quillora::bench::read_file(server->data_dir() + "/jwt_secret");
        secret.erase(secret.find_last_not_of("\r\n") + 1);
        other = quillora::bench::BenchServer::start(compare_bin, conninfo, {{"QUILLORA_JWT_SECRET", secret}});
        if (!other) return 1;
    }
    struct Figures {
        std::string name;
        int port;
        std::string cert;
        // Per placement of the clients: [0] on the server's cores, [1] on cores of their own.
        Spread http_p50[2] = {}, http_p99[2] = {}, pg_p50[2] = {}, pg_p99[2] = {}, ratio[2] = {};
    };
    std::vector<Figures> servers = {{server_bin, port, cert}};
    if (other) servers.push_back({compare_bin, other->port, other->cert});
    const int placements = client_cpus ? 2 : 1;
    const char* placement_names[2] = {"clients on the server's cores", "clients on cores of their own"};
    std::printf("\npull of %d-row pages, %d users at once, %d page requests per user per run, %s\n", kPage, users,
                pages * rounds,
                new_connections ? "a new connection for every request (as the program's client)"
                                : "one kept connection per user and run");
    std::printf("server, PostgreSQL and pgbench's database sessions on cores %s", cpus_text(own_cpus).c_str());
    if (client_cpus) {
        std::printf("; each run twice: the clients (HTTP and pgbench) on those cores too, then on cores %s\n",
                    cpus_text(*client_cpus).c_str());
    } else {
        std::printf("; the clients (HTTP and pgbench) on those cores too\n");
    }
    const int per_run = static_cast<int>(servers.size()) * placements;
    for (int step = 0; step < runs * per_run; ++step) {
        const int run = step / per_run;
        Figures& f = servers[(step % per_run) / placements];
        const int placement = step % placements;
        // The pullers and pgbench inherit the cores of the thread that starts them.
        const cpu_set_t& clients_on = placement ? *client_cpus : own_cpus;
        if (::sched_setaffinity(0, sizeof clients_on, &clients_on) != 0) {
            std::cerr << "cannot move the clients to cores " << cpus_text(clients_on) << ": " << std::strerror(errno)
                      << "\n";
            return 1;
        }
        // Every request's time, and apart the first of each user (its connection's handshake in it).
        std::vector<double> lat, firsts;
        std::mutex lat_mutex;
        std::atomic<long> failures{0};
        std::barrier start(users);
        std::vector<std::thread> pullers;
        for (int u = 0; u < users; ++u) {
            pullers.emplace_back([&, u] {
                auto c = client_of(f.port, f.cert, user_address(u));
                quillora::backend::http::Headers h = {{"apikey", anon}, {"Authorization", "Bearer " + tokens[u]}};
                std::vector<double> mine;
                start.arrive_and_wait();
                for (int round = 0; round < rounds; ++round) {
                    for (int page = 0; page < pages; ++page) {
                        std::string path = "/rest/v1/tasks?user_id=eq." + ids[u] + "&select=*&order=id.asc&offset=" +
                                           std::to_string(page * kPage) + "&limit=" + std::to_string(kPage);
                        // The client's own set-up stays out of the time; its connection and handshake do not.
                        if (new_connections && (round || page)) c = client_of(f.port, f.cert, user_address(u));
                        auto t0 = Clock::now();
                        auto r = c->get(path, h);
                        if (!r && r.error() == quillora::backend::testing::Failure::Read) r = c->get(path, h);
                        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                        if (!r || r->status != 200) failures++;
                    }
                }
                std::lock_guard lock(lat_mutex);
                lat.insert(lat.end(), mine.begin(), mine.end());
                if (!mine.empty()) firsts.push_back(mine.front());
            });
        }
        for (auto& t : pullers) t.join();
        auto pg = run_pgbench(conninfo, scripts, users, pages * rounds, scratch);
        ::sched_setaffinity(0, sizeof own_cpus, &own_cpus);
        if (!pg) {
            std::filesystem::remove_all(scratch);
            return 1;
        }
        double hp50 = percentile(lat, 0.50), hp99 = percentile(lat, 0.99);
        double pp50 = percentile(*pg, 0.50), pp99 = percentile(*pg, 0.99);
        f.http_p50[placement].add(hp50);
        f.http_p99[placement].add(hp99);
        f.pg_p50[placement].add(pp50);
        f.pg_p99[placement].add(pp99);
        f.ratio[placement].add(pp50 > 0 ? hp50 / pp50 : 0);
        std::string tag = servers.size() > 1 ? (&f == &servers[0] ? " A" : " B") : "";
        if (client_cpus) tag += placement ? " own cores" : " shared";
        std::printf("run %d%s: HTTP p50 %7.2f ms p99 %7.2f ms (%zu requests, %ld failures; users' first p50 %.1f max %.1f) | "
                    "pgbench p50 %7.2f ms p99 %7.2f ms (%zu)\n",
                    run + 1, tag.c_str(), hp50, hp99, lat.size(), failures.load(), percentile(firsts, 0.5),
                    percentile(firsts, 1.0), pp50, pp99, pg->size());
    }
    std::filesystem::remove_all(scratch);
    std::printf("over %d runs (min / median / max):\n", runs);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const Figures& f = servers[i];
        if (servers.size() > 1) std::printf("%s: %s\n", i ? "B" : "A", f.name.c_str());
        for (int p = 0; p < placements; ++p) {
            if (client_cpus) std::printf(" %s:\n", placement_names[p]);
            std::printf("  HTTP    p50 %s ms   p99 %s ms\n", f.http_p50[p].text().c_str(), f.http_p99[p].text().c_str());
            std::printf("  pgbench p50 %s ms   p99 %s ms\n", f.pg_p50[p].text().c_str(), f.pg_p99[p].text().c_str());
            std::printf("  HTTP p50 / pgbench p50 %s\n", f.ratio[p].text().c_str());
        }
    }
    return 0;
}
