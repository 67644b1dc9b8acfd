// The real interface booting in the real program under Xvfb, from each kind
// of stored data: nothing, a workspace, a damaged workspace, a legacy
// snapshot. Boot writes no file of these; the read-error screen keeps the
// damaged file as it was. A smoke run visits every page of the sidebar.

#include "program_fixture.hpp"

namespace {

// Page-side helpers for the hooks' scripts: wait for a condition, tell the
// screen shown (the shell, the read-error screen or nothing yet), show
// every task and read the task rows' titles.
const char* kPageHelpers = R"JS(
    const until = async (f, tries = 400) => {
      for (let i = 0; i < tries; i++) {
        const v = f();
        if (v) return v;
        await new Promise((ok) => setTimeout(ok, 50));
      }
      return null;
    };
    const screen = () =>
      document.querySelector('.boot-error') ? 'read-error'
        : document.querySelector('nav[aria-label]') ? 'shell' : null;
    const rowTitles = () => [...document.querySelectorAll('.tw-task-row [role="checkbox"].tw-complete')]
      .map((b) => (b.getAttribute('aria-label') || '').replace(/^[^:]+: /, ''));
    const showAllTasks = async () => {
      const all = await until(() => [...document.querySelectorAll('.tw-view-toolbar button')]
        .find((b) => b.textContent.trim() === 'All tasks'));
      if (all) all.click();
      return all ? await until(() => rowTitles().length > 0 && rowTitles()) : null;
    };
)JS";

// The screen boot stopped at and the open tasks' titles, once whatever boot
// might still write has had a second.
const char* kShownAndTitles = R"JS(
    const shown = await until(screen);
    const titles = await showAllTasks();
    await new Promise((ok) => setTimeout(ok, 1000));
    return { shown, titles };
)JS";

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

class Boot : public Program {
protected:
    fs::path app_dir() const { return root / "data" / "com.quillora.desktop"; }
    void store(const char* name, const std::string& bytes) {
        fs::create_directories(app_dir());
        std::ofstream(app_dir() / name, std::ios::binary) << bytes;
    }
    // Runs `script` after the helpers in window main and answers its result.
    Json boot_with(const std::string& script) {
        return run_in_main(*this, std::string(kPageHelpers) + script, {}, [] { setenv("LANG", "C.UTF-8", 1); });
    }
};

}  // namespace

TEST_F(Boot, FreshProfileShowsTheShellAndWritesNoWorkspace) {
    const Json r = boot_with(R"JS(
        const shown = await until(screen);
        await new Promise((ok) => setTimeout(ok, 1500));  // whatever boot might still write
        return { shown, heading: document.querySelector('h1')?.textContent };
    )JS");
    EXPECT_EQ(r["shown"], "shell") << r.dump();
    EXPECT_FALSE(fs::exists(app_dir() / "workspace-v2.json"));
    EXPECT_FALSE(fs::exists(app_dir() / "companion-v1.json"));
}

TEST_F(Boot, PresentWorkspaceIsShownAndLeftAsItWas) {
    const std::string stored = read_file(kFixtures / "workspace-v2.json");
    ASSERT_FALSE(stored.empty());
    store("workspace-v2.json", stored);
    const Json r = boot_with(kShownAndTitles);
    EXPECT_EQ(r["shown"], "shell") << r.dump();
    EXPECT_EQ(r["titles"], (Json{"Task 2", "Task 3"})) << r.dump();  // Task 1 is done
    EXPECT_EQ(read_file(app_dir() / "workspace-v2.json"), stored);
}

TEST_F(Boot, DamagedWorkspaceShowsTheReadErrorScreenAndKeepsTheFile) {
    const std::string damaged = R"({"version":2,"accounts":{"guest":{"tasks":[)";
    store("workspace-v2.json", damaged);
    const Json r = boot_with(R"JS(
        const shown = await until(screen);
        await new Promise((ok) => setTimeout(ok, 1000));
        return { shown, text: document.querySelector('.boot-error')?.innerText ?? '' };
    )JS");
    EXPECT_EQ(r["shown"], "read-error") << r.dump();
    const std::string text = r.value("text", "");
    EXPECT_NE(text.find("Couldn\u2019t read your saved data."), std::string::npos) << text;
    EXPECT_NE(text.find("Your existing data has been preserved."), std::string::npos) << text;
    EXPECT_EQ(read_file(app_dir() / "workspace-v2.json"), damaged);
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir()), fs::directory_iterator()), 1) << "a file was added";
}

TEST_F(Boot, LegacySnapshotIsMigratedAndLeftUntouched) {
    const std::string legacy =
        R"({"snapshot":{"version":1,"tasks":[{"id":"l1","title":"Legacy task","completed":false,)"
        R"("estimatedMinutes":30,"createdAt":1700000000000,"updatedAt":1700000100000}],"timer":null,)"
        R"("settings":{"locale":"en","alwaysOnTop":false}}})";
    store("companion-v1.json", legacy);
    const Json r = boot_with(kShownAndTitles);
    EXPECT_EQ(r["shown"], "shell") << r.dump();
    EXPECT_EQ(r["titles"], (Json{"Legacy task"})) << r.dump();
    EXPECT_EQ(read_file(app_dir() / "companion-v1.json"), legacy);
    EXPECT_FALSE(fs::exists(app_dir() / "workspace-v2.json"));
}

// Every page of the sidebar opens in the real program's view: a heading
// shows, no error screen replaces the window.
TEST_F(Boot, SmokeRunVisitsEveryPageOfTheSidebar) {
    const Json r = boot_with(R"JS(
        await until(screen);
        const visited = [];
        const count = document.querySelectorAll('nav[aria-label] button').length;
        for (let i = 0; i < count; i++) {
          const button = document.querySelectorAll('nav[aria-label] button')[i];
          const label = button.querySelector('.workspace-nav-label')?.textContent ?? '';
          button.click();
          const heading = await until(() => button.getAttribute('aria-current') === 'page' &&
            document.querySelector('main h1, main h2, h1, h2')?.textContent?.trim());
          visited.push({ label, heading, error: !!document.querySelector('.boot-error') });
        }
        return { count, visited };
    )JS");
    ASSERT_GE(r.value("count", 0), 8) << r.dump();
    std::printf("pages visited: %s\n", r["visited"].dump().c_str());
    for (const Json& page : r["visited"]) {
        EXPECT_TRUE(page["heading"].is_string()) << page.dump();
        EXPECT_EQ(page["error"], false) << page.dump();
    }
}
