/*
 * Copies the desktop portal's colour preference into GTK's process-wide dark-theme setting. Once
 * the session bus is connected, on_bus subscribes to changes and then asks for the present value;
 * the reply and later signals both end in apply. One Follower travels along as callback data and
 * holds the value to fall back on. Every step is asynchronous, so the setting can change some time
 * after follow_desktop_color_scheme has returned.
 */
#include "framework/gtk_color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>

namespace quillora::framework {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr guint32 kPreferDark = 1;

struct Follower {
    // GTK's own value before the portal spoke: kept for "no preference".
    gboolean initial_prefer_dark = FALSE;
};

// The portal boxes the value once (ReadOne, SettingChanged) or twice (Read).
void apply(const Follower& follower, GVariant* value) {
    // Holds its own reference so that the loop can release each layer alike and the caller still
    // owns what it passed. The loop takes no turn for a signal, whose box g_variant_get has
    // already opened, one for ReadOne and two for Read.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    // A value of another type leaves the setting as it is.
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        const bool dark = g_variant_get_uint32(inner) == kPreferDark;
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     dark ? TRUE : follower.initial_prefer_dark, nullptr);
    }
    g_variant_unref(inner);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // "&s" borrows the strings from parameters, so they are not freed; "v" hands out a reference,
    // released below.
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    // The subscription filters on the namespace alone, so other keys in it arrive here too.
    if (std::strcmp(name_space, kNamespace) == 0 && std::strcmp(key, kKey) == 0)
        apply(*static_cast<Follower*>(data), value);
    g_variant_unref(value);
}

void read_setting(GDBusConnection* connection, Follower* follower, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* connection = G_DBUS_CONNECTION(source);
    auto* follower = static_cast<Follower*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
    if (!reply) {
        // Portals before version 2 have only Read.
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) read_setting(connection, follower, "Read");
        g_error_free(error);
        return;
    }
    GVariant* value = g_variant_get_child_value(reply, 0);
    apply(*follower, value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void read_setting(GDBusConnection* connection, Follower* follower, const char* method) {
    // GDBus fails the call if the reply is not "(v)", so on_read can take child 0 unchecked.
    g_dbus_connection_call(connection, kPortal, kPortalPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, follower);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
    GDBusConnection* connection = g_bus_get_finish(result, nullptr);
    if (!connection) return;  // no session bus: GTK's own settings stay
    // Lives, like the connection, for the whole process.
    auto* follower = new Follower;
    // Must come before any apply, or the fallback would be the portal's value instead of GTK's
    // own.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &follower->initial_prefer_dark,
                 nullptr);
    // Subscribing before reading means that a change made in between is still delivered.
    g_dbus_connection_signal_subscribe(connection, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, follower, nullptr);
    read_setting(connection, follower, "ReadOne");
}

}  // namespace

void follow_desktop_color_scheme() { g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr); }

}  // namespace quillora::framework
