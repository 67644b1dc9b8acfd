/*
 * Runs a dbus-daemon and a python3-dbusmock server as child processes and reads back the Notify
 * calls that the server recorded. The constructor starts the daemon, learns its address through a
 * pipe and opens the connection that the other methods use for their calls. Either start method
 * must run before the server is frozen or queried; both go through spawn_server, which returns
 * once the bus name is owned. Failures are thrown as std::runtime_error.
 */
#include "notifications_bus.hpp"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace quillora::test {
namespace {

// A pid of 0 means the process was never started, and passing 0 to kill would signal the caller's
// own process group. SIGKILL cannot be caught, so the blocking wait that reaps the child comes to
// an end.
void stop_process(GPid pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
}

}  // namespace

PrivateBus::PrivateBus() {
    // With --nofork the pid from GLib stays the daemon's own, and --print-address=1 sends the
    // address to standard output, which is the pipe read below.
    const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    GError* error = nullptr;
    gint out_fd = -1;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for stop_process to wait for.
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                  nullptr, &m_daemon, nullptr, &out_fd, nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("dbus-daemon did not start: " + message);
    }
    // The daemon prints its address once it listens.
    char c = 0;
    while (read(out_fd, &c, 1) == 1 && c != '\n') m_address += c;
    // The loop also ends at end of file, so a daemon that exits without printing leaves the
    // address empty and is reported below.
    close(out_fd);
    if (m_address.empty()) throw std::runtime_error("dbus-daemon printed no address");

    // The message bus flag makes GIO perform the Hello exchange, without which the daemon would
    // not route calls to other names.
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

// The daemon goes last, because the server and the connection both depend on it.
PrivateBus::~PrivateBus() {
    if (m_frozen) kill(m_server, SIGCONT);
    stop_process(m_server);
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    stop_process(m_daemon);
}

// The list is pasted into JSON text as it is, so it must not contain quotes or backslashes: "body
// icon-static" becomes {"capabilities": "body icon-static"}.
void PrivateBus::start_notification_server(const std::optional<std::string>& capabilities) {
    std::vector<std::string> args = {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"};
    if (capabilities) {
        args.push_back("--parameters");
        args.push_back("{\"capabilities\": \"" + *capabilities + "\"}");
    }
    spawn_server(std::move(args));
}

// Notify is added at run time with a body that answers every call with id 1. Nothing defines
// GetCapabilities, so a client asking for it gets an error.
void PrivateBus::start_server_without_capabilities() {
    spawn_server({"/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.Notifications",
                  "/org/freedesktop/Notifications", "org.freedesktop.Notifications"});
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
        "AddMethod",
        g_variant_new("(sssss)", "", "Notify", "susssasa{sv}i", "u", "ret = 1"), nullptr, G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr, &error);
    if (!reply) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot add Notify to the bare server: " + message);
    }
    g_variant_unref(reply);
}

void PrivateBus::spawn_server(std::vector<std::string> args) {
    std::vector<gchar*> argv;
    // These pointers borrow from the strings in args, which must stay unchanged until the spawn
    // call returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This is a copy of the environment, so only the child sees the private address. Setting a
    // variable may reallocate the array, hence the reassignment.
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), TRUE);
    GError* error = nullptr;
    gboolean started = g_spawn_async(nullptr, argv.data(), envp,
                                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                     nullptr, nullptr, &m_server, &error);
    g_strfreev(envp);
    if (!started) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("dbusmock did not start: " + message);
    }
    // Wait until the server owns its name (generous: python starts slowly on a busy machine).
    for (int attempt = 0; attempt < 600; ++attempt) {
        // A failed call yields no reply and counts as not owned yet. 600 attempts with 50 ms
        // pauses give the server at least 30 seconds.
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (owned) return;
        // With WNOHANG the result is 0 while the child runs. Once it returns the pid the child is
        // reaped, so m_server is cleared to keep the destructor from signalling a pid that may
        // have been reused.
        if (waitpid(m_server, nullptr, WNOHANG) == m_server) {
            m_server = 0;
            throw std::runtime_error("dbusmock exited early");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("dbusmock did not take its name");
}

// A stopped process keeps its connection and therefore its bus name, so calls are still routed to
// it. Calling notifications() after this would wait out its 10 seconds and throw.
void PrivateBus::freeze_server() {
    kill(m_server, SIGSTOP);
    m_frozen = true;
}

std::vector<ReceivedNotification> PrivateBus::notifications() {
    GError* error = nullptr;
    // Each recorded call arrives as a timestamp and an array of arguments, each boxed in a
    // variant.
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
        "GetMethodCalls", g_variant_new("(s)", "Notify"), G_VARIANT_TYPE("(a(tav))"), G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr, &error);
    if (!reply) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot read the server's calls: " + message);
    }
    std::vector<ReceivedNotification> received;
    GVariant* calls = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
        GVariant* call = g_variant_get_child_value(calls, i);
        GVariant* args = g_variant_get_child_value(call, 1);
        // Returns a new reference, which the caller has to release.
        auto arg = [&](gsize n) {
            GVariant* boxed = g_variant_get_child_value(args, n);
            GVariant* value = g_variant_get_variant(boxed);
            g_variant_unref(boxed);
            return value;
        };
        auto text = [&](gsize n) {
            GVariant* value = arg(n);
            std::string s = g_variant_get_string(value, nullptr);
            g_variant_unref(value);
            return s;
        };
        // Positions follow Notify's signature susssasa{sv}i: 0 application name, 1 replaced id, 2
        // icon, 3 summary, 4 body, 5 actions, 6 hints, 7 timeout.
        ReceivedNotification n;
        n.app_name = text(0);
        n.summary = text(3);
        n.body = text(4);
        GVariant* hints = arg(6);
        const gchar* entry = nullptr;
        // The format &s borrows the text from hints, so it is copied before hints is released.
        // Without the hint desktop_entry stays empty, which the tests use to tell that no id was
        // sent.
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
        g_variant_unref(hints);
        GVariant* timeout = arg(7);
        n.expire_timeout = g_variant_get_int32(timeout);
        g_variant_unref(timeout);
        received.push_back(std::move(n));
        g_variant_unref(args);
        g_variant_unref(call);
    }
    g_variant_unref(calls);
    g_variant_unref(reply);
    return received;
}

}  // namespace quillora::test
