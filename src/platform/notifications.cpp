/*
 * Shows desktop notifications by calling the freedesktop notification service over D-Bus. Both
 * public toast functions go through show, which checks the text, opens a connection, asks the
 * service what it can render and then sends the notification. The body is escaped only if the
 * service says it reads markup, so the capability query has to come before the text is built.
 * Everything is synchronous and blocks the calling thread. Failing to connect gives the
 * integration error; every later failure, and text that is not valid UTF-8, gives the display
 * error.
 */
#include "platform/notifications.hpp"

#include <memory>

#include <gio/gio.h>

namespace quillora::platform {
namespace {

constexpr const char* kServiceName = "org.freedesktop.Notifications";
constexpr const char* kServicePath = "/org/freedesktop/Notifications";
constexpr const char* kServiceInterface = "org.freedesktop.Notifications";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A private connection, closed when the call is over: nothing is shared or
// cached between notifications.
class Connection {
public:
    // Uses the address from the options when one is set, and otherwise asks GLib for the session
    // bus.
    static std::expected<Connection, std::string> open(const NotifierOptions& options) {
        std::string address;
        if (options.bus_address) {
            address = *options.bus_address;
        } else {
            GError* raw_error = nullptr;
            gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
            // Takes ownership at once, so the error is freed on every path; a null pointer is
            // fine, as unique_ptr then skips its deleter.
            ErrorPtr error(raw_error);
            if (!session) return std::unexpected(std::string(kNotificationIntegrationFailed));
            address = session;
            g_free(session);
        }
        GError* raw_error = nullptr;
        // The message bus flag makes GLib register with the bus daemon during setup, which a
        // connection needs before it can call services by name.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &raw_error);
        ErrorPtr error(raw_error);
        if (!connection) return std::unexpected(std::string(kNotificationIntegrationFailed));
        return Connection(connection);
    }

    // Needed to return a Connection inside std::expected. The source is left with a null pointer,
    // so its destructor does not close the connection that was moved on.
    Connection(Connection&& other) noexcept : m_connection(std::move(other.m_connection)) {}
    // Closes explicitly before the member drops its reference, as the body of a destructor runs
    // before its members are destroyed.
    ~Connection() {
        if (m_connection) g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
    }

    // Calls one method of the notification service; the reply, or the error.
    std::expected<VariantPtr, ErrorPtr> call(const char* method, GVariant* parameters, const char* reply_type,
                                             std::chrono::milliseconds timeout) {
        GError* raw_error = nullptr;
        // Takes over `parameters` when it is a floating value, as g_variant_new returns, so
        // callers must not free it. A reply whose type differs from `reply_type` comes back as an
        // error, which lets callers unpack the reply without checking it again.
        GVariant* reply = g_dbus_connection_call_sync(m_connection.get(), kServiceName, kServicePath,
                                                      kServiceInterface, method, parameters,
                                                      G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                      static_cast<int>(timeout.count()), nullptr, &raw_error);
        if (!reply) return std::unexpected(ErrorPtr(raw_error));
        return VariantPtr(reply);
    }

private:
    explicit Connection(GDBusConnection* connection) : m_connection(connection) {}
    std::unique_ptr<GDBusConnection, ObjectUnref> m_connection;
};

// Decides what happens when the service does not know GetCapabilities: carry on with plain text,
// or fail. Other errors of that call, a timeout for example, fail in both modes.
enum class CapabilityQuery { TolerateUnknownMethod, Strict };

std::expected<void, std::string> show(const char* app_id, std::string_view title, std::string_view body,
                                      CapabilityQuery query, const NotifierOptions& options) {
    // The checks below pass explicit lengths for the texts, and g_utf8_validate then refuses an
    // embedded NUL too. That is why c_str() can later be used without cutting a text short.
    const std::string display_failed(kNotificationDisplayFailed);
    // GVariant strings must be valid UTF-8; anything else cannot be sent.
    if (!g_utf8_validate(title.data(), static_cast<gssize>(title.size()), nullptr) ||
        !g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr) ||
        !g_utf8_validate(options.app_name.data(), static_cast<gssize>(options.app_name.size()), nullptr) ||
        !g_utf8_validate(options.app_icon.data(), static_cast<gssize>(options.app_icon.size()), nullptr) ||
        (app_id && !g_utf8_validate(app_id, -1, nullptr))) {
        return std::unexpected(display_failed);
    }

    auto connection = Connection::open(options);
    if (!connection) return std::unexpected(connection.error());

    // Stays false when the query is tolerated as an unknown method, so the body then goes out
    // unescaped.
    bool renders_markup = false;
    // This call and Notify each get the full call_timeout, so together they can wait up to twice
    // that long.
    auto capabilities = connection->call("GetCapabilities", nullptr, "(as)", options.call_timeout);
    if (capabilities) {
        GVariantIter* names = nullptr;
        g_variant_get(capabilities->get(), "(as)", &names);
        const gchar* name = nullptr;
        // "&s" borrows each name from the reply instead of copying it, so the names must not be
        // freed or kept; only the iterator is released afterwards.
        while (g_variant_iter_loop(names, "&s", &name)) {
            if (std::string_view(name) == "body-markup") renders_markup = true;
        }
        g_variant_iter_free(names);
    } else if (query == CapabilityQuery::Strict ||
               !g_error_matches(capabilities.error().get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
        return std::unexpected(display_failed);
    }

    const std::string summary(title);
    // Only the body is escaped, because the "body-markup" capability covers the body and not the
    // summary.
    const std::string text = renders_markup ? escape_notification_markup(body) : std::string(body);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (app_id) g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id));
    // The 0 means that no earlier notification is replaced, and -1 leaves the display time to the
    // service. g_variant_new consumes both builders, so they need no clearing; `actions` stays
    // empty, which gives a notification without buttons.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", options.app_name.c_str(), 0u, options.app_icon.c_str(), summary.c_str(),
                                         text.c_str(), &actions, &hints, -1);
    auto shown = connection->call("Notify", parameters, "(u)", options.call_timeout);
    // The id in the reply is dropped, so a notification cannot be updated or closed later through
    // this code.
    if (!shown) return std::unexpected(display_failed);
    return {};
}

}  // namespace

// Works in one pass, so the ampersands it inserts are not escaped again: "R&D" becomes "R&amp;D".
// Bytes of multi-byte UTF-8 characters never equal these ASCII characters and pass through
// unchanged.
std::string escape_notification_markup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Looks for the icon in the tree the program is installed in: for /opt/q/bin/app that is
// /opt/q/share/icons/hicolor/256x256/apps. If it is there the result is a file URI, otherwise the
// bare id, which the service can look up in its icon theme.
std::string notification_icon(std::string_view app_id, const std::filesystem::path& executable) {
    const std::string name(app_id);
    if (executable.is_absolute()) {
        const auto icon = executable.parent_path().parent_path() / "share/icons/hicolor/256x256/apps" / (name + ".png");
        std::error_code ec;
        // The error_code overload does not throw; a path that cannot be examined counts as no
        // icon.
        if (std::filesystem::is_regular_file(icon, ec)) {
            gchar* uri = g_filename_to_uri(icon.c_str(), nullptr, nullptr);
            if (uri) {
                std::string out = uri;
                g_free(uri);
                return out;
            }
        }
    }
    return name;
}

std::expected<void, std::string> show_toast(std::string_view app_id, std::string_view title, std::string_view body,
                                            const NotifierOptions& options) {
    // A string_view need not end in NUL, but show takes a C string, hence the copy.
    const std::string id(app_id);
    return show(id.c_str(), title, body, CapabilityQuery::TolerateUnknownMethod, options);
}

std::expected<void, std::string> show_toast_plain(std::string_view title, std::string_view body,
                                                  const NotifierOptions& options) {
    // The null id leaves out the "desktop-entry" hint, so the service is not told which desktop
    // file the notification belongs to.
    return show(nullptr, title, body, CapabilityQuery::Strict, options);
}

}  // namespace quillora::platform
