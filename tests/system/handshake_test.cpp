// The close and quit handshake in the real program, under X: the program
// runs with its test hooks on a private bus whose fake tray host plays the
// user's tray clicks. Window `main` shows the hooks' empty page of the app's
// origin instead of the interface, so the scripted page below is the only
// one that listens to quit and close requests (the interface would answer
// them itself).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/json.hpp"
#include "support/temp_home.hpp"
#include "tray_host.hpp"

namespace quillora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the scripted page does with quit requests and close requests.
// `answer`: closes on every quit request and answers each close request
// after "saving" (finish_close with the quit intent); with `self_close` it
// also asks for its own close, as the title-bar button does, and is ready
// once its window is hidden.
// `fail`: closes on quit requests but its save fails, so it never answers.
// `second`: closes only on the second quit request and never answers.
// `silent`: ignores everything.
std::string page_script(const std::string& mode, bool self_close) {
    return "const host = window.__QUILLORA_HOST__;\n"
           "const mode = '" + mode + "';\n"
           "let quit = false, quits = 0, answered = null;\n"
           "if (mode !== 'silent') {\n"
           "  await host.listen('desktop-quit-requested', () => {\n"
           "    quits += 1; quit = true;\n"
           "    if (mode !== 'second' || quits === 2) host.invoke('plugin:window|close');\n"
           "  });\n"
           "  host.onCloseRequested(async (event) => {\n"
           "    event.preventDefault();\n"
           "    if (mode === 'answer') { const q = quit; quit = false; await host.invoke('finish_close', { quit: q }); }\n"
           "    if (answered) answered();\n"
           "  });\n"
           "}\n" +
           (self_close ? std::string(
                             // A close the host takes before its tray is up only minimizes the window, so the
                             // page asks again, each time once the last close is answered, until its window
                             // is hidden, and is ready only then: no close of its own is left to come after
                             // the test shows the window again.
                             "while (document.visibilityState !== 'hidden') {\n"
                             "  const done = new Promise((ok) => { answered = ok; });\n"
                             "  host.invoke('plugin:window|close');\n"
                             "  await done;\n"
                             "  await new Promise((ok) => setTimeout(ok, 100));\n"
                             "}\n"
                             "answered = null;\n")
                       : std::string()) +
           "return 'ready';\n";
}

class Program {
public:
    Program(PrivateBus& bus, const std::string& mode, bool self_close = false)
        : Program(bus, page_script(mode, self_close), Raw{}) {}
    struct Raw {};
    // The page under the script: the hooks' empty page, or the real interface.
    enum class Page { Blank, Interface };
    // `stored` files are put in the program's data folder before it starts.
    Program(PrivateBus& bus, const std::string& script, Raw, Page page = Page::Blank,
            const std::map<std::string, std::string>& stored = {})
        : m_bus(bus), m_home({.export_to_process = false, .runtime = true}, "quillora-handshake"),
          m_root(m_home.root()) {
        for (const char* sub : {"data", "config", "hooks"}) fs::create_directories(m_root / sub);
        std::ofstream(m_root / "hooks" / "main.js") << script;
        if (page == Page::Blank) std::ofstream(m_root / "hooks" / "main.blank").flush();
        fs::create_directories(m_home.app());
        for (const auto& [name, bytes] : stored) write_file(m_home.app() / name, bytes);

        gchar** envp = m_home.add_to(g_get_environ());
        envp = g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), TRUE);
        envp = g_environ_setenv(envp, "QUILLORA_TEST_HOOKS", (m_root / "hooks").c_str(), TRUE);
        envp = g_environ_setenv(envp, "GDK_BACKEND", "x11", TRUE);
        envp = g_environ_setenv(envp, "WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
        const int log = ::open((m_root / "program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const char* argv[] = {QUILLORA_PROGRAM, nullptr};
        GError* error = nullptr;
        const gboolean started = g_spawn_async_with_fds(nullptr, const_cast<gchar**>(argv), envp,
                                                        G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &m_pid, -1,
                                                        log, log, &error);
        ::close(log);
        g_strfreev(envp);
        if (!started) {
            ADD_FAILURE() << "the program did not start: " << error->message;
            g_error_free(error);
        }
    }
    ~Program() {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    std::string log() const { return file_text(m_root / "program.log"); }

    const fs::path& root() const { return m_root; }
    fs::path app() const { return m_home.app(); }
    GPid pid() const { return m_pid; }

    // The scripted page's result, once it has one.
    std::optional<std::string> page_result() {
        const fs::path result = m_root / "hooks" / "main.result.json";
        if (!PrivateBus::pump_until([&] { return fs::exists(result) || exited(); }) || !fs::exists(result))
            return std::nullopt;
        return file_text(result);
    }

    // Waits for the scripted page to be ready and the tray to register.
    bool wait_ready() {
        if (page_result() != "\"ready\"") return false;
        if (!PrivateBus::pump_until([&] { return !registered_items(m_bus).empty(); })) return false;
        m_item = registered_items(m_bus).front();
        GVariant* menu = m_bus.property(m_item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
        if (!menu) return false;
        m_menu = g_variant_get_string(menu, nullptr);
        g_variant_unref(menu);
        return PrivateBus::pump_until([&] { return menu_rows(m_bus, m_item, m_menu).size() == 3; });
    }

    void choose(const std::string& label_prefix, const std::string& or_prefix = {}) {
        int id = -1;
        for (const MenuRow& row : menu_rows(m_bus, m_item, m_menu))
            if (row.label.starts_with(label_prefix) || (!or_prefix.empty() && row.label.starts_with(or_prefix)))
                id = row.id;
        ASSERT_GE(id, 0) << label_prefix;
        GVariant* r = m_bus.call(m_item, m_menu, "com.canonical.dbusmenu", "Event",
                                 g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        ASSERT_NE(r, nullptr);
        g_variant_unref(r);
    }
    // The host's own label, or the English one the interface sets.
    void choose_quit() { choose("結束", "Quit"); }

    bool exited() {
        if (m_status) return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
        return m_status.has_value();
    }
    // The exit code, once the program has ended (waits up to about 20 s).
    std::optional<int> wait_exit() {
        PrivateBus::pump_until([&] { return exited(); });
        if (!m_status || !WIFEXITED(*m_status)) return std::nullopt;
        return WEXITSTATUS(*m_status);
    }
    // Whether the program's window `main` is mapped on the display.
    bool main_visible() const {
        const std::string command =
            "xdotool search --onlyvisible --pid " + std::to_string(m_pid) + " --name '^Quillora$' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

private:
    PrivateBus& m_bus;
    TempHome m_home;
    fs::path m_root;
    GPid m_pid = 0;
    std::optional<int> m_status;
    std::string m_item, m_menu;
};

class Handshake : public testing::Test {
protected:
    void SetUp() override {
        if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        start_tray_host(bus);
    }
    // Lets the watchdog period of every quit so far run out.
    static void outlast_watchdog(Clock::time_point since) {
        std::this_thread::sleep_until(since + std::chrono::milliseconds(7000));
    }
    PrivateBus bus;
};

TEST_F(Handshake, CloseRequestHidesMainOnceThePageAnswersAndShowBringsItBack) {
    Program program(bus, "answer", /*self_close=*/true);
    ASSERT_TRUE(program.wait_ready()) << program.log();
    EXPECT_TRUE(PrivateBus::pump_until([&] { return !program.main_visible(); })) << program.log();
    EXPECT_FALSE(program.exited());
    program.choose("開啟");
    EXPECT_TRUE(PrivateBus::pump_until([&] { return program.main_visible(); }));
    EXPECT_FALSE(program.exited());
}

TEST_F(Handshake, QuitEndsTheProgramWithCodeZeroOnceThePageAnswers) {
    Program program(bus, "answer");
    ASSERT_TRUE(program.wait_ready()) << program.log();
    program.choose_quit();
    EXPECT_EQ(program.wait_exit(), 0) << program.log();
}

TEST_F(Handshake, QuitEndsTheProgramAfterTheWatchdogWhenThePageNeverAnswers) {
    Program program(bus, "silent");
    ASSERT_TRUE(program.wait_ready()) << program.log();
    const auto chosen = Clock::now();
    program.choose_quit();
    EXPECT_EQ(program.wait_exit(), 0) << program.log();
    // A lower bound only: the watchdog sleeps its full 5 seconds first.
    EXPECT_GE(Clock::now() - chosen, std::chrono::milliseconds(5000));
}

TEST_F(Handshake, FailedSaveKeepsTheProgramRunningWithMainShown) {
    Program program(bus, "fail");
    ASSERT_TRUE(program.wait_ready()) << program.log();
    const auto chosen = Clock::now();
    program.choose_quit();
    outlast_watchdog(chosen);
    EXPECT_FALSE(program.exited()) << program.log();
    EXPECT_TRUE(program.main_visible());
}

TEST_F(Handshake, TwoQuitsAndOneCloseRequestFireNoWatchdog) {
    Program program(bus, "second");
    ASSERT_TRUE(program.wait_ready()) << program.log();
    const auto first = Clock::now();
    program.choose_quit();
    program.choose_quit();
    outlast_watchdog(first);
    EXPECT_FALSE(program.exited()) << program.log();
    EXPECT_TRUE(program.main_visible());
}

// The real interface answers close and quit requests itself: it saves
// first, and only a save that succeeded lets the window go.
const char* kInterfaceHelpers = R"JS(
const host = window.__QUILLORA_HOST__;
const until = async (f, tries = 400) => {
  for (let i = 0; i < tries; i++) { const v = await f(); if (v) return v; await new Promise((ok) => setTimeout(ok, 50)); }
  return null;
};
const rows = () => [...document.querySelectorAll('.tw-task-row [role="checkbox"].tw-complete')];
const toggle = async (title) => {
  await until(() => document.querySelector('nav[aria-label]'));
  const all = await until(() => [...document.querySelectorAll('.tw-view-toolbar button')]
    .find((b) => b.textContent.trim() === 'All tasks'));
  all.click();
  const row = () => rows().find((b) => (b.getAttribute('aria-label') || '').endsWith(': ' + title));
  // The list renders anew after the filter changes: click until the row shows the task done.
  return !!(await until(() => {
    const box = row();
    if (box && box.getAttribute('aria-checked') === 'true') return true;
    if (box) box.click();
    return false;
  }));
};
)JS";

const std::string kStoredWorkspace = file_text(fs::path(QUILLORA_FIXTURES) / "workspace-v2.json");

TEST_F(Handshake, InterfaceSavesOnCloseHidesAndTrayQuitExitsZero) {
    Program program(bus, std::string(kInterfaceHelpers) + R"JS(
const toggled = await toggle('Task 2');
setTimeout(() => host.invoke('plugin:window|close'), 300);
return toggled ? 'ready' : 'no task row';
)JS", Program::Raw{}, Program::Page::Interface, {{"workspace-v2.json", kStoredWorkspace}});
    ASSERT_TRUE(program.wait_ready()) << program.log();
    EXPECT_TRUE(PrivateBus::pump_until([&] { return !program.main_visible(); })) << program.log();
    EXPECT_FALSE(program.exited());
    // The close saved the change before the window went.
    const Json saved = Json::parse(file_text(program.app() / "workspace-v2.json"));
    EXPECT_EQ(saved["accounts"]["guest"]["tasks"][1]["title"], "Task 2");
    EXPECT_EQ(saved["accounts"]["guest"]["tasks"][1]["isCompleted"], true) << saved["accounts"]["guest"]["tasks"].dump();
    program.choose_quit();
    EXPECT_EQ(program.wait_exit(), 0) << program.log();
}

TEST_F(Handshake, InterfaceKeepsTheWindowWhenTheStoreFailsAndShowsTheHostsSentence) {
    // The page says it has booted by switching the widget setting (a file the
    // test sees); the test then damages the stored workspace, so every later
    // save is refused by the host.
    Program program(bus, std::string(kInterfaceHelpers) + R"JS(
await until(() => document.querySelector('nav[aria-label]'));
await host.invoke('set_desktop_widget', { enabled: false });
await until(() => host.invoke('read_workspace', {}).then(() => false, () => true));
await toggle('Task 2');
await new Promise((ok) => setTimeout(ok, 500));
await host.invoke('plugin:window|close');
await new Promise((ok) => setTimeout(ok, 2000));
return document.body.innerText;
)JS", Program::Raw{}, Program::Page::Interface, {{"workspace-v2.json", kStoredWorkspace}});
    ASSERT_TRUE(PrivateBus::pump_until([&] { return fs::exists(program.app() / "desktop-widget.json"); }))
        << program.log();
    const std::string damaged = R"({"version":2,"accounts":)";
    write_file(program.app() / "workspace-v2.json", damaged);
    const auto text = program.page_result();
    ASSERT_TRUE(text.has_value()) << program.log();
    EXPECT_NE(text->find("Stored workspace is not valid JSON; the original file was preserved."), std::string::npos)
        << *text;
    EXPECT_FALSE(program.exited()) << program.log();
    EXPECT_TRUE(program.main_visible()) << program.log();
    EXPECT_EQ(file_text(program.app() / "workspace-v2.json"), damaged);
}

// Without any tray host the program starts, runs its page and keeps its
// icon exported for a host that may come later.
TEST(NoTrayHost, TheProgramStartsAndRuns) {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    PrivateBus bus;
    Program program(bus, "silent");
    EXPECT_EQ(program.page_result(), "\"ready\"") << program.log();
    EXPECT_FALSE(program.exited()) << program.log();
    EXPECT_TRUE(program.main_visible());
}

// The processes below `pid`, however deep, by their command line.
std::map<int, std::string> descendants(int pid) {
    std::map<int, int> parent;
    std::map<int, std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string field;
        int ppid = 0;
        // pid (comm) state ppid: the command may hold spaces, so read after its ')'.
        const std::string text = file_text(entry.path() / "stat");
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        rest >> field >> ppid;
        parent[std::stoi(name)] = ppid;
        std::string cmdline = file_text(entry.path() / "cmdline");
        names[std::stoi(name)] = cmdline.substr(0, cmdline.find('\0'));
    }
    std::map<int, std::string> out;
    for (const auto& [child, name] : names)
        for (int up = parent[child]; up > 1; up = parent.contains(up) ? parent[up] : 0)
            if (up == pid) {
                out[child] = name;
                break;
            }
    return out;
}

// The WebKit processes start from the program's environment and so take the
// heap trim threshold it adds there, after the user's own tunables, and the
// script engine's single compiler thread.
TEST(HeapTrim, WebKitProcessesTakeTheTrimThresholdAfterTheUsersTunables) {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const char* saved = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    using namespace std::string_literals;
    // What each process was started with, as glibc leaves it in place: it
    // cuts the variable's text at each ':' while reading it (so the setting
    // after the user's shows as the next entry).
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "GLIBC_TUNABLES=glibc.malloc.trim_threshold=131072\0"s},
        {"glibc.malloc.arena_max=4",
         "GLIBC_TUNABLES=glibc.malloc.arena_max=4\0glibc.malloc.trim_threshold=131072\0"s},
        {"glibc.malloc.trim_threshold=1000000", "GLIBC_TUNABLES=glibc.malloc.trim_threshold=1000000\0"s},
    };
    for (const auto& [user, expected] : cases) {
        if (user) ::setenv("GLIBC_TUNABLES", user, 1);
        else ::unsetenv("GLIBC_TUNABLES");
        PrivateBus bus;
        Program program(bus, "silent");
        ASSERT_EQ(program.page_result(), "\"ready\"") << program.log();
        int web = 0, network = 0;
        for (const auto& [pid, name] : descendants(program.pid())) {
            const bool is_web = name.ends_with("WebKitWebProcess"), is_network = name.ends_with("WebKitNetworkProcess");
            if (!is_web && !is_network) continue;
            (is_web ? web : network) += 1;
            const std::string environment = '\0' + file_text(fs::path("/proc") / std::to_string(pid) / "environ");
            EXPECT_NE(environment.find('\0' + expected), std::string::npos)
                << name << " with the user's " << (user ? user : "(unset)");
            EXPECT_NE(environment.find("\0JSC_maxNumberOfWorklistThreads=1\0"s), std::string::npos) << name;
        }
        EXPECT_GE(web, 1);
        EXPECT_GE(network, 1);
    }
    if (before) ::setenv("GLIBC_TUNABLES", before->c_str(), 1);
    else ::unsetenv("GLIBC_TUNABLES");
}

// The command bodies as the page reaches them, bad input included, and the
// start-at-login entry in the program's own XDG_CONFIG_HOME.
TEST(Commands, AnswerTheirValuesAndSentences) {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    PrivateBus bus;
    const std::string script = R"JS(
const host = window.__QUILLORA_HOST__;
const outcome = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err) }));
const labels = (n) => Object.fromEntries(Array.from({ length: n }, (_, i) => ['k' + i, 'v' + i]));
return {
  menu40: await outcome(host.invoke('set_menu_labels', { labels: labels(40) })),
  menu41: await outcome(host.invoke('set_menu_labels', { labels: labels(41) })),
  trayNoTooltip: await outcome(host.invoke('set_tray_labels', { open: 'a', quit: 'b' })),
  trayQuitNumber: await outcome(host.invoke('set_tray_labels', { open: 'a', quit: 1, tooltip: 't' })),
  trayOk: await outcome(host.invoke('set_tray_labels', { open: ' ', quit: '\tEnd\n', tooltip: 'x'.repeat(200) })),
  finishNumber: await outcome(host.invoke('finish_close', { quit: 1 })),
  autostartBefore: await outcome(host.invoke('get_autostart')),
  autostartOn: await outcome(host.invoke('set_autostart', { enabled: true })),
  autostartAfterOn: await outcome(host.invoke('get_autostart')),
  autostartOff: await outcome(host.invoke('set_autostart', { enabled: false })),
  autostartAfterOff: await outcome(host.invoke('get_autostart')),
};
)JS";
    Program program(bus, script, Program::Raw{});
    auto text = program.page_result();
    ASSERT_TRUE(text.has_value()) << program.log();
    const Json answers = Json::parse(*text);
    ASSERT_TRUE(answers.is_object() && answers.contains("menu40")) << *text << program.log();
    auto at = [&](const char* key) { return answers.contains(key) ? dump_compact(answers[key]) : "missing"; };
    EXPECT_EQ(at("menu40"), R"({"ok":null})");
    EXPECT_EQ(at("menu41"), R"({"err":"Too many menu labels."})");
    EXPECT_NE(at("trayNoTooltip").find("invalid args"), std::string::npos) << at("trayNoTooltip");
    EXPECT_NE(at("trayNoTooltip").find("tooltip"), std::string::npos);
    EXPECT_NE(at("trayQuitNumber").find("invalid args"), std::string::npos) << at("trayQuitNumber");
    EXPECT_EQ(at("trayOk"), R"({"ok":null})");
    EXPECT_NE(at("finishNumber").find("invalid args"), std::string::npos) << at("finishNumber");
    EXPECT_FALSE(program.exited());
    EXPECT_EQ(at("autostartBefore"), R"({"ok":false})");
    EXPECT_EQ(at("autostartOn"), R"({"ok":null})");
    EXPECT_EQ(at("autostartAfterOn"), R"({"ok":true})");
    EXPECT_EQ(at("autostartOff"), R"({"ok":null})");
    EXPECT_EQ(at("autostartAfterOff"), R"({"ok":false})");
    EXPECT_FALSE(fs::exists(program.root() / "config" / "autostart" / "Quillora.desktop"));
}

}  // namespace
}  // namespace quillora::test
