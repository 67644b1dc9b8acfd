#pragma once

// A private session bus (its own dbus-daemon) and a fake tray host: a
// StatusNotifierWatcher from python3-dbusmock that records the items that
// register with it. Calls go out on a connection of their own and are
// awaited while the default main context runs, so an item served by the
// same process answers them.

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace quillora::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }

    // Starts the fake watcher and waits until it owns its name.
    void start_tray_host();
    // The service names that registered with the watcher, oldest first.
    std::vector<std::string> registered_items();

    // A method call answered while the default main context runs. Null and
    // `error` set on failure.
    GVariant* call(const std::string& dest, const std::string& path, const std::string& iface,
                   const std::string& method, GVariant* params, std::string* error = nullptr);
    // One property through org.freedesktop.DBus.Properties.Get (unboxed).
    GVariant* property(const std::string& dest, const std::string& path, const std::string& iface,
                       const std::string& name);
    bool name_has_owner(const std::string& name);

    // Runs the default main context until `done` answers true or about 20 s pass.
    template <typename F>
    static bool pump_until(F done) {
        for (int i = 0; i < 2000; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (done()) return true;
            g_usleep(10000);
        }
        return false;
    }

private:
    GPid m_daemon = 0;
    GPid m_host = 0;
    std::string m_address;
    GDBusConnection* m_connection = nullptr;
};

// The dbusmenu layout as (id, label, toggle-type, toggle-state) rows of the
// root's children, in order.
struct MenuRow {
    int id = 0;
    std::string label;
    std::string toggle_type;
    int toggle_state = -1;
    bool enabled = true;
};
std::vector<MenuRow> menu_rows(PrivateBus& bus, const std::string& dest, const std::string& path);

}  // namespace quillora::test
