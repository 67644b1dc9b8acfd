/*
 * Runs the real server binary as a child process on a temporary folder and gives tests the means
 * to talk to it: HTTPS requests, direct SQL, fresh accounts and a scripted AI service.
 * Server::start prepares folder and environment, then launch forks and waits until the health
 * route answers; request uses the port and certificate found in the data folder. A failed start is
 * reported in error, while sql and sign_up throw. Servers that join one database share a signing
 * secret and a storage folder, both kept for the whole process. FakeAi serves on a thread of its
 * own, with its script and last request behind a mutex.
 */
#include "harness.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "db.hpp"
#include "https_client.hpp"
#include "tokens.hpp"

namespace quillora::backend::testing {

// A body that is not JSON becomes a string with its first 200 characters, so a failed comparison
// shows what the server really sent.
Json Reply::json() const {
    auto parsed = parse_strict_json(body);
    return parsed ? *parsed : Json("<not json: " + body.substr(0, 200) + ">");
}

namespace {

// A file that does not exist reads as an empty string; launch() depends on this while it waits for
// the port file.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Empty means that no outside database was named, and shared() then starts a server with its own
// cluster.
std::string external_database_url() {
    const char* v = std::getenv("QUILLORA_TEST_DATABASE_URL");
    return v ? v : "";
}

std::string shared_secret() {
    // Made once per process, so every server started over a given database gets the same value.
    static const std::string secret = random_hex(32);
    return secret;
}

namespace {

// The storage folder of each database servers of this run joined: the one of
// the server whose cluster it is, or one of the run's own for the database
// QUILLORA_TEST_DATABASE_URL names (no server's data folder outlives the run).
class StorageFolders {
public:
    ~StorageFolders() {
        // The error code keeps a failed removal from throwing out of a destructor. Folders inside
        // a server's data folder are not touched here; they go with that server.
        std::error_code ec;
        if (!m_run_folder.empty()) std::filesystem::remove_all(m_run_folder, ec);
    }
    // emplace keeps an entry that is already there, so the first folder known for a database stays
    // in force.
    void add(const std::string& database_url, const std::string& folder) { m_folders.emplace(database_url, folder); }
    // Meant for one outside database per run: a folder is made on the first question and
    // remembered, and m_run_folder has room for one path to remove at the end.
    std::string of(const std::string& database_url) {
        if (auto it = m_folders.find(database_url); it != m_folders.end()) return it->second;
        char tmpl[] = "/tmp/quillora-backend-storage-XXXXXX";
        m_run_folder = ::mkdtemp(tmpl);
        m_folders.emplace(database_url, m_run_folder);
        return m_run_folder;
    }

private:
    std::map<std::string, std::string> m_folders;
    std::string m_run_folder;
};

StorageFolders& storage_folders() {
    // When the start inside shared() is the first to get here, this object is complete before that
    // server is, and is therefore destroyed after the server has stopped.
    static StorageFolders folders;
    return folders;
}

}  // namespace

// Returns a Server even when it did not come up; callers have to look at error before using it.
std::unique_ptr<Server> Server::start(ServerOptions options) {
    // A server that drops a connection on purpose must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<Server> s(new Server());
    char tmpl[] = "/tmp/quillora-backend-XXXXXX";
    s->m_data_dir = ::mkdtemp(tmpl);
    // The cluster may run as postgres, which must pass through this folder.
    ::chmod(s->m_data_dir.c_str(), 0711);
    // The server's own folder lies one level down, so the logs this harness writes stay outside
    // it.
    std::string data = s->m_data_dir + "/data";
    // This list is the child's whole environment; nothing is inherited from the test process. Port
    // 0 leaves the choice of port to the system, and launch() reads the result from server.port.
    s->m_env = {"QUILLORA_DATA_DIR=" + data, "QUILLORA_PORT=0",
                std::string("QUILLORA_TEST_SWITCH=") + (options.test_switch ? "1" : "0"), "PATH=/usr/bin:/bin"};
    if (!options.database_url.empty()) s->m_env.push_back("QUILLORA_DATABASE_URL=" + options.database_url);
    // Instances over one database must share the signing secret, or the later ones refuse to start;
    // a server with a cluster of its own keeps the one it generates in its data folder.
    if (options.jwt_secret.empty() && !options.database_url.empty()) options.jwt_secret = shared_secret();
    if (!options.jwt_secret.empty()) s->m_env.push_back("QUILLORA_JWT_SECRET=" + options.jwt_secret);
    for (const auto& [k, v] : options.env) s->m_env.push_back(k + "=" + v);
    // A host that is a folder makes libpq connect through the Unix socket in it, which is how a
    // server's own cluster is reached.
    s->m_database_url = options.database_url.empty()
        ? "host=" + data + "/run user=postgres dbname=quillora"
        : options.database_url;
    bool folder_storage = std::none_of(options.env.begin(), options.env.end(), [](const auto& e) {
        return e.first == "QUILLORA_STORAGE" && e.second == "database";
    });
    if (options.database_url.empty()) {
        // Registered so that a later server started over this database finds the files the first
        // one stored.
        storage_folders().add(s->m_database_url, data + "/storage");
    } else if (folder_storage && !options.own_storage) {
        std::filesystem::create_directory(data);
        ::chmod(data.c_str(), 0700);
        // Only a link is placed in this server's folder, so an upload through one server can be
        // read through another. Removing the folder later deletes the link and leaves the files.
        std::filesystem::create_directory_symlink(storage_folders().of(options.database_url), data + "/storage");
    }
    s->launch();
    return s;
}

bool Server::launch() {
    // The old server.port is deleted before the fork; otherwise a restart could take the previous
    // run's port for the new one.
    std::string data = m_data_dir + "/data";
    std::string log = m_data_dir + "/server.log";
    ::unlink((data + "/server.port").c_str());
    error.clear();
    pid_t pid = ::fork();
    if (pid == 0) {
        // The server goes when the process that started it goes, whatever ended it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Opened for appending, so the log keeps the output of earlier launches of the same Server
        // across restarts.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // execve needs an array of pointers that ends with null. The pointers lead into m_env's
        // strings, which stay in place until the call.
        std::vector<char*> envp;
        for (auto& e : m_env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // If the exec fails, the child leaves through _exit, which skips the destructors of static
        // objects; these are copies of the parent's and would delete folders the parent still
        // uses.
        char* argv[] = {const_cast<char*>(QUILLORA_SERVER_BINARY), nullptr};
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    m_pid = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG the result is 0 while the child runs and its pid once it has ended. It is
        // then already reaped, so m_pid is reset to keep stop() from signalling a number the
        // system may have given away.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            m_pid = -1;
            error = "server exited: " + read_file(log);
            return false;
        }
        std::string port = read_file(data + "/server.port");
        if (!port.empty()) {
            m_port = std::stoi(port);
            m_anon_key = read_file(data + "/anon_key");
            while (!m_anon_key.empty() && m_anon_key.back() == '\n') m_anon_key.pop_back();
            // A port file alone is not enough: the server counts as started once it answers 200,
            // and anything else leads to another round.
            if (request("GET", "/auth/v1/health").status == 200) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The child may still be running here. m_pid keeps its number, so stop() or the destructor can
    // end it.
    error = "server did not answer: " + read_file(log);
    return false;
}

// Runs the same binary with arguments and waits for it without a time limit. The result is the raw
// waitpid status, not the exit code: an exit with 1 arrives as 256, so use WIFEXITED and
// WEXITSTATUS. The log is deleted first, so output holds this call's text alone.
int Server::run_tool(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* output) const {
    std::string log = m_data_dir + "/tool.log";
    ::unlink(log.c_str());
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<std::string> all = m_env;
        all.insert(all.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : all) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The words are complete before argv takes pointers into them; adding one later could move
        // the strings and leave the pointers dangling.
        std::vector<std::string> words = {QUILLORA_SERVER_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) *output = read_file(log);
    return status;
}

void Server::set_env(const std::string& name, const std::string& value) {
    // The "=" is part of the comparison, so setting QUILLORA_AI would not remove QUILLORA_AI_URL.
    // A running server keeps its old environment until restart(), while run_tool() uses the new
    // value at once.
    std::erase_if(m_env, [&](const std::string& e) { return e.starts_with(name + "="); });
    m_env.push_back(name + "=" + value);
}

// For a server that is expected to end by itself: blocks until it does and returns the raw waitpid
// status, or -1 when none is running.
int Server::wait_exit() {
    if (m_pid <= 0) return -1;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
}

bool Server::restart() {
    // Data folder and environment stay the same, but the port is chosen anew, so it must not be
    // remembered across a restart.
    stop();
    return launch();
}

std::string Server::env_value(const std::string& name) const {
    for (const auto& e : m_env) {
        if (e.starts_with(name + "=")) return e.substr(name.size() + 1);
    }
    // Unset and set to nothing look the same to the caller.
    return "";
}

// Goes to the database directly, past the server, on a new connection for each call. Columns are
// joined with "|" and rows with a newline, such as "1|one"; no rows give an empty string, and
// errors throw.
std::string sql(const Server& server, const std::string& statement) {
    Connection c(server.database_url());
    if (auto r = c.connect(); !r) throw std::runtime_error("database: " + r.error().message);
    auto r = c.exec(statement);
    if (!r) throw std::runtime_error("SQL failed: " + r.error().message + " in " + statement);
    std::string out;
    for (int row = 0; row < r->rows(); ++row) {
        if (row) out += "\n";
        for (int col = 0; col < r->columns(); ++col) out += (col ? "|" : "") + r->get(row, col);
    }
    return out;
}

std::string Server::log() const { return read_file(m_data_dir + "/server.log"); }

Server::~Server() {
    // The process has to be gone before its folder is deleted, as it may still be writing there.
    stop();
    std::error_code ec;
    if (!m_data_dir.empty()) std::filesystem::remove_all(m_data_dir, ec);
}

void Server::stop() {
    // Makes a second call harmless, and guards the kill below: a pid of 0 or -1 would signal a
    // whole group of processes instead of one.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string Server::database_url() const { return m_database_url; }

Reply Server::request(const std::string& method, const std::string& path, const std::string& body,
                      const http::Headers& headers, const std::string& from) const {
    HttpsClient client("127.0.0.1", m_port, m_data_dir + "/data/tls_cert.pem");
    if (!from.empty()) client.bind_to(from);
    http::Headers with_type = headers;
    // JSON is assumed for a body or a writing method unless the caller named a type, so uploads
    // have to bring their own.
    if ((!body.empty() || method == "POST" || method == "PATCH" || method == "PUT") &&
        with_type.find("Content-Type") == with_type.end()) {
        with_type.emplace("Content-Type", "application/json");
    }
    auto res = client.send(method, path, with_type, body);
    Reply r;
    // No response, as after a dropped connection, is not an error here: the caller gets the Reply
    // as it was constructed.
    if (!res) return r;
    r.status = res->status;
    r.body = res->body;
    r.headers = res->headers;
    return r;
}

Server& shared() {
    // Started by the first test that asks and kept until the process ends. Tests share its data,
    // so each signs up users of its own.
    static std::unique_ptr<Server> server = [] {
        ServerOptions o;
        o.database_url = external_database_url();
        // Other tests' servers join its database.
        o.jwt_secret = shared_secret();
        return Server::start(o);
    }();
    // Without this server hardly any test could say anything useful, so the run ends here with the
    // server's own log.
    if (!server->error.empty()) {
        fprintf(stderr, "%s\n", server->error.c_str());
        std::abort();
    }
    return *server;
}

std::string unique_client_address() {
    std::string raw = random_hex(3);
    // Two hex digits become an octet from 2 to 251: "00" gives 2, and "ff" gives 255 % 250 + 2 =
    // 7. This avoids 0, 1 and 255. The address is random, so a repeat is unlikely but not ruled
    // out.
    auto octet = [&](int i) { return std::to_string(std::stoi(raw.substr(i * 2, 2), nullptr, 16) % 250 + 2); };
    return "127." + octet(0) + "." + octet(1) + "." + octet(2);
}

std::string jwt_secret_of(const Server& server) {
    // A secret handed over in the environment comes first; a server with its own cluster has none
    // there and keeps it in its data folder.
    if (auto v = server.env_value("QUILLORA_JWT_SECRET"); !v.empty()) return v;
    std::string secret = read_file(server.data_dir() + "/data/jwt_secret");
    while (!secret.empty() && secret.back() == '\n') secret.pop_back();
    return secret;
}

// The random part keeps addresses from colliding when the database outlives a run or a hint is
// used twice.
std::string unique_email(const std::string& hint) { return hint + "-" + random_hex(6) + "@example.test"; }

http::Headers anon(const Server& server) {
    return {{"apikey", server.anon_key()}, {"Authorization", "Bearer " + server.anon_key()}};
}

http::Headers bearer(const Server& server, const std::string& token) {
    return {{"apikey", server.anon_key()}, {"Authorization", "Bearer " + token}};
}

http::Headers bearer(const Server& server, const User& user) { return bearer(server, user.access_token); }

User sign_up(const Server& server, const std::string& hint, const std::string& from) {
    User u;
    u.email = unique_email(hint);
    u.password = "correct horse " + random_hex(4);
    auto r = server.json("POST", "/auth/v1/signup", {{"email", u.email}, {"password", u.password}}, anon(server), from);
    Json j = r.json();
    // The reply must already carry a session; a sign-up without an access token counts as failed,
    // and the exception shows the body.
    if (r.status != 200 || !j.is_object() || !j.contains("access_token")) {
        throw std::runtime_error("sign-up failed: " + r.body);
    }
    u.id = j["user"]["id"];
    u.access_token = j["access_token"];
    u.refresh_token = j["refresh_token"];
    return u;
}

namespace {

// The parts of a multipart/form-data body by name.
std::map<std::string, std::string> form_parts(const std::string& content_type, const std::string& body) {
    std::map<std::string, std::string> parts;
    auto at = content_type.find("boundary=");
    if (at == std::string::npos) return parts;
    // Expects the boundary to be the last parameter and unquoted: "boundary=abc" gives the
    // delimiter "--abc".
    const std::string boundary = "--" + content_type.substr(at + 9);
    for (auto pos = body.find(boundary); pos != std::string::npos;) {
        pos += boundary.size();
        // Two more dashes after the delimiter, as in "--abc--", mark the end of the form.
        if (body.compare(pos, 2, "--") == 0) break;
        auto head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string::npos) break;
        // The line break before the next delimiter belongs to the delimiter, so it is not counted
        // as content.
        auto next = body.find("\r\n" + boundary, head_end);
        if (next == std::string::npos) break;
        std::string head = body.substr(pos, head_end - pos);
        // The leading space keeps filename=" from matching. The 7 skipped characters are that
        // space, the word, the equals sign and the quote; a part without a name is left out.
        if (auto name = head.find(" name=\""); name != std::string::npos) {
            name += 7;
            parts[head.substr(name, head.find('"', name) - name)] = body.substr(head_end + 4, next - head_end - 4);
        }
        // Skips the line break only, so that pos stands on the delimiter, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

}  // namespace

struct FakeAi::Listener {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free one. The acceptor is built from io, so io has to stay
    // declared above it.
    boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    std::mutex mutex;
    int connection = -1;  // the connection being served, to end it when the stand-in goes
};

FakeAi::FakeAi() : m_listener(std::make_unique<Listener>()) {
    // The reply until answer() changes it: a minimal finished chat completion. It is set before
    // the thread starts and so needs no lock.
    m_body = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"{\"ok\":true}"},"finish_reason":"stop"}]})";
    m_port = m_listener->acceptor.local_endpoint().port();
    m_thread = std::thread([this] { serve(); });
}

// One connection at a time, each request answered with what `answer` set.
void FakeAi::serve() {
    namespace beast = boost::beast;
    namespace bhttp = beast::http;
    for (;;) {
        beast::error_code ec;
        boost::asio::ip::tcp::socket socket(m_listener->io);
        m_listener->acceptor.accept(socket, ec);
        // The regular way out of the thread: the destructor shuts the acceptor down, which makes
        // the accept fail.
        if (ec) return;
        {
            std::lock_guard lock(m_listener->mutex);
            m_listener->connection = socket.native_handle();
        }
        // Lives as long as the connection, since a read may already bring in the start of the next
        // request.
        beast::flat_buffer buffer;
        for (;;) {
            // A parser handles one message, hence a new one each time. Its body limit is raised
            // because Beast's default for requests, 1 MiB, is too small for large uploads.
            bhttp::request_parser<bhttp::string_body> parser;
            parser.body_limit(64 * 1024 * 1024);
            bhttp::read_header(socket, buffer, parser, ec);
            if (ec) break;
            // The header is read on its own first: a client that sent this field may hold its body
            // back until it gets the interim reply.
            if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
                bhttp::response<bhttp::empty_body> go_on(bhttp::status::continue_, 11);
                bhttp::write(socket, go_on, ec);
            }
            if (!ec) bhttp::read(socket, buffer, parser, ec);
            if (ec) break;
            const auto& req = parser.get();
            bhttp::response<bhttp::string_body> res;
            {
                // The request is recorded and its reply chosen under one lock, so a concurrent
                // answer() cannot mix an old status with a new body.
                std::lock_guard lock(m_mutex);
                m_last_path = std::string(req.target());
                std::string type(req[bhttp::field::content_type]);
                if (type.starts_with("multipart/form-data")) {
                    m_last = Json::object();
                    for (const auto& [name, content] : form_parts(type, req.body())) {
                        // Long parts are recorded by size only: 100 bytes become "<100 bytes>".
                        m_last[name] = content.size() > 64 ? "<" + std::to_string(content.size()) + " bytes>" : content;
                    }
                } else {
                    auto parsed = parse_strict_json(req.body());
                    m_last = parsed ? *parsed : Json(nullptr);
                }
                // A body that did not parse left null here, and the assignment turns that into an
                // object holding just this member.
                m_last["authorization"] = std::string(req[bhttp::field::authorization]);
                res.result(static_cast<unsigned>(m_status));
                res.body() = m_body;
            }
            res.version(11);
            res.set(bhttp::field::content_type, "application/json");
            res.keep_alive(req.keep_alive());
            res.prepare_payload();
            bhttp::write(socket, res, ec);
            if (ec || !res.keep_alive()) break;
        }
        std::lock_guard lock(m_listener->mutex);
        // Cleared before the socket closes, which happens at the end of this round, after the lock
        // is released. The destructor therefore cannot shut down a descriptor number that has
        // since been reused.
        m_listener->connection = -1;
    }
}

FakeAi::~FakeAi() {
    {
        // Shutting the sockets down wakes the blocked accept or read.
        std::lock_guard lock(m_listener->mutex);
        ::shutdown(m_listener->acceptor.native_handle(), SHUT_RDWR);
        if (m_listener->connection >= 0) ::shutdown(m_listener->connection, SHUT_RDWR);
    }
    // The thread uses this object's members, so it must have ended before they are destroyed.
    m_thread.join();
}

Json FakeAi::last_request() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock; later requests do not change what the test holds.
    return m_last;
}

std::string FakeAi::last_path() const {
    std::lock_guard lock(m_mutex);
    return m_last_path;
}

// Takes effect with the next request recorded and stays until the next call; it is not used up by
// one request.
void FakeAi::answer(int status, std::string body) {
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_body = std::move(body);
}

}  // namespace quillora::backend::testing
