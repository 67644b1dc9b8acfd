/*
 * Builds a notification service on a private bus and turns the Notify calls it logged into plain
 * records. Either way of building it keeps only a reference to a Mock the bus owns, so the
 * PrivateBus must outlive this object. Each read fetches the whole log from the mock process
 * again.
 */
#include "support/notification_server.hpp"

namespace quillora::test {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

NotificationServer::NotificationServer(PrivateBus& bus, const std::optional<std::string>& capabilities)
    : m_mock(bus.start_template(
          "notification_daemon", kName, kPath,
          capabilities ? std::optional<std::string>("{\"capabilities\": \"" + *capabilities + "\"}") : std::nullopt)) {}

NotificationServer NotificationServer::without_capabilities(PrivateBus& bus) {
    Mock& mock = bus.start_mock(kName, kPath, kName);
    mock.add_method("", "Notify", "susssasa{sv}i", "u", "ret = 1");
    return NotificationServer(mock);
}

std::vector<ReceivedNotification> NotificationServer::notifications() {
    std::vector<ReceivedNotification> received;
    for (const auto& args : m_mock.method_calls("Notify")) {
        ReceivedNotification n;
        // Indexes follow the signature susssasa{sv}i; 1 (the u) and 5 (the as) are skipped.
        n.app_name = g_variant_get_string(args.at(0).get(), nullptr);
        n.app_icon = g_variant_get_string(args.at(2).get(), nullptr);
        n.summary = g_variant_get_string(args.at(3).get(), nullptr);
        n.body = g_variant_get_string(args.at(4).get(), nullptr);
        const gchar* entry = nullptr;
        // Without the hint, or with one that is not a string, desktop_entry stays unset. "&s"
        // borrows from args, so the text is copied.
        if (g_variant_lookup(args.at(6).get(), "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
        n.expire_timeout = g_variant_get_int32(args.at(7).get());
        received.push_back(std::move(n));
    }
    return received;
}

}  // namespace quillora::test
