// The chosen cloud server, its confirmed certificate and the files the pages
// load from it through the host, against real TLS servers on loopback: two
// self-signed certificates that take turns on one port (a server whose
// certificate changed between two starts), one certificate shown on two
// ports at once, and one certificate of a test authority (a server the system
// would trust).

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "http/fetch.hpp"
#include "http/server_files.hpp"
#include "http/server_trust.hpp"

using namespace quillora::http;
using quillora::Answer;
using quillora::Json;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

class Certificates {
public:
    fs::path dir;
    Certificates() {
        dir = fs::temp_directory_path() / ("quillora-trust-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "ip.ext") << "subjectAltName=IP:127.0.0.1\n";
        const std::string d = dir.string();
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string script =
            "cd " + d + " && " +
            // Two self-signed certificates for the same address.
            "openssl req -x509 " + ec + " -keyout a.key -out a.pem -days 2 -subj /CN=localhost "
            "-addext subjectAltName=IP:127.0.0.1 && "
            "openssl req -x509 " + ec + " -keyout b.key -out b.pem -days 2 -subj /CN=localhost "
            "-addext subjectAltName=IP:127.0.0.1 && "
            // One signed by a test authority.
            "openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -days 2 -subj /CN=quillora-test-ca && "
            "openssl req " + ec + " -keyout c.key -out c.csr -subj /CN=localhost && "
            "openssl x509 -req -in c.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out c.pem -days 2 -extfile ip.ext";
        if (std::system((script + " >/dev/null 2>&1").c_str()) != 0) ADD_FAILURE() << "openssl failed";
    }
    ~Certificates() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string pem(const char* name) const { return (dir / (std::string(name) + ".pem")).string(); }
    std::string key(const char* name) const { return (dir / (std::string(name) + ".key")).string(); }
    // What openssl prints for the certificate, as the server's start-up line shows it.
    std::string fingerprint(const char* name) const {
        std::string line = run("openssl x509 -noout -fingerprint -sha256 -in " + pem(name) + " 2>/dev/null");
        auto eq = line.find('=');
        line = line.substr(eq + 1);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }
};

// https_server.py with one certificate, on `port` (0: any free one).
class TlsServer {
public:
    pid_t pid = -1;
    int port = 0;
    TlsServer(const std::string& cert, const std::string& key, int wanted_port = 0, const char* info = "info") {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string port_text = std::to_string(wanted_port);
            execl("/usr/bin/python3", "python3", QUILLORA_HTTP_TEST_DIR "/https_server.py", cert.c_str(), key.c_str(),
                  port_text.c_str(), info, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (!line.empty()) port = std::stoi(line);
    }
    ~TlsServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port); }
};

// One GET through the program's fetch engine with `trust`'s confirmed certificate;
// the status, or the error sentence.
std::expected<int, std::string> fetch_status(ServerTrust& trust, const std::string& url) {
    EngineOptions options;
    options.confirmed_certificate = [&trust](const Url& u) { return trust.pin_for(u); };
    FetchEngine engine(options);
    auto rid = engine.fetch(Json{{"clientConfig", {{"url", url}}}}, UrlScope({"https://127.0.0.1:*/*"}));
    if (!rid) return std::unexpected(rid.error());
    std::promise<Answer> sent;
    engine.fetch_send(Json{{"rid", *rid}}, [&sent](Answer a) { sent.set_value(std::move(a)); });
    Answer head = sent.get_future().get();
    if (!head) return std::unexpected(head.error());
    engine.fetch_cancel_body(Json{{"rid", (*head)["rid"]}});
    return (*head)["status"].get<int>();
}

std::string state_of(const Answer& answer) {
    if (!answer) return "error: " + answer.error();
    return (*answer)["certificate"]["state"].get<std::string>();
}

const Certificates& certificates() {
    static Certificates made;
    return made;
}

}  // namespace

TEST(ServerAddress, KeepsOnlyAnOriginAndRefusesEverythingElseWithItsSentence) {
    struct Case {
        const char* typed;
        const char* origin;    // accepted: the origin kept
        const char* sentence;  // refused: the sentence
    };
    const Case cases[] = {
        {"https://cloud.example.org", "https://cloud.example.org", nullptr},
        {"  HTTPS://Cloud.Example.ORG:8443/ ", "https://cloud.example.org:8443", nullptr},
        {"https://cloud.example.org:443", "https://cloud.example.org", nullptr},
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443", nullptr},
        {"http://127.0.0.1:8443", "http://127.0.0.1:8443", nullptr},
        {"http://[::1]:8443/", "http://[::1]:8443", nullptr},
        {"http://cloud.example.org", nullptr, kServerAddressNotHttps},
        {"http://localhost:8443", nullptr, kServerAddressNotHttps},
        {"http://127.0.0.2:8443", nullptr, kServerAddressNotHttps},
        {"ftp://cloud.example.org", nullptr, kServerAddressNotHttps},
        {"https://user:secret@cloud.example.org", nullptr, kServerAddressNotOrigin},
        {"https://user@cloud.example.org", nullptr, kServerAddressNotOrigin},
        {"https://cloud.example.org/api", nullptr, kServerAddressNotOrigin},
        {"https://cloud.example.org//", nullptr, kServerAddressNotOrigin},
        {"https://cloud.example.org/?x=1", nullptr, kServerAddressNotOrigin},
        {"https://cloud.example.org/#top", nullptr, kServerAddressNotOrigin},
        {"cloud.example.org", nullptr, kServerAddressInvalid},
        {"", nullptr, kServerAddressInvalid},
        {"https://", nullptr, kServerAddressInvalid},
    };
    for (const Case& c : cases) {
        auto url = parse_server_address(c.typed);
        if (c.origin) {
            ASSERT_TRUE(url) << c.typed << ": " << url.error();
            EXPECT_EQ(url->origin(), c.origin) << c.typed;
        } else {
            ASSERT_FALSE(url) << c.typed;
            EXPECT_EQ(url.error(), c.sentence) << c.typed;
        }
    }
}

TEST(ServerAddress, FingerprintsAreComparedInOneForm) {
    const std::string canonical =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    EXPECT_EQ(normal_fingerprint(canonical), canonical);
    EXPECT_EQ(normal_fingerprint("abcdef0123456789abcdef0123456789 abcdef0123456789abcdef0123456789"), canonical);
    EXPECT_FALSE(normal_fingerprint(canonical.substr(3)));
    EXPECT_FALSE(normal_fingerprint(canonical + ":00"));
    EXPECT_FALSE(normal_fingerprint("ZZ" + canonical.substr(2)));
}

// The user's path: an unknown self-signed server, its fingerprint confirmed
// once, the stored choice read back on the next start, then the server comes
// back with another certificate and is refused until that one is confirmed.
TEST(ServerTrust, PinsExactlyTheConfirmedCertificateAndRefusesAChangedOne) {
    const Certificates& certs = certificates();
    const fs::path file = certs.dir / "config" / "cloud-server.json";
    ServerTrust trust(file);
    ASSERT_TRUE(trust.load());
    EXPECT_FALSE(trust.stored());

    int port = 0;
    std::string origin;
    {
        TlsServer first(certs.pem("a"), certs.key("a"));
        ASSERT_GT(first.port, 0);
        port = first.port;
        origin = first.origin();

        // Unknown: the fingerprint is shown, no info was asked for, and the program's own client refuses it.
        Answer checked = check_server(origin, trust);
        ASSERT_EQ(state_of(checked), "unknown");
        EXPECT_EQ((*checked)["certificate"]["fingerprint"], certs.fingerprint("a"));
        EXPECT_TRUE((*checked)["info"].is_null());
        auto refused = fetch_status(trust, origin + "/server/v1/info");
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("not trusted (SHA-256 " + certs.fingerprint("a") + ")"), std::string::npos)
            << refused.error();

        // Only a certificate the check saw at that address can be confirmed.
        auto unseen = trust.choose(origin, certs.fingerprint("b"), true);
        ASSERT_FALSE(unseen);
        EXPECT_EQ(unseen.error(), kCertificateNotSeen);
        auto elsewhere = trust.choose("https://127.0.0.1:" + std::to_string(port + 1), certs.fingerprint("a"), true);
        EXPECT_FALSE(elsewhere);
        EXPECT_FALSE(trust.stored());

        // Confirmed, typed in lower case without separators.
        std::string typed;
        for (char c : certs.fingerprint("a"))
            if (c != ':') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_TRUE(trust.choose(origin + "/", typed, true));
        Answer confirmed = check_server(origin, trust);
        ASSERT_EQ(state_of(confirmed), "confirmed");
        EXPECT_EQ((*confirmed)["info"]["anonKey"], "aGVhZA.Ym9keQ.c2ln");
        EXPECT_EQ(fetch_status(trust, origin + "/hello"), 200);
        // The pin is for this origin only.
        EXPECT_FALSE(trust.pin_for(*parse_url("https://127.0.0.1:" + std::to_string(port + 1) + "/")));
    }

    // The next start reads the choice back; the file is private.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    ServerTrust next_start(file);
    ASSERT_TRUE(next_start.load());
    ASSERT_TRUE(next_start.stored());
    EXPECT_EQ(next_start.stored()->origin, origin);
    EXPECT_EQ(next_start.pin_for(*parse_url(origin + "/x")), certs.fingerprint("a"));

    // The same address now shows another certificate.
    TlsServer second(certs.pem("b"), certs.key("b"), port);
    ASSERT_EQ(second.port, port);
    Answer changed = check_server(origin, next_start);
    ASSERT_EQ(state_of(changed), "changed");
    EXPECT_EQ((*changed)["certificate"]["fingerprint"], certs.fingerprint("b"));
    EXPECT_EQ((*changed)["certificate"]["confirmed"], certs.fingerprint("a"));
    EXPECT_TRUE((*changed)["info"].is_null());
    auto refused = fetch_status(next_start, origin + "/hello");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("has changed"), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find(certs.fingerprint("b")), std::string::npos) << refused.error();

    // Reviewed and confirmed again: the new one is pinned and the old one no longer is.
    ASSERT_TRUE(next_start.choose(origin, certs.fingerprint("b"), true));
    EXPECT_EQ(state_of(check_server(origin, next_start)), "confirmed");
    EXPECT_EQ(fetch_status(next_start, origin + "/hello"), 200);
    EXPECT_EQ(next_start.pin_for(*parse_url(origin)), certs.fingerprint("b"));
}

TEST(ServerTrust, ARunOnlyChoiceLeavesTheStoredOneAndClearingForgetsTheCertificate) {
    const fs::path file = certificates().dir / "run-only" / "cloud-server.json";
    ServerTrust trust(file);
    ASSERT_TRUE(trust.load());
    ASSERT_TRUE(trust.choose("https://cloud.example.org", std::nullopt, false));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(trust.active()->origin, "https://cloud.example.org");
    EXPECT_FALSE(trust.stored());

    ASSERT_TRUE(trust.choose(std::nullopt, std::nullopt, true));
    EXPECT_FALSE(trust.active());
    ServerTrust reread(file);
    ASSERT_TRUE(reread.load());
    EXPECT_FALSE(reread.stored());
}

TEST(ServerTrust, ADamagedSettingIsIgnoredSoTheUserCanChooseAgain) {
    const fs::path file = certificates().dir / "damaged" / "cloud-server.json";
    fs::create_directories(file.parent_path());
    for (const char* text : {"{\"server\": \"http://cloud.example.org\"}", "{\"server\": 1}", "not json",
                             "{\"server\":\"https://a.example\",\"server\":\"https://b.example\"}"}) {
        std::ofstream(file) << text;
        ServerTrust trust(file);
        ASSERT_TRUE(trust.load()) << text;
        EXPECT_FALSE(trust.stored()) << text;
    }
}

// Earlier versions also stored the confirmed certificate's PEM text for the web views; only the
// fingerprint counts now, and it is all that is written.
TEST(ServerTrust, AnEarlierSettingWithTheCertificateItselfStillReads) {
    const fs::path file = certificates().dir / "earlier" / "cloud-server.json";
    fs::create_directories(file.parent_path());
    const std::string fingerprint = certificates().fingerprint("a");
    std::ofstream(file) << Json{{"version", 1}, {"server", "https://127.0.0.1:8443"},
                                {"certificate", {{"sha256", fingerprint}, {"pem", "-----BEGIN CERTIFICATE-----"}}}}
                               .dump();
    ServerTrust trust(file);
    ASSERT_TRUE(trust.load());
    ASSERT_TRUE(trust.stored());
    EXPECT_EQ(trust.pin_for(*parse_url("https://127.0.0.1:8443/x")), fingerprint);
    ASSERT_TRUE(trust.choose("https://127.0.0.1:8443", std::nullopt, true));
    std::ifstream written(file);
    EXPECT_EQ(Json::parse(written),
              (Json{{"version", 1}, {"server", "https://127.0.0.1:8443"}, {"certificate", {{"sha256", fingerprint}}}}));
}

TEST(ServerCheck, TrustsWhatAnAuthorityVouchesForAndRefusesWhatIsNotThisServer) {
    const Certificates& certs = certificates();
    ServerTrust trust({});
    CheckOptions with_ca;
    with_ca.ca_file = certs.pem("ca");

    TlsServer vouched(certs.pem("c"), certs.key("c"));
    Answer trusted = check_server(vouched.origin(), trust, with_ca);
    ASSERT_EQ(state_of(trusted), "trusted");
    EXPECT_EQ((*trusted)["info"]["name"], "quillora-server");
    EXPECT_EQ((*trusted)["url"], vouched.origin());

    TlsServer garbage(certs.pem("c"), certs.key("c"), 0, "garbage");
    Answer not_ours = check_server(garbage.origin(), trust, with_ca);
    ASSERT_TRUE(not_ours) << not_ours.error();
    EXPECT_EQ(*not_ours, (Json{{"url", garbage.origin()}, {"certificate", nullptr}, {"info", nullptr},
                               {"problem", "foreign"}}));

    // Nothing listens on a port the server just gave up.
    std::string silent;
    {
        TlsServer gone(certs.pem("c"), certs.key("c"));
        silent = gone.origin();
    }
    Answer quiet = check_server(silent, trust, with_ca);
    ASSERT_TRUE(quiet) << quiet.error();
    EXPECT_EQ(*quiet, (Json{{"url", silent}, {"certificate", nullptr}, {"info", nullptr}, {"problem", "silent"}}));

    Answer refused = check_server("http://cloud.example.org", trust);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kServerAddressNotHttps);
}

TEST(ServerFiles, AnAddressNamesAFileOfTheChosenServerAndNothingElse) {
    const ServerChoice local{"https://127.0.0.1:8443", std::nullopt};
    const ServerChoice named{"https://cloud.example.org", std::nullopt};
    const ServerChoice plain{"http://127.0.0.1:9000", std::nullopt};
    struct Case {
        const char* uri;
        const ServerChoice* server;
        const char* address;  // nullptr: refused
    } cases[] = {
        {"cloud-file://127.0.0.1:8443/storage/v1/object/public/avatars/u/a.png", &local,
         "https://127.0.0.1:8443/storage/v1/object/public/avatars/u/a.png"},
        {"cloud-file://127.0.0.1:8443/storage/v1/object/sign/b/u/p.jpg?token=a.b.c#top", &local,
         "https://127.0.0.1:8443/storage/v1/object/sign/b/u/p.jpg?token=a.b.c"},
        {"CLOUD-FILE://127.0.0.1:8443/a.png", &local, "https://127.0.0.1:8443/a.png"},
        {"cloud-file://127.0.0.1:8443/x/../../a.png", &local, "https://127.0.0.1:8443/a.png"},
        {"cloud-file://cloud.example.org/a.png", &named, "https://cloud.example.org/a.png"},
        {"cloud-file://cloud.example.org:443/a.png", &named, "https://cloud.example.org/a.png"},
        {"cloud-file://127.0.0.1:9000/a.png", &plain, "http://127.0.0.1:9000/a.png"},
        // Another port or host of the same machine, credentials, another scheme: never.
        {"cloud-file://127.0.0.1:8444/a.png", &local, nullptr},
        {"cloud-file://127.0.0.1/a.png", &local, nullptr},
        {"cloud-file://localhost:8443/a.png", &local, nullptr},
        {"cloud-file://user:pw@127.0.0.1:8443/a.png", &local, nullptr},
        {"cloud-file:/127.0.0.1:8443/a.png", &local, nullptr},
        {"https://127.0.0.1:8443/a.png", &local, nullptr},
        {"cloud-file://cloud.example.org:8443/a.png", &named, nullptr},
    };
    for (const Case& c : cases) {
        auto address = server_file_address(c.uri, *c.server);
        if (c.address) {
            ASSERT_TRUE(address) << c.uri << ": " << address.error();
            EXPECT_EQ(address->href(), c.address) << c.uri;
        } else {
            ASSERT_FALSE(address) << c.uri << " gave " << address->href();
            EXPECT_EQ(address.error(), kNotTheChosenServer) << c.uri;
        }
    }
    auto none = server_file_address("cloud-file://127.0.0.1:8443/a.png", std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), kNoServerChosen);
}

// What the web views once allowed (a confirmed certificate trusted for its
// host on every port, until the program ended) the host's client never does:
// the certificate counts for exactly the chosen origin, and not at all once
// another server is chosen.
TEST(ServerFiles, OnlyTheChosenOriginIsTrustedWithItsConfirmedCertificate) {
    const Certificates& certs = certificates();
    ServerTrust trust({});
    EngineOptions options;
    options.confirmed_certificate = [&trust](const Url& u) { return trust.pin_for(u); };
    FetchEngine engine(options);

    TlsServer chosen(certs.pem("a"), certs.key("a"));
    TlsServer beside(certs.pem("a"), certs.key("a"));  // the same certificate, another port
    ASSERT_EQ(state_of(check_server(chosen.origin(), trust)), "unknown");
    ASSERT_TRUE(trust.choose(chosen.origin(), certs.fingerprint("a"), false));

    auto file = fetch_server_file(engine, *server_file_address("cloud-file://127.0.0.1:" +
                                                                   std::to_string(chosen.port) + "/picture.png",
                                                               trust.active()));
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->content_type, "image/png");
    EXPECT_EQ(file->body.substr(1, 3), "PNG");
    auto missing = fetch_server_file(engine, *parse_url(chosen.origin() + "/nothing-here"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // The same certificate on another port is not the chosen server: refused before and during the handshake.
    const std::string other = "cloud-file://127.0.0.1:" + std::to_string(beside.port) + "/picture.png";
    EXPECT_FALSE(server_file_address(other, trust.active()));
    auto refused = fetch_server_file(engine, *parse_url(beside.origin() + "/picture.png"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().unanswered);
    EXPECT_NE(refused.error().message.find("not trusted"), std::string::npos) << refused.error().message;

    // Another server chosen: the confirmed certificate of the first one counts no more.
    ASSERT_TRUE(trust.choose(beside.origin(), std::nullopt, false));
    auto forgotten = fetch_server_file(engine, *parse_url(chosen.origin() + "/picture.png"));
    ASSERT_FALSE(forgotten);
    EXPECT_TRUE(forgotten.error().unanswered);

    // Neither refused fetch reached a server: each handshake failed before any request was sent.
    const auto paths_seen = [&](const TlsServer& server) {
        EXPECT_EQ(state_of(check_server(server.origin(), trust)), "unknown");
        EXPECT_TRUE(trust.choose(server.origin(), certs.fingerprint("a"), false));
        auto stats = fetch_server_file(engine, *parse_url(server.origin() + "/stats"));
        EXPECT_TRUE(stats);
        std::vector<std::string> paths;
        const Json seen = stats ? Json::parse(stats->body)["seen"] : Json::array();
        for (const Json& request : seen) paths.push_back(request["path"]);
        return paths;
    };
    EXPECT_EQ(paths_seen(beside), std::vector<std::string>{});
    EXPECT_EQ(paths_seen(chosen), (std::vector<std::string>{"/picture.png", "/nothing-here"}));
}
