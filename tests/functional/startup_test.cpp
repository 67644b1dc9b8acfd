// Start-up order in the real program: a start with --background sets up the
// tray at once (there is no window to draw first), and a shown start puts it
// up once main has drawn.
#include "program_fixture.hpp"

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

TEST_F(StartupOrder, ShownStartPutsUpTheTrayOnceMainHasLoaded) {
    quillora::test::start_tray_host(bus);
    const pid_t pid = start_on_bus({});
    ASSERT_TRUE(eventually([&] { return loaded(); }));
    EXPECT_TRUE(eventually([&] { return tray_registered(); }));
    EXPECT_FALSE(visible_window(pid).empty());
}

}  // namespace
