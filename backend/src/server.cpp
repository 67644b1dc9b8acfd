#include "server.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sodium.h>
#include <unistd.h>

#include "app.hpp"
#include "cluster.hpp"
#include "http_server.hpp"
#include "start.hpp"

namespace quillora::backend {
namespace {

bool write_private(const std::filesystem::path& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A self-signed certificate for localhost in the data folder, made once, so
// that the server starts with one command; a configured one always wins.
std::expected<void, std::string> ensure_certificate(Config& config) {
    if (!config.tls_cert.empty()) return {};
    config.tls_cert = config.data_dir / "tls_cert.pem";
    config.tls_key = config.data_dir / "tls_key.pem";
    if (std::filesystem::exists(config.tls_cert) && std::filesystem::exists(config.tls_key)) return {};
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) return std::unexpected("cannot make a certificate");
    // Version 3: the certificate carries extensions (the names below). A version 1 certificate
    // with extensions is malformed, and GnuTLS, which the program's web view uses, refuses it.
    X509_set_version(cert, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(randombytes_uniform(0x7fffffff)));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<size_t>(n));
        BIO_free(bio);
        return out;
    };
    std::string cert_pem = pem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
    std::string key_pem = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!write_private(config.tls_key, key_pem) || !write_private(config.tls_cert, cert_pem)) {
        return std::unexpected("cannot store the certificate in " + config.data_dir.string());
    }
    return {};
}

// The publishable key clients send as `apikey`: stable across starts. A
// stored key this server would no longer accept (another secret, or made
// before keys named their audience) is replaced, and the server says so.
std::string ensure_anon_key(App& app) {
    auto path = app.config.data_dir / "anon_key";
    bool replaced = false;
    if (std::ifstream in(path); in) {
        std::string key;
        std::getline(in, key);
        auto claims = app.signer.verify(key, app.clock.now_s());
        if (claims && issued_here(*claims)) return key;
        replaced = true;
    }
    std::int64_t now = app.clock.now_s();
    std::string key = app.signer.sign({{"iss", kIssuer}, {"aud", "anon"}, {"role", "anon"}, {"iat", now},
                                       {"exp", now + 10LL * 365 * 24 * 3600}});
    write_private(path, key + "\n");
    if (replaced) {
        std::cout << "the publishable key in " << path.string()
                  << " was not valid for this server and has been issued again; programs read the new one from "
                     "/server/v1/info"
                  << std::endl;
    }
    return key;
}

// What the server says about mail at start.
std::string mail_status(const App& app) {
    if (app.mailer.configured()) return app.mailer.check();
    if (app.config.test_switch) return "mail is off: no smtp_host is set; codes go only to the test switch's mailbox";
    return "mail is off: no smtp_host is set, so sign-up confirmation, password reset and e-mail change answer 503 "
           "\"mail_not_configured\"";
}

// The SHA-256 fingerprint of the certificate in a PEM file, as upper-case hex
// pairs joined by ":" (what `openssl x509 -fingerprint -sha256` prints), so a
// user can compare it with the one a program shows before trusting a
// self-signed server. Empty when the file cannot be read.
std::string certificate_fingerprint(const std::filesystem::path& pem_file) {
    FILE* in = std::fopen(pem_file.c_str(), "r");
    if (!in) return {};
    X509* cert = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    if (!cert) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string out;
    if (X509_digest(cert, EVP_sha256(), digest, &length) == 1) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (unsigned int i = 0; i < length; ++i) {
            if (i) out += ':';
            out += kHex[digest[i] >> 4];
            out += kHex[digest[i] & 15];
        }
    }
    X509_free(cert);
    return out;
}

Area area_of(const std::string& path) {
    if (path.starts_with("/rest/")) return Area::Rest;
    if (path.starts_with("/storage/")) return Area::Storage;
    if (path.starts_with("/functions/")) return Area::Functions;
    if (path.starts_with("/test/")) return Area::Test;
    return Area::Auth;
}

// Ends the answer after its headers: the caller sees a dropped connection.
void drop(http::Response& res) {
    res.body.clear();
    res.status = 200;
    res.set_content_provider(4096, "application/json", [](size_t, size_t, http::DataSink&) { return false; });
}

void route(App& app, const http::Request& req, http::Response& res, bool full_quota) {
    const std::string& p = req.path;
    // Public and unauthenticated: how a program that was only given this server's
    // address learns the publishable key it must send with every request.
    if (p == "/server/v1/info" && req.method == "GET")
        return reply_json(res, 200, {{"name", "quillora-server"}, {"version", QUILLORA_SERVER_VERSION},
                                     {"anon_key", app.anon_key}});
    if (p.starts_with("/auth/v1/")) return handle_auth(app, req, res, p.substr(9));
    if (p.starts_with("/rest/v1/")) return handle_rest(app, req, res, p.substr(9));
    if (p.starts_with("/storage/v1/")) return handle_storage(app, req, res, p.substr(12), full_quota);
    if (p.starts_with("/functions/v1/")) return handle_functions(app, req, res, p.substr(14));
    if (p.starts_with("/test/v1/") && app.config.test_switch) return handle_test(app, req, res, p.substr(9));
    reply_json(res, 404, {{"message", "no route matched with those values"}});
}

void dispatch(App& app, const http::Request& req, http::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Expose-Headers", "Content-Range, sb-project-ref");
    if (req.method == "OPTIONS") {
        res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE");
        res.set_header("Access-Control-Allow-Headers",
                       "authorization, apikey, content-type, prefer, x-upsert, cache-control, range, "
                       "x-quillora-version, x-quillora-ai-consent");
        res.set_header("Access-Control-Max-Age", "600");
        res.status = 204;
        return;
    }
    bool with_ref = true;
    std::optional<Fault> fault;
    if (app.config.test_switch && !req.path.starts_with("/test/")) fault = app.faults.take(req.method, req.path);
    bool full_quota = false;
    bool drop_after = false;
    if (fault) {
        if (fault->kind == "delay") {
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
        } else if (fault->kind == "drop_before") {
            return drop(res);
        } else if (fault->kind == "drop_after") {
            drop_after = true;
        } else if (fault->kind == "kill_after") {
            // The request is applied, then the process ends before it answers (kill -9).
            route(app, req, res, full_quota);
            ::kill(::getpid(), SIGKILL);
            return;
        } else if (fault->kind == "full_quota") {
            full_quota = true;
        } else if (fault->kind == "zero_rows") {
            res.set_header("sb-project-ref", app.config.project_ref);
            res.status = 200;
            res.set_content("[]", "application/json");
            return;
        } else if (fault->kind == "non_json") {
            if (fault->with_ref) res.set_header("sb-project-ref", app.config.project_ref);
            res.status = fault->status ? fault->status : 200;
            res.set_content("<!doctype html><title>Unavailable</title><p>Service temporarily unavailable</p>", "text/html");
            return;
        } else if (fault->kind == "status") {
            with_ref = fault->with_ref;
            if (with_ref) {
                res.set_header("sb-project-ref", app.config.project_ref);
                static const std::map<int, std::string> codes = {
                    {401, "unauthorized"}, {409, "23505"}, {429, "over_request_rate_limit"}, {500, "internal"}};
                auto it = codes.find(fault->status);
                reply_error(res, area_of(req.path), fault->status, it == codes.end() ? "unavailable" : it->second,
                            "Injected failure");
            } else {
                // What a gateway in front of the server answers: no project header, not JSON.
                res.status = fault->status;
                res.set_content("<html><body><h1>" + std::to_string(fault->status) + "</h1>Gateway error</body></html>",
                                "text/html");
            }
            return;
        }
    }
    route(app, req, res, full_quota);
    res.set_header("sb-project-ref", app.config.project_ref);
    if (drop_after) drop(res);
}

}  // namespace

bool database_answers(App& app) {
    auto tx = Transaction::begin(app.pool);
    // Every connection busy answering others: the database is there.
    if (!tx) return tx.error().pool_busy;
    return tx->exec("select 1").has_value();
}

namespace {

// Watches the server's own cluster: a postmaster that died (killed, crashed)
// is started again; one that cannot be started ends the server with a failure,
// so that a supervisor restarts the whole.
class ClusterWatch {
public:
    ClusterWatch(OwnCluster& cluster, HttpServer& server) : m_cluster(cluster), m_server(server) {
        m_thread = std::thread([this] { watch(); });
    }
    ~ClusterWatch() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    bool failed() const { return m_failed; }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        int missed = 0;
        while (!m_cv.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
            // Twice in a row: a restart by hand has the postmaster gone for a moment.
            missed = m_cluster.alive() ? 0 : missed + 1;
            if (missed < 2) continue;
            missed = 0;
            std::string folder = m_cluster.folder().string();
            std::cerr << "the PostgreSQL cluster in " << folder << " stopped; starting it again" << std::endl;
            lock.unlock();
            auto r = m_cluster.start_again();
            lock.lock();
            if (r) {
                std::cerr << "the PostgreSQL cluster in " << folder << " runs again" << std::endl;
                continue;
            }
            std::cerr << "the PostgreSQL cluster in " << folder << " could not be started again (" << r.error()
                      << "); the server stops so that its supervisor can restart it" << std::endl;
            m_failed = true;
            m_server.stop();
            return;
        }
    }

    OwnCluster& m_cluster;
    HttpServer& m_server;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopping = false;
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

}  // namespace

int run_server(Config config) {
    if (sodium_init() < 0) {
        std::cerr << "libsodium failed to start\n";
        return 1;
    }
    // Signals are taken by one waiting thread; block them everywhere else first.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto backend = start_backend(std::move(config));
    if (!backend) {
        std::cerr << backend.error() << "\n";
        return 1;
    }
    auto& cluster = backend->cluster;
    auto& app = backend->app;
    if (auto r = ensure_certificate(app->config); !r) {
        std::cerr << r.error() << "\n";
        return 1;
    }
    app->anon_key = ensure_anon_key(*app);
    std::cout << mail_status(*app) << std::endl;
    // Before listening: the first requests find their connections open and
    // warmed up. Any that cannot be opened now are opened on demand later.
    app->pool.fill([&app](Connection& c) { return warm_session(app->catalog, c); });

    auto created = HttpServer::create(app->config, [&app](const http::Request& req, http::Response& res) { dispatch(*app, req, res); });
    if (!created) {
        std::cerr << created.error() << "\n";
        return 1;
    }
    HttpServer& server = **created;
    auto listening = server.listen(app->config.listen_address, app->config.port);
    if (!listening) {
        std::cerr << listening.error() << "\n";
        return 1;
    }
    int port = *listening;
    app->public_url = public_address(app->config, port);
    write_private(app->config.data_dir / "server.port", std::to_string(port) + "\n");
    std::thread waiter([&server, signals] {
        int sig = 0;
        sigwait(&signals, &sig);
        server.stop();
    });
    std::cout << "quillora-server listening on https://" << app->config.listen_address << ":" << port
              << (app->config.test_switch ? " (test switch on)" : "") << "\n"
              << "certificate SHA-256 fingerprint: " << certificate_fingerprint(app->config.tls_cert) << std::endl;
    bool cluster_failed = false;
    {
        std::optional<ClusterWatch> watch;
        if (cluster) watch.emplace(*cluster, server);
        server.run();
        if (watch) cluster_failed = watch->failed();
    }
    // run returns after stop(); make sure the waiter can end.
    ::kill(::getpid(), SIGTERM);
    waiter.join();
    if (cluster) cluster->stop();
    return cluster_failed ? 1 : 0;
}

}  // namespace quillora::backend
