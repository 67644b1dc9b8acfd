// The real program in real windows: needs a display (Xvfb) and xdotool/xprop.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quillora-fn-XXXXXX";
        root = mkdtemp(tmpl);
        for (const char* d : {"data", "config", "cache", "runtime", "hooks"}) fs::create_directories(root / d);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(root);
    }

    pid_t start(std::vector<std::string> args = {}) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
            setenv("HOME", root.c_str(), 1);
            setenv("QUILLORA_TEST_HOOKS", (root / "hooks").c_str(), 1);
            setenv("GDK_BACKEND", "x11", 1);
            std::vector<char*> argv{const_cast<char*>(QUILLORA_EXECUTABLE)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(QUILLORA_EXECUTABLE, argv.data());
            _exit(127);
        }
        pids.push_back(pid);
        return pid;
    }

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

TEST_F(Program, MainWindowHasItsGeometryLimitsAndFlags) {
    const pid_t pid = start();
    ASSERT_TRUE(eventually([&] { return loaded() && !visible_window(pid).empty(); }));
    const std::string id = visible_window(pid);
    std::string geometry;
    // The page loads before the window manager settles; wait for the size.
    ASSERT_TRUE(eventually([&] {
        geometry = shell("xdotool getwindowgeometry --shell " + id);
        return geometry.find("WIDTH=1180") != std::string::npos;
    })) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=780"), std::string::npos) << geometry;
    const std::string screen = shell("xdotool getdisplaygeometry");
    int sw = 0, sh = 0;
    std::sscanf(screen.c_str(), "%d %d", &sw, &sh);
    EXPECT_NE(geometry.find("X=" + std::to_string((sw - 1180) / 2) + "\n"), std::string::npos) << geometry << screen;
    EXPECT_NE(geometry.find("Y=" + std::to_string((sh - 780) / 2) + "\n"), std::string::npos) << geometry << screen;

    const std::string props = shell("xprop -id " + id);
    EXPECT_NE(props.find("program specified minimum size: 760 by 540"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Quillora\""), std::string::npos) << props;
    // Motif hints: flags 2 (decorations given), decorations 0.
    EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
    // A 32-bit visual: the window can be transparent.
    EXPECT_NE(shell("xwininfo -id " + id).find("Depth: 32"), std::string::npos);
}

TEST_F(Program, PageInvokesCommandsAndGetsValuesAndRefusals) {
    std::ofstream(root / "hooks" / "main.js") << R"JS(
        const h = window.__QUILLORA_HOST__;
        const r = { platform: h.platform, label: h.windowLabel };
        const t = async (name, cmd, args) => {
          try { r[name] = { ok: await h.invoke(cmd, args) }; } catch (e) { r[name] = { err: e }; }
        };
        await t('buttons', 'set_window_buttons', { visible: false });
        await t('widgetOnly', 'read_desktop_widget', {});
        await t('emit', 'plugin:event|emit', { event: 'x' });
        await t('hide', 'plugin:window|hide', {});
        await t('wrongCase', 'Notify', { title: 'a', body: 'b' });
        await t('badArgs', 'speech_stop', { session: '12' });
        await t('size', 'plugin:window|inner_size', {});
        await t('listen', 'plugin:event|listen', { event: 'desktop-x', handler: 1 });
        return r;
    )JS";
    start();
    const fs::path result = root / "hooks" / "main.result.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(result); }));
    const Json r = Json::parse(read_file(result));
    EXPECT_EQ(r["platform"], "linux");
    EXPECT_EQ(r["label"], "main");
    EXPECT_EQ(r["buttons"], (Json{{"ok", nullptr}}));
    EXPECT_EQ(r["widgetOnly"]["err"], "Command read_desktop_widget not allowed by ACL");
    EXPECT_EQ(r["emit"]["err"], "Command plugin:event|emit not allowed by ACL");
    EXPECT_EQ(r["hide"]["err"], "Command plugin:window|hide not allowed by ACL");
    EXPECT_EQ(r["wrongCase"]["err"], "Command Notify not allowed by ACL");
    EXPECT_EQ(r["badArgs"]["err"], "invalid args `session` for command `speech_stop`: invalid type: string \"12\", expected u64");
    EXPECT_EQ(r["size"]["ok"], (Json{{"width", 1180}, {"height", 780}}));
    EXPECT_EQ(r["listen"]["ok"], 1);
}

TEST_F(Program, BackgroundStartHidesMainAndASecondStartBringsItUp) {
    const pid_t first = start({"--background"});
    ASSERT_TRUE(eventually([&] { return loaded(); }));
    // Window main is created visible and hidden by the setup step; the page loads in it all the same.
    EXPECT_TRUE(eventually([&] { return visible_window(first).empty(); }));

    const pid_t second = start();
    EXPECT_EQ(exit_code(second), 0);
    pids.erase(std::remove(pids.begin(), pids.end(), second), pids.end());
    EXPECT_TRUE(eventually([&] { return !visible_window(first).empty(); }));
    // The first instance keeps running.
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);
}
