// The real program in real windows: needs a display (Xvfb) and xdotool/xprop.

#include "program_fixture.hpp"
#include "screen.hpp"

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
    // Window main is created hidden; the page loads in it all the same.
    EXPECT_TRUE(eventually([&] { return visible_window(first).empty(); }));

    const pid_t second = start();
    EXPECT_EQ(exit_code(second), 0);
    pids.erase(std::remove(pids.begin(), pids.end(), second), pids.end());
    EXPECT_TRUE(eventually([&] { return !visible_window(first).empty(); }));
    // The first instance keeps running.
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);
}

// A relative XDG_DATA_HOME is ignored, as the base-directory rules say: the
// workspace and the widget setting both land in ~/.local/share, whatever
// folder the program was started from.
TEST_F(Program, RelativeDataHomeIsIgnoredWhereverTheProgramStarts) {
    std::ofstream(hooks() / "main.js") << R"JS(
        const h = window.__QUILLORA_HOST__;
        await h.invoke('write_workspace', { value: { version: 2 } });
        await h.invoke('set_desktop_widget', { enabled: true });
        return { workspace: await h.invoke('read_workspace', {}), widget: await h.invoke('get_desktop_widget', {}) };
    )JS";
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    start({}, [&] {
        setenv("XDG_DATA_HOME", "relative-data", 1);
        if (chdir(elsewhere.c_str()) != 0) _exit(126);
    });
    const fs::path result = hooks() / "main.result.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(result); }));
    EXPECT_EQ(Json::parse(read_file(result)), (Json{{"workspace", {{"version", 2}}}, {"widget", true}}));
    const fs::path app = root / ".local/share/com.quillora.desktop";
    EXPECT_TRUE(fs::exists(app / "workspace-v2.json"));
    EXPECT_TRUE(eventually([&] { return fs::exists(app / "desktop-widget.json"); }));
    EXPECT_FALSE(fs::exists(elsewhere / "relative-data"));
    EXPECT_FALSE(fs::exists(root / "data" / "com.quillora.desktop"));
}

// The engine's storage of the page (its local storage) and its cache are
// this user's alone, like the program's own data folder: made so at the
// first start, and narrowed when an earlier start left them open to others.
TEST_F(Program, PageStorageAndCacheFoldersArePrivateToTheUser) {
    const fs::path earlier = root / "cache" / "quillora";
    fs::create_directories(earlier);
    fs::permissions(earlier, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(hooks() / "main.js") << R"JS(
        window.localStorage.setItem('quillora-private-check', 'kept');
        return window.localStorage.getItem('quillora-private-check');
    )JS";
    start();
    const fs::path result = hooks() / "main.result.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(result); }));
    EXPECT_EQ(Json::parse(read_file(result)), Json("kept"));
    for (const fs::path& folder : {root / "data" / "quillora", earlier}) {
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    }
}

// A text cut inside an emoji (a lone UTF-16 surrogate, which the page's JSON
// sends as a "\ud83d" escape) never stops the workspace from being saved:
// the stored file holds U+FFFD in the lone half's place, whole emoji stay.
TEST_F(Program, WorkspaceWithALoneSurrogateIsStoredWithTheReplacementCharacter) {
    std::ofstream(hooks() / "main.blank").flush();
    std::ofstream(hooks() / "main.js") << R"JS(
        const h = window.__QUILLORA_HOST__;
        const cut = '\u{1F600}'.slice(0, 1);
        const outcome = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
        const r = {};
        r.save = await outcome(h.invoke('write_workspace', { value: { version: 2, title: 'a' + cut, [cut + 'k']: '\u{1F600}' } }));
        const back = await h.invoke('read_workspace', {});
        r.title = [...back.title].map((c) => c.codePointAt(0));
        r.keys = Object.keys(back).sort().map((k) => [...k].map((c) => c.codePointAt(0)));
        r.emoji = back['\uFFFDk'] === '\u{1F600}';
        r.later = await outcome(h.invoke('write_workspace', { value: { version: 2, title: 'b' } }));
        return r;
    )JS";
    start();
    const fs::path result = hooks() / "main.result.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(result); }));
    const Json r = Json::parse(read_file(result));
    EXPECT_EQ(r["save"], (Json{{"ok", nullptr}}));
    EXPECT_EQ(r["title"], (Json{0x61, 0xFFFD}));
    EXPECT_EQ(r["keys"], (Json{{0x74, 0x69, 0x74, 0x6C, 0x65}, {0x76, 0x65, 0x72, 0x73, 0x69, 0x6F, 0x6E}, {0xFFFD, 0x6B}}));
    EXPECT_EQ(r["emoji"], true);
    EXPECT_EQ(r["later"], (Json{{"ok", nullptr}}));
    EXPECT_EQ(read_file(root / "data" / "com.quillora.desktop" / "workspace-v2.json"), R"({"title":"b","version":2})");
}

// Under a plain X server (no compositing manager) a transparent window shows
// black wherever its page paints nothing; window main, transparent for its
// rounded frame, gets an opaque background there instead. The empty page of
// the test hooks paints nothing at all, so the whole window shows that
// background.
TEST_F(Program, MainWindowIsOpaqueWithoutACompositor) {
    if (quillora::test::compositor_running()) GTEST_SKIP() << "a compositing manager runs on this display";
    std::ofstream(hooks() / "main.blank").flush();
    const pid_t pid = start();
    ASSERT_TRUE(eventually([&] { return loaded() && !visible_window(pid).empty(); }));
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(eventually([&] {
        const std::string g = shell("xdotool getwindowgeometry --shell " + visible_window(pid));
        return std::sscanf(g.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &width, &height) == 4 &&
               width == 1180;
    }));
    const std::pair<int, int> points[] = {{width / 2, height / 2}, {8, 8}, {width - 8, 8}, {8, height - 8},
                                          {width - 8, height - 8}};
    std::string seen;
    EXPECT_TRUE(eventually([&] {
        seen.clear();
        bool all_white = true;
        for (const auto& [px, py] : points) {
            const auto pixel = quillora::test::screen_pixel(x + px, y + py);
            char text[16];
            std::snprintf(text, sizeof text, "%06lx ", pixel.value_or(0xBADBAD));
            seen += text;
            all_white = all_white && pixel == 0xFFFFFFul;
        }
        return all_white;
    })) << "pixels at the centre and near the corners: " << seen;
}
