#include "tray_host.hpp"

#include <csignal>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace quillora::test {
namespace {

void stop_process(GPid pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
}

}  // namespace

PrivateBus::PrivateBus() {
    const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    GError* error = nullptr;
    gint out_fd = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &m_daemon, nullptr, &out_fd, nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("dbus-daemon did not start: " + message);
    }
    char c = 0;
    while (read(out_fd, &c, 1) == 1 && c != '\n') m_address += c;
    close(out_fd);
    if (m_address.empty()) throw std::runtime_error("dbus-daemon printed no address");
    m_connection = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_connection) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot connect to the private bus: " + message);
    }
}

PrivateBus::~PrivateBus() {
    stop_process(m_host);
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    stop_process(m_daemon);
}

bool PrivateBus::name_has_owner(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

void PrivateBus::start_tray_host() {
    const char* argv[] = {"/usr/bin/python3", "-m", "dbusmock", "org.kde.StatusNotifierWatcher",
                          "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", nullptr};
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), TRUE);
    GError* error = nullptr;
    const gboolean started = g_spawn_async(nullptr, const_cast<gchar**>(argv), envp,
                                           static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD |
                                                                    G_SPAWN_STDOUT_TO_DEV_NULL),
                                           nullptr, nullptr, &m_host, &error);
    g_strfreev(envp);
    if (!started) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("dbusmock did not start: " + message);
    }
    // Python starts slowly on a busy machine.
    for (int attempt = 0; attempt < 600 && !name_has_owner("org.kde.StatusNotifierWatcher"); ++attempt) {
        if (waitpid(m_host, nullptr, WNOHANG) == m_host) {
            m_host = 0;
            throw std::runtime_error("dbusmock exited early");
        }
        g_usleep(50000);
    }
    GVariant* added = g_dbus_connection_call_sync(
        m_connection, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Mock",
        "AddMethod", g_variant_new("(sssss)", "", "RegisterStatusNotifierItem", "s", "", ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!added) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("the fake watcher did not take its method: " + message);
    }
    g_variant_unref(added);
}

std::vector<std::string> PrivateBus::registered_items() {
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Mock",
        "GetMethodCalls", g_variant_new("(s)", "RegisterStatusNotifierItem"), G_VARIANT_TYPE("(a(tav))"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    std::vector<std::string> names;
    if (!reply) return names;
    GVariant* calls = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
        GVariant* call = g_variant_get_child_value(calls, i);
        GVariant* args = g_variant_get_child_value(call, 1);
        GVariant* boxed = g_variant_get_child_value(args, 0);
        GVariant* value = g_variant_get_variant(boxed);
        names.emplace_back(g_variant_get_string(value, nullptr));
        g_variant_unref(value);
        g_variant_unref(boxed);
        g_variant_unref(args);
        g_variant_unref(call);
    }
    g_variant_unref(calls);
    g_variant_unref(reply);
    return names;
}

GVariant* PrivateBus::call(const std::string& dest, const std::string& path, const std::string& iface,
                           const std::string& method, GVariant* params, std::string* error_text) {
    struct Result {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    } result;
    g_dbus_connection_call(
        m_connection, dest.c_str(), path.c_str(), iface.c_str(), method.c_str(), params, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 20000, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<Result*>(data);
            GError* error = nullptr;
            r->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
            if (error) {
                r->error = error->message;
                g_error_free(error);
            }
            r->done = true;
        },
        &result);
    pump_until([&] { return result.done; });
    if (error_text) *error_text = result.error;
    return result.reply;
}

GVariant* PrivateBus::property(const std::string& dest, const std::string& path, const std::string& iface,
                               const std::string& name) {
    GVariant* reply = call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", iface.c_str(), name.c_str()));
    if (!reply) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    g_variant_unref(reply);
    return boxed;
}

std::vector<MenuRow> menu_rows(PrivateBus& bus, const std::string& dest, const std::string& path) {
    std::vector<MenuRow> rows;
    GVariant* reply = bus.call(dest, path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return rows;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        MenuRow row;
        GVariant* props = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &row.id, &props, nullptr);
        const gchar* text = nullptr;
        if (g_variant_lookup(props, "label", "&s", &text)) row.label = text;
        if (g_variant_lookup(props, "toggle-type", "&s", &text)) row.toggle_type = text;
        g_variant_lookup(props, "toggle-state", "i", &row.toggle_state);
        gboolean enabled = TRUE;
        if (g_variant_lookup(props, "enabled", "b", &enabled)) row.enabled = enabled;
        g_variant_unref(props);
        rows.push_back(row);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return rows;
}

}  // namespace quillora::test
