/*
 * Runs a dbus-daemon of its own, starts service processes against it and talks to them over one
 * shared connection. The constructor must learn the daemon's address before anything else can
 * happen, since both the connection and the environment of each started process use it. Starting a
 * service blocks until its name appears on the bus; the returned Mock belongs to the bus and sends
 * its control calls through the bus's connection. Teardown runs the other way round: services,
 * connection, daemon.
 */
#include "support/private_bus.hpp"

#include <csignal>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace quillora::test {
namespace {

// Kills and reaps a child. The guard matters because kill() treats 0 as the caller's own process
// group and -1 as every process it may signal. Waiting here works because the children are spawned
// with G_SPAWN_DO_NOT_REAP_CHILD.
void stop_process(GPid pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
}

// Takes ownership of error, which may be null; its text is copied into the message before it is
// freed.
[[noreturn]] void fail(const std::string& what, GError* error) {
    std::string message = what;
    if (error) {
        message += ": ";
        message += error->message;
        g_error_free(error);
    }
    throw std::runtime_error(message);
}

}  // namespace

Mock::~Mock() {
    if (m_frozen) kill(m_pid, SIGCONT);
    stop_process(m_pid);
}

void Mock::add_method(const std::string& interface, const std::string& method, const std::string& in_signature,
                      const std::string& out_signature, const std::string& code) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus.connection(), m_name.c_str(), m_path.c_str(), "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", interface.c_str(), method.c_str(), in_signature.c_str(), out_signature.c_str(),
                      code.c_str()),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) fail("the mock " + m_name + " did not take method " + method, error);
    g_variant_unref(reply);
}

// Each logged call arrives as a timestamp and an array of variants, (tav). The timestamp is
// dropped and each argument unboxed, so a call with ("a", 5) becomes a two-element vector holding
// a string and an integer, at the same indexes as in the method's signature.
std::vector<std::vector<VariantPtr>> Mock::method_calls(const std::string& method) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus.connection(), m_name.c_str(), m_path.c_str(), "org.freedesktop.DBus.Mock", "GetMethodCalls",
        g_variant_new("(s)", method.c_str()), G_VARIANT_TYPE("(a(tav))"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        &error);
    if (!reply) fail("cannot read the calls of " + m_name, error);
    std::vector<std::vector<VariantPtr>> result;
    GVariant* calls = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
        GVariant* call = g_variant_get_child_value(calls, i);
        GVariant* args = g_variant_get_child_value(call, 1);
        std::vector<VariantPtr> unboxed;
        for (gsize n = 0; n < g_variant_n_children(args); ++n) {
            GVariant* boxed = g_variant_get_child_value(args, n);
            // g_variant_get_variant returns a reference of its own, which VariantPtr takes over,
            // so the box can be released right after.
            unboxed.emplace_back(g_variant_get_variant(boxed));
            g_variant_unref(boxed);
        }
        result.push_back(std::move(unboxed));
        g_variant_unref(args);
        g_variant_unref(call);
    }
    g_variant_unref(calls);
    g_variant_unref(reply);
    return result;
}

// A frozen mock cannot answer control calls either: add_method and method_calls then throw once
// their 10-second timeout has passed.
void Mock::freeze() {
    kill(m_pid, SIGSTOP);
    m_frozen = true;
}

PrivateBus::PrivateBus() {
    const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    GError* error = nullptr;
    gint out_fd = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &m_daemon, nullptr, &out_fd, nullptr, &error))
        fail("dbus-daemon did not start", error);
    // The daemon prints its address once it listens.
    char c = 0;
    while (read(out_fd, &c, 1) == 1 && c != '\n') m_address += c;
    close(out_fd);
    // A constructor that throws never gets its destructor run, so the daemon has to be stopped by
    // hand on this path and on the failed connection below.
    if (m_address.empty()) {
        stop_process(m_daemon);
        throw std::runtime_error("dbus-daemon printed no address");
    }
    // The message bus flag makes GLib register with the daemon (the Hello call) while connecting;
    // a bus does not route calls for a client that has not done so.
    m_connection = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_connection) {
        stop_process(m_daemon);
        fail("cannot connect to the private bus", error);
    }
}

PrivateBus::~PrivateBus() {
    // Cleared by hand because members are destroyed only after this body, when the daemon would
    // already be gone.
    m_mocks.clear();
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    stop_process(m_daemon);
}

// Only the template's name goes on the command line. The name argument serves to wait for the
// service and, with path, to address it later, so both must match what the template itself uses.
Mock& PrivateBus::start_template(const std::string& template_name, const std::string& name, const std::string& path,
                                 const std::optional<std::string>& parameters) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--template", template_name};
    if (parameters) {
        argv.push_back("--parameters");
        argv.push_back(*parameters);
    }
    return start_service(argv, name, path);
}

Mock& PrivateBus::start_mock(const std::string& name, const std::string& path, const std::string& interface) {
    return start_service({"/usr/bin/python3", "-m", "dbusmock", name, path, interface}, name, path);
}

Mock& PrivateBus::start_service(const std::vector<std::string>& args, const std::string& name,
                                const std::string& path) {
    // g_spawn_async wants mutable, null-terminated arrays. argv points into the strings of copy,
    // which must stay unchanged until the spawn returns.
    std::vector<std::string> copy = args;
    std::vector<gchar*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    // Only the child's environment block is changed, not this process's. The call may reallocate
    // the block, so its result replaces envp.
    envp = g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), TRUE);
    // Registered before the spawn, so that when the wait below throws, the process still has an
    // owner that stops it with the bus. The unique_ptr keeps the returned reference valid while
    // m_mocks grows.
    auto& mock = *m_mocks.emplace_back(std::make_unique<Mock>(*this, name, path));
    GError* error = nullptr;
    const gboolean started = g_spawn_async(
        nullptr, argv.data(), envp,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
        nullptr, nullptr, &mock.m_pid, &error);
    g_strfreev(envp);
    if (!started) fail(args.front() + " did not start", error);
    // Generous: python starts slowly on a busy machine.
    for (int attempt = 0; attempt < 600; ++attempt) {
        // Asked every 50 ms up to 600 times, so about 30 seconds plus the time the queries take.
        if (name_has_owner(name)) return mock;
        // WNOHANG makes this answer 0 while the child runs; its pid means it has exited and is now
        // reaped.
        if (waitpid(mock.m_pid, nullptr, WNOHANG) == mock.m_pid) {
            // The reaped pid may be reused by another process, so it is cleared to keep ~Mock from
            // signalling it.
            mock.m_pid = 0;
            throw std::runtime_error(args.front() + " exited before taking " + name);
        }
        g_usleep(50000);
    }
    throw std::runtime_error(args.front() + " did not take " + name);
}

// Compares the names given at start and does not ask the bus. The pointer stays owned by m_mocks.
Mock* PrivateBus::find(const std::string& name) {
    for (auto& mock : m_mocks)
        if (mock->name() == name) return mock.get();
    return nullptr;
}

bool PrivateBus::name_has_owner(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    // A failed query counts as not owned, so the polling in start_service simply tries again.
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// A floating params is consumed by the call. The caller owns the returned reply and must unref it.
// On success error_text is set to an empty string, clearing an earlier message.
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
    // Get wraps the value twice: a reply of (<uint32 5>,) yields the plain uint32 5. The result is
    // a new reference for the caller to release, so the reply can go first.
    g_variant_get(reply, "(v)", &boxed);
    g_variant_unref(reply);
    return boxed;
}

}  // namespace quillora::test
