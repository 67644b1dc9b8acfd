// Reminders delivered all the way to a fake notification server on a private bus.

#include <gtest/gtest.h>

#include "platform/notifications.hpp"
#include "reminders/reminder_delivery.hpp"
#include "reminders/show_notification.hpp"
#include "support/notification_server.hpp"
#include "support/temp_home.hpp"

namespace quillora::reminders {
namespace {

constexpr std::uint64_t kNow = 1'750'000'000'000;

// Runs the real delivery code against one bus, with the clock, the toast's bus options and the
// error sink replaced. Members are built before the constructor body runs, so the temporary home
// exists before anything is stored. The error hook keeps a pointer to this object, so it must stay
// where it was built.
struct BusDelivery {
    explicit BusDelivery(test::PrivateBus& bus) {
        platform::NotifierOptions options;
        options.bus_address = bus.address();
        // Bounds the wait for a server that never answers, such as the frozen one in the last
        // test.
        options.call_timeout = std::chrono::milliseconds(300);
        NotificationRoutes routes = system_notification_routes();
        routes.toast = [options](std::string_view id, std::string_view title, std::string_view body) {
            return platform::show_toast(id, title, body, options);
        };
        DeliveryHooks hooks;
        hooks.now = [] { return kNow; };
        hooks.show = [routes](std::string_view title, std::string_view body) {
            return show_notification(title, body, routes);
        };
        hooks.emit_error = [this](const std::string& message) { events.push_back(message); };
        delivery.emplace(cache, std::move(hooks));
    }

    test::TempHome home;
    ReminderCache cache;
    std::vector<std::string> events;
    std::optional<ReminderDelivery> delivery;
};

TEST(DeliveryOverTheBus, DueRemindersReachTheServerWithEscapedText) {
    test::PrivateBus bus;
    test::NotificationServer server(bus);
    BusDelivery d(bus);
    // "a" is one second late, within the minute allowed to a reminder not seen before, so it stays
    // due. "b" lies a minute ahead, which leaves exactly one notification for the pass.
    ASSERT_TRUE(set_reminders(d.cache, "guest",
                              {Reminder{"a", "Call <Ann> & Bo", "Bring \"cake\" & <tea>", kNow - 1000},
                               Reminder{"b", "Later", "", kNow + 60'000}},
                              [] { return kNow; }));
    d.delivery->run_pass();

    auto received = server.notifications();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].summary, "Call <Ann> & Bo");
    // Notification servers may read the body as markup, so it is escaped; the summary is plain
    // text and arrives as typed.
    EXPECT_EQ(received[0].body, "Bring &quot;cake&quot; &amp; &lt;tea&gt;");
    EXPECT_EQ(received[0].desktop_entry, "com.quillora.desktop");
    EXPECT_TRUE(d.events.empty());
}

TEST(DeliveryOverTheBus, MissingOrSilentServiceIsAnErrorEventNotAHang) {
    test::PrivateBus bus;  // no server yet
    BusDelivery d(bus);
    ASSERT_TRUE(set_reminders(d.cache, "guest", {Reminder{"a", "A", "", kNow}}, [] { return kNow; }));
    d.delivery->run_pass();
    EXPECT_EQ(d.events, std::vector<std::string>{kReminderNotShown});

    test::NotificationServer server(bus);
    server.freeze();
    // "a" keeps its id and time, so its failed first attempt already counts as delivered and only
    // "b" is tried. That adds one event, not two.
    ASSERT_TRUE(set_reminders(d.cache, "guest", {Reminder{"a", "A", "", kNow}, Reminder{"b", "B", "", kNow}},
                              [] { return kNow; }));
    d.delivery->run_pass();
    EXPECT_EQ(d.events, (std::vector<std::string>{kReminderNotShown, kReminderNotShown}));
}

}  // namespace
}  // namespace quillora::reminders
