#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "common/json.hpp"
#include "http.hpp"

namespace quillora::backend::testing {

struct Reply {
    int status = 0;  // 0: the connection failed or was dropped
    std::string body;
    http::Headers headers;
    Json json() const;
    bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
};

struct ServerOptions {
    std::string database_url;  // empty: the server's own cluster
    std::string jwt_secret;
    bool test_switch = true;
    std::vector<std::pair<std::string, std::string>> env;
    // A folder-storage server over another's database keeps its bytes in the
    // storage folder of that database's first server, as instances on several
    // machines share one network folder; true gives it a folder of its own
    // (a second store of one database, which the server refuses).
    bool own_storage = false;
};

// One quillora-server process with its own data folder.
class Server {
public:
    static std::unique_ptr<Server> start(ServerOptions options = {});
    ~Server();
    void stop();
    // Waits for a process that ends by itself (a crash point); answers its wait status.
    int wait_exit();
    // Starts the binary again on the same data folder and settings; false with `error` set when it does not come up.
    bool restart();
    // What the server printed so far.
    std::string log() const;
    pid_t pid() const { return m_pid; }
    // Runs the binary with arguments (a tool such as move-storage) on this
    // server's data folder and settings; answers the wait status.
    int run_tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 std::string* output = nullptr) const;
    // A setting this server was started with ("" when none).
    std::string env_value(const std::string& name) const;
    // Changes one setting for the next start.
    void set_env(const std::string& name, const std::string& value);


    // `from` binds the client to that loopback address (127.x.y.z), as another client would be.
    Reply request(const std::string& method, const std::string& path, const std::string& body = "",
                  const http::Headers& headers = {}, const std::string& from = "") const;
    Reply json(const std::string& method, const std::string& path, const Json& body,
               const http::Headers& headers = {}, const std::string& from = "") const {
        return request(method, path, body.dump(), headers, from);
    }

    const std::string& anon_key() const { return m_anon_key; }
    int port() const { return m_port; }
    const std::string& data_dir() const { return m_data_dir; }
    // How another server reaches this one's database.
    std::string database_url() const;
    std::string error;

private:
    Server() = default;
    bool launch();
    std::vector<std::string> m_env;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_data_dir;
    std::string m_anon_key;
    std::string m_database_url;
};

// One statement on the server's database as its owner; the rows joined with
// "|" per row and "\n" between rows. Throws when the statement fails.
std::string sql(const Server& server, const std::string& statement);

// The server the tests of one run share: own cluster, or the database that
// QUILLORA_TEST_DATABASE_URL names.
Server& shared();
std::string external_database_url();
// The signing secret of servers that join a database (one per test run).
std::string shared_secret();

struct User {
    std::string id, email, password, access_token, refresh_token;
};

std::string unique_email(const std::string& hint);
// A loopback address no other test uses, to be a client of its own to the limits.
std::string unique_client_address();
// The server's signing secret, read from its data folder.
std::string jwt_secret_of(const Server& server);
// From `from` when given (a loopback address, as Server::request takes it).
User sign_up(const Server& server, const std::string& hint = "user", const std::string& from = "");
http::Headers anon(const Server& server);
http::Headers bearer(const Server& server, const User& user);
http::Headers bearer(const Server& server, const std::string& token);

// An OpenAI-compatible stand-in on a loopback port that records what it got.
class FakeAi {
public:
    FakeAi();
    ~FakeAi();
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/v1"; }
    Json last_request() const;
    std::string last_path() const;
    void answer(int status, std::string body);

private:
    struct Listener;
    void serve();
    std::unique_ptr<Listener> m_listener;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    Json m_last;
    std::string m_last_path;
    int m_status = 200;
    std::string m_body;
};

}  // namespace quillora::backend::testing
