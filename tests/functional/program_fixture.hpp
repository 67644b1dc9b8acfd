#pragma once

// The real program started in a private home (XDG folders and test hooks
// under a temporary folder) for functional tests: needs a display (Xvfb).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "common/json.hpp"

namespace fs = std::filesystem;
using quillora::Json;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, pipe)) out += buf;
        pclose(pipe);
    }
    return out;
}

// Waits for a condition; a generous limit only guards against hanging forever.
template <typename F>
bool eventually(F condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Every test gets its own home: XDG folders and test hooks under a temporary folder.
class Program : public ::testing::Test {
public:
    fs::path hooks() const { return root / "hooks"; }

protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quillora-fn-XXXXXX";
        root = mkdtemp(tmpl);
        for (const char* d : {"data", "config", "cache", "runtime", "hooks"}) fs::create_directories(root / d);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        // The web and network processes outlive a killed program for a moment and may still write into its
        // home (storage, caches): they are ended too, and the home removed once nothing writes into it.
        std::vector<pid_t> helpers;
        for (pid_t pid : pids) {
            auto below = descendants(pid);
            helpers.insert(helpers.end(), below.begin(), below.end());
        }
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (pid_t pid : helpers) kill(pid, SIGKILL);
        std::error_code error;
        bool removed = eventually([&] {
            fs::remove_all(root, error);
            return !error;
        });
        EXPECT_TRUE(removed) << root << ": " << error.message();
    }

    // Every process started below `pid`, read from /proc while `pid` still lives.
    static std::vector<pid_t> descendants(pid_t pid) {
        std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename();
            if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
            std::string stat = read_file(entry.path() / "stat");
            // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
            auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            if (rest >> state >> parent) parents.emplace_back(static_cast<pid_t>(std::stoi(name)), parent);
        }
        std::vector<pid_t> found{pid};
        for (std::size_t i = 0; i < found.size(); ++i)
            for (auto [process, parent] : parents)
                if (parent == found[i]) found.push_back(process);
        found.erase(found.begin());
        return found;
    }

public:
    // `in_child` runs in the child after the test's environment is set, just
    // before the program starts (to change a variable or the working folder).
    pid_t start(std::vector<std::string> args = {}, const std::function<void()>& in_child = {}) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
            setenv("HOME", root.c_str(), 1);
            setenv("QUILLORA_TEST_HOOKS", (root / "hooks").c_str(), 1);
            setenv("GDK_BACKEND", "x11", 1);
            if (in_child) in_child();
            std::vector<char*> argv{const_cast<char*>(QUILLORA_EXECUTABLE)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(QUILLORA_EXECUTABLE, argv.data());
            _exit(127);
        }
        pids.push_back(pid);
        return pid;
    }

protected:
    bool loaded() { return fs::exists(root / "hooks" / "main.loaded"); }

    // Visible top-level windows titled exactly "Quillora" of this test's process.
    std::string visible_window(pid_t pid) {
        std::string ids = shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^Quillora$' 2>/dev/null");
        return ids.substr(0, ids.find('\n'));
    }

    fs::path root;
    std::vector<pid_t> pids;
};

int exit_code(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -2;
}

}  // namespace

// The peak resident memory of a process (VmHWM), in KiB; -1 when unknown.
inline long peak_memory_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// Runs `script` (an async function body) in window main's page once it has
// loaded and answers its JSON result.
inline Json run_in_main(Program& p, const std::string& script, std::vector<std::string> args = {},
                        const std::function<void()>& in_child = {}) {
    std::ofstream(p.hooks() / "main.js") << script;
    p.start(std::move(args), in_child);
    const fs::path result = p.hooks() / "main.result.json";
    EXPECT_TRUE(eventually([&] { return fs::exists(result); }));
    return fs::exists(result) ? Json::parse(read_file(result)) : Json();
}
