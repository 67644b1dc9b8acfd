// Start-up order in the real program: a start with --background sets up the
// tray and reminder delivery at once (there is no window to draw first) and
// never shows main, and a shown start puts the tray up once main has drawn.
#include <ctime>

#include "program_fixture.hpp"
#include "screen.hpp"
#include "support/notification_server.hpp"
#include "support/private_bus.hpp"
#include "system/tray_host.hpp"

namespace {

class StartupOrder : public Program {
protected:
    // The program on the test's private bus, where the test runs a tray host.
    pid_t start_on_bus(std::vector<std::string> args) {
        const std::string address = bus.address();
        return start(std::move(args), [address] { setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); });
    }
    bool tray_registered() { return !quillora::test::registered_items(bus).empty(); }

    quillora::test::PrivateBus bus;
};

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

// An instant as the workspace stores one: "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string iso_utc(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(text) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
}

// Waits longer than `eventually` for what follows a clock time on a loaded machine.
template <typename F>
bool within_two_minutes(F condition) {
    return eventually(condition) || eventually(condition);
}

TEST_F(StartupOrder, BackgroundStartPutsUpTheTrayWithMainHidden) {
    quillora::test::start_tray_host(bus);
    std::ofstream(hooks() / "main.js") << R"JS(
        return await window.__QUILLORA_HOST__.invoke('set_reminders', { ownerId: 'guest', reminders: [] });
    )JS";
    const pid_t pid = start_on_bus({"--background"});
    EXPECT_TRUE(eventually([&] { return tray_registered(); }));
    // The page loads in the hidden window all the same and reaches the host.
    ASSERT_TRUE(eventually([&] { return fs::exists(hooks() / "main.result.json"); }));
    EXPECT_EQ(Json::parse(read_file(hooks() / "main.result.json")), Json(nullptr));
    EXPECT_TRUE(visible_window(pid).empty());
}

// As a user's data does it: the stored workspace holds a task with a reminder
// a few seconds ahead and notifications on; the page derives the reminder list
// from it and the host shows the reminder on the session's notification service.
TEST_F(StartupOrder, BackgroundStartDeliversAStoredTasksReminderWithoutShowingMain) {
    quillora::test::start_tray_host(bus);
    quillora::test::NotificationServer notifications(bus);
    quillora::test::MapWatch maps;
    ASSERT_TRUE(maps.watching());

    Json workspace = Json::parse(read_file(kFixtures / "workspace-v2.json"));
    workspace["settings"]["notifications"] = true;
    const auto now = std::chrono::system_clock::now();
    workspace["accounts"]["guest"]["tasks"].push_back(Json{
        {"id", "reminder-1"},
        {"title", "Water the ferns"},
        {"note", "The pot by the window"},
        {"isCompleted", false},
        {"taskType", "reminder"},
        {"taskCategory", "reminder"},
        {"category", ""},
        {"priority", 50},
        {"estimatedMinutes", 5},
        {"completedDates", Json::array()},
        // Late arrivals within a minute still fire, so a slow page start loses nothing.
        {"reminderAt", iso_utc(now + std::chrono::seconds(10))},
        {"createdAt", iso_utc(now - std::chrono::hours(1))},
        {"updatedAt", iso_utc(now - std::chrono::hours(1))},
    });
    const fs::path app_dir = root / "data" / "com.quillora.desktop";
    fs::create_directories(app_dir);
    std::ofstream(app_dir / "workspace-v2.json", std::ios::binary) << workspace.dump();

    const pid_t pid = start_on_bus({"--background"});
    EXPECT_TRUE(eventually([&] { return tray_registered(); }));
    auto delivered = [&] {
        std::vector<quillora::test::ReceivedNotification> found;
        for (auto& n : notifications.notifications())
            if (n.summary == "Water the ferns") found.push_back(std::move(n));
        return found;
    };
    ASSERT_TRUE(within_two_minutes([&] { return !delivered().empty(); }));
    EXPECT_EQ(delivered().front().body, "The pot by the window");

    // Main exists (its page ran and sent the list) but was never mapped, not
    // even for a moment; neither was any other window by its title (the
    // toolkit's leader window carries it too).
    std::istringstream ids(shell("xdotool search --pid " + std::to_string(pid) + " --name '^Quillora$' 2>/dev/null"));
    int windows = 0;
    for (std::string id; std::getline(ids, id); ++windows) EXPECT_FALSE(maps.was_mapped(std::stoul(id))) << id;
    EXPECT_GT(windows, 0);
    EXPECT_TRUE(visible_window(pid).empty());
}

TEST_F(StartupOrder, ShownStartPutsUpTheTrayOnceMainHasLoaded) {
    quillora::test::start_tray_host(bus);
    quillora::test::MapWatch maps;
    ASSERT_TRUE(maps.watching());
    const pid_t pid = start_on_bus({});
    ASSERT_TRUE(eventually([&] { return loaded(); }));
    EXPECT_TRUE(eventually([&] { return tray_registered(); }));
    const std::string main_id = visible_window(pid);
    ASSERT_FALSE(main_id.empty());
    EXPECT_TRUE(maps.was_mapped(std::stoul(main_id)));  // what the background start must never see
}

// The desktop's light or dark preference, as the freedesktop settings portal
// publishes it, reaches the page's "prefers-color-scheme": at start, and when
// the user switches it while the program runs. The page answers once it sees
// the dark scheme.
class DesktopPreference : public StartupOrder {
protected:
    // A settings portal whose color-scheme reads `scheme` (0 none, 1 dark, 2 light).
    quillora::test::Mock& start_portal(int scheme) {
        auto& portal = bus.start_mock(kPortal, kPortalPath, kSettings);
        portal.add_method("", "ReadOne", "ss", "v",
                          "ret = dbus.UInt32(" + std::to_string(scheme) +
                              ") if args == ['org.freedesktop.appearance', 'color-scheme'] else dbus.UInt32(0)");
        return portal;
    }
    void page_waits_for_dark() {
        std::ofstream(hooks() / "main.js") << R"JS(
            const query = window.matchMedia('(prefers-color-scheme: dark)');
            if (!query.matches) await new Promise((resolve) => query.addEventListener('change', () => query.matches && resolve()));
            return query.matches;
        )JS";
    }
    bool answered() { return fs::exists(hooks() / "main.result.json"); }

    static constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kSettings = "org.freedesktop.portal.Settings";
};

TEST_F(DesktopPreference, DarkAtStartIsThePagesColorScheme) {
    start_portal(1);
    page_waits_for_dark();
    start_on_bus({});
    ASSERT_TRUE(eventually([&] { return answered(); }));
    EXPECT_EQ(Json::parse(read_file(hooks() / "main.result.json")), Json(true));
}

TEST_F(DesktopPreference, SwitchingToDarkWhileRunningReachesThePage) {
    auto& portal = start_portal(0);
    page_waits_for_dark();
    start_on_bus({});
    // The host listens for changes before it reads the value; once it has
    // read it, the switch is announced until the page has seen it.
    ASSERT_TRUE(eventually([&] { return !portal.method_calls("ReadOne").empty(); }));
    ASSERT_TRUE(eventually([&] {
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&args, "v", g_variant_new_string("org.freedesktop.appearance"));
        g_variant_builder_add(&args, "v", g_variant_new_string("color-scheme"));
        g_variant_builder_add(&args, "v", g_variant_new_variant(g_variant_new_uint32(1)));
        quillora::test::VariantPtr(bus.call(kPortal, kPortalPath, "org.freedesktop.DBus.Mock", "EmitSignal",
                                            g_variant_new("(sssav)", kSettings, "SettingChanged", "ssv", &args)));
        return answered();
    }));
    EXPECT_EQ(Json::parse(read_file(hooks() / "main.result.json")), Json(true));
}

}  // namespace
