#pragma once

// A fake notification server (org.freedesktop.Notifications from
// python3-dbusmock) on a private bus, and what it was asked to show.

#include <optional>
#include <string>
#include <vector>

#include "support/private_bus.hpp"

namespace quillora::test {

struct ReceivedNotification {
    std::string app_name;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::optional<std::string> desktop_entry;
    int expire_timeout = 0;
};

class NotificationServer {
public:
    // Starts dbusmock's notification template; `capabilities` (space
    // separated) replaces the template's default list when given. Returns
    // once the server owns its name.
    explicit NotificationServer(PrivateBus& bus, const std::optional<std::string>& capabilities = std::nullopt);
    // A server that implements Notify only (no capability query).
    static NotificationServer without_capabilities(PrivateBus& bus);

    // Stops the server process without letting it exit: calls reach it and
    // are never answered.
    void freeze() { m_mock.freeze(); }

    // The Notify calls the server has received, oldest first.
    std::vector<ReceivedNotification> notifications();

private:
    explicit NotificationServer(Mock& mock) : m_mock(mock) {}
    Mock& m_mock;
};

}  // namespace quillora::test
