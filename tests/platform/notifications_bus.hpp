#pragma once

// A private session bus (its own dbus-daemon) with an optional fake
// notification server from python3-dbusmock, for tests of the notifier.

#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace quillora::test {

struct ReceivedNotification {
    std::string app_name;
    std::string summary;
    std::string body;
    std::optional<std::string> desktop_entry;
    int expire_timeout = 0;
};

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }

    // Starts dbusmock's notification template; `capabilities` (space separated)
    // replaces the template's default list when given. Returns once the
    // server owns its name.
    void start_notification_server(const std::optional<std::string>& capabilities = std::nullopt);
    // Starts a server that implements Notify only (no capability query).
    void start_server_without_capabilities();
    // Stops the server process without letting it exit: calls reach it and
    // are never answered.
    void freeze_server();

    // The Notify calls the server has received, oldest first.
    std::vector<ReceivedNotification> notifications();

private:
    void spawn_server(std::vector<std::string> args);

    GPid m_daemon = 0;
    GPid m_server = 0;
    bool m_frozen = false;
    std::string m_address;
    GDBusConnection* m_connection = nullptr;
};

}  // namespace quillora::test
