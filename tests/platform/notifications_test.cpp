/*
 * Checks what the notifier puts on the bus by sending toasts to a fake server on a private bus and
 * reading back the calls it received. Tests that need a server create the bus first, then the
 * server on it, and pass on(bus) so that the toast goes to that bus. A failed toast carries one of
 * two errors: the integration error when the bus itself cannot be reached, the display error when
 * the toast could not be shown for another reason. Escaping and icon lookup are tested by direct
 * calls without a bus.
 */
#include "platform/notifications.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "support/notification_server.hpp"

namespace quillora::platform {
namespace {

using test::NotificationServer;
using test::PrivateBus;

// Sets only the address and leaves the other options at their defaults; a test that needs more
// changes its own copy.
NotifierOptions on(const PrivateBus& bus) {
    NotifierOptions options;
    options.bus_address = bus.address();
    return options;
}

TEST(NotificationMarkup, EscapesEveryCharacterWithAMeaning) {
    EXPECT_EQ(escape_notification_markup("a < b & c > \"d\" 'e'"), "a &lt; b &amp; c &gt; &quot;d&quot; &apos;e&apos;");
    // The input is taken as plain text, so an ampersand that already starts an entity is escaped
    // again and the reader sees exactly what was passed in.
    EXPECT_EQ(escape_notification_markup("&amp;"), "&amp;amp;");
    EXPECT_EQ(escape_notification_markup("茶 ☕ plain"), "茶 ☕ plain");
    EXPECT_EQ(escape_notification_markup(""), "");
}

// Only the body may carry markup in the notification protocol, so the title has to arrive
// unescaped even at a server that advertises body-markup.
TEST(DesktopNotifier, ShowsTitleLiterallyAndEscapesTheBodyForAMarkupServer) {
    // Declared before the server, so that it is destroyed after it.
    PrivateBus bus;
    NotificationServer server(bus);  // the template advertises body-markup

    auto shown = show_toast("com.quillora.desktop", "Tea <now> & \"go\"", "a < b & 'c' <b>bold</b>", on(bus));
    ASSERT_TRUE(shown) << shown.error();

    auto received = server.notifications();
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].app_name, "Quillora");
    EXPECT_EQ(received[0].summary, "Tea <now> & \"go\"");
    EXPECT_EQ(received[0].body, "a &lt; b &amp; &apos;c&apos; &lt;b&gt;bold&lt;/b&gt;");
    EXPECT_EQ(received[0].desktop_entry, "com.quillora.desktop");
    // In the protocol -1 leaves the display time to the server.
    EXPECT_EQ(received[0].expire_timeout, -1);
}

TEST(DesktopNotifier, SendsTheApplicationIconAndNoneWhenNotGiven) {
    PrivateBus bus;
    NotificationServer server(bus);
    NotifierOptions options = on(bus);
    options.app_icon = "file:///opt/q%20app/share/icons/hicolor/256x256/apps/com.quillora.desktop.png";
    ASSERT_TRUE(show_toast("com.quillora.desktop", "With", "icon", options));
    // Takes fresh options, so the icon set above does not carry over. Notify always has an icon
    // argument, and no icon therefore arrives as an empty string.
    ASSERT_TRUE(show_toast("com.quillora.desktop", "Without", "icon", on(bus)));

    auto received = server.notifications();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].app_icon, options.app_icon);
    EXPECT_EQ(received[1].app_icon, "");
}

// The icon installed beside the program wins over the theme's name, so that a
// prefix outside the desktop's data folders still shows it.
TEST(NotificationIcon, FileBesideTheProgramElseTheThemeName) {
    namespace fs = std::filesystem;
    // The spaces force percent-encoding in the expected address, and the process id keeps parallel
    // runs apart.
    const fs::path prefix = fs::temp_directory_path() / ("quillora icon " + std::to_string(::getpid()));
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/icons/hicolor/256x256/apps");
    std::ofstream(prefix / "bin/quillora") << "";
    const fs::path installed = prefix / "share/icons/hicolor/256x256/apps/com.quillora.desktop.png";
    std::ofstream(installed) << "png";
    fs::create_directories(prefix / "elsewhere/bin");

    // The icon is looked up in share next to the program's bin folder. Only the last folder name
    // is written encoded here, as in quillora%20icon%20123 for process 123, so the temporary
    // directory's own path must not need encoding.
    EXPECT_EQ(notification_icon("com.quillora.desktop", prefix / "bin/quillora"),
              "file://" + prefix.parent_path().string() + "/quillora%20icon%20" + std::to_string(::getpid()) +
                  "/share/icons/hicolor/256x256/apps/com.quillora.desktop.png");
    // This folder has no share beside its bin, so the theme name is returned. A bare program name
    // and an empty path end the same way.
    EXPECT_EQ(notification_icon("com.quillora.desktop", prefix / "elsewhere/bin/quillora"), "com.quillora.desktop");
    EXPECT_EQ(notification_icon("com.quillora.desktop", "quillora"), "com.quillora.desktop");
    EXPECT_EQ(notification_icon("com.quillora.desktop", ""), "com.quillora.desktop");
    fs::remove(installed);  // removed while the program runs
    // The same call found the file before, so the answer must come from a new look at the disk and
    // not from a remembered result.
    EXPECT_EQ(notification_icon("com.quillora.desktop", prefix / "bin/quillora"), "com.quillora.desktop");
    fs::remove_all(prefix);
}

TEST(DesktopNotifier, SendsThePlainBodyWhenTheServerDoesNotRenderMarkup) {
    PrivateBus bus;
    // This list replaces the template's default and lacks body-markup, which turns escaping off.
    NotificationServer server(bus, "body icon-static");

    ASSERT_TRUE(show_toast("com.quillora.desktop", "Title", "a < b & c", on(bus)));
    ASSERT_TRUE(show_toast("com.quillora.desktop", "Second", "", on(bus)));

    auto received = server.notifications();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].body, "a < b & c");
    EXPECT_EQ(received[1].summary, "Second");
    // An empty body is sent as it is and does not make the toast fail.
    EXPECT_EQ(received[1].body, "");
}

TEST(DesktopNotifier, PlainVariantSendsNoApplicationId) {
    PrivateBus bus;
    NotificationServer server(bus);

    ASSERT_TRUE(show_toast_plain("Title", "Body", on(bus)));

    auto received = server.notifications();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].summary, "Title");
    EXPECT_FALSE(received[0].desktop_entry.has_value());
}

// show_toast treats the failed capability query as a server without markup and carries on, while
// show_toast_plain gives up. Only the first toast is therefore recorded.
TEST(DesktopNotifier, ServerWithoutCapabilityQueryFailsOnlyTheStrictVariant) {
    PrivateBus bus;
    auto server = NotificationServer::without_capabilities(bus);

    ASSERT_TRUE(show_toast("com.quillora.desktop", "Title", "a < b", on(bus)));
    auto plain = show_toast_plain("Title", "Body", on(bus));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), kNotificationDisplayFailed);

    auto received = server.notifications();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, "a < b");  // markup not advertised, so not escaped
}

// The bus accepts the connection but nobody owns the notification name, so both variants report
// the display error and not the integration error.
TEST(DesktopNotifier, MissingServiceIsAFailureToShow) {
    PrivateBus bus;  // no notification server on this bus

    auto shown = show_toast("com.quillora.desktop", "Title", "Body", on(bus));
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), kNotificationDisplayFailed);
    auto plain = show_toast_plain("Title", "Body", on(bus));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), kNotificationDisplayFailed);
}

TEST(DesktopNotifier, ServiceThatNeverAnswersEndsAtTheCallTimeout) {
    PrivateBus bus;
    NotificationServer server(bus);
    // The server must already own its name when it is stopped; otherwise this would repeat the
    // missing service case.
    server.freeze();

    NotifierOptions options = on(bus);
    // Bounds the wait for an answer that never comes and keeps the test short. The received calls
    // are not read here, since a stopped server could not answer that either.
    options.call_timeout = std::chrono::milliseconds(200);
    auto shown = show_toast("com.quillora.desktop", "Title", "Body", options);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), kNotificationDisplayFailed);
}

// No bus is started: the socket path does not exist, so connecting already fails, which is what
// sets this error apart from the display error.
TEST(DesktopNotifier, UnreachableBusMeansTheIntegrationCouldNotStart) {
    NotifierOptions options;
    options.bus_address = "unix:path=/nonexistent/quillora-test-bus";
    auto shown = show_toast("com.quillora.desktop", "Title", "Body", options);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), kNotificationIntegrationFailed);
}

TEST(DesktopNotifier, TextThatIsNotUtf8IsRefusedWithoutReachingTheBus) {
    PrivateBus bus;
    NotificationServer server(bus);

    // The byte 0xff never occurs in valid UTF-8, which D-Bus requires of its strings. The empty
    // list below shows that no Notify call arrived.
    auto shown = show_toast("com.quillora.desktop", "bad \xff title", "Body", on(bus));
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), kNotificationDisplayFailed);
    EXPECT_TRUE(server.notifications().empty());
}

}  // namespace
}  // namespace quillora::platform
