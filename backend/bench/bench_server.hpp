#pragma once
// quillora-server for a benchmark: started in a temporary folder with its own
// cluster (or over the given PostgreSQL server), stopped and removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillora::bench {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Figures over several runs as "min / median / max", each printed with `format`
// (three conversions).
inline std::string spread(std::vector<double> v, const char* format) {
    std::sort(v.begin(), v.end());
    char buf[128];
    std::snprintf(buf, sizeof buf, format, v.front(), v[v.size() / 2], v.back());
    return buf;
}

// The server binary beside the benchmark's own executable.
inline std::string server_beside_me() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "quillora-server").string();
}

class BenchServer {
public:
    // Nothing when the server did not start (what it printed goes to stderr).
    static std::unique_ptr<BenchServer> start(const std::string& binary, const std::string& database_url,
                                              const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::signal(SIGPIPE, SIG_IGN);
        std::unique_ptr<BenchServer> s(new BenchServer());
        char tmpl[] = "/tmp/quillora-bench-XXXXXX";
        s->m_dir = ::mkdtemp(tmpl);
        s->m_database_url = database_url;
        ::chmod(s->m_dir.c_str(), 0711);
        std::string data = s->m_dir + "/data";
        s->m_pid = ::fork();
        if (s->m_pid == 0) {
            // The server goes when the process that started it goes, whatever ended it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            int fd = ::open((s->m_dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("QUILLORA_DATA_DIR", data.c_str(), 1);
            ::setenv("QUILLORA_PORT", "0", 1);
            ::setenv("QUILLORA_POOL_SIZE", "32", 0);
            if (!database_url.empty()) ::setenv("QUILLORA_DATABASE_URL", database_url.c_str(), 1);
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            ::execl(binary.c_str(), binary.c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 1200 && s->port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string p = read_file(data + "/server.port");
            if (!p.empty()) s->port = std::stoi(p);
        }
        if (s->port == 0) {
            std::cerr << "the server did not start: " << read_file(s->m_dir + "/server.log") << "\n";
            return nullptr;
        }
        s->anon_key = read_file(data + "/anon_key");
        s->anon_key.erase(s->anon_key.find_last_not_of('\n') + 1);
        s->cert = data + "/tls_cert.pem";
        return s;
    }

    ~BenchServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int st = 0;
            ::waitpid(m_pid, &st, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // How a benchmark reaches the server's database itself (pgbench).
    std::string database_conninfo() const {
        if (!m_database_url.empty()) return m_database_url;
        return "host=" + m_dir + "/data/run user=postgres dbname=quillora";
    }

    int port = 0;
    std::string anon_key;
    std::string cert;
    pid_t pid() const { return m_pid; }
    // The server's data folder (its own cluster's socket folder is `run` inside it).
    std::string data_dir() const { return m_dir + "/data"; }

private:
    BenchServer() = default;
    std::string m_dir;
    std::string m_database_url;
    pid_t m_pid = -1;
};

}  // namespace quillora::bench
