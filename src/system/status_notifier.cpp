/*
 * Puts the application's icon in the tray over D-Bus. create connects to the session bus, exports
 * the item, claims a bus name and watches for a tray watcher; whenever one appears,
 * register_with_watcher announces the name to it. The tray host then reads icon and texts through
 * Glue::property and sends clicks through Glue::method, both served from m_options. These
 * callbacks hold a plain pointer to the item, so its destructor has to withdraw them, while a
 * registration still under way relies on shared flags instead.
 */
#include "system/status_notifier.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace quillora::system {
namespace {

// Registration passes a bus name without a path, so hosts look for the item at this conventional
// one.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls and property reads against this description before it runs the
// handlers. A property added here therefore needs a branch in Glue::property too.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// An empty list gives an empty array, since the type is fixed when the builder starts.
GVariant* pixmaps(const std::vector<IconPixmap>& icon) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const IconPixmap& p : icon) {
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), sizeof(std::uint8_t));
        // The @ inserts the finished byte array as it is. The builder takes over its floating
        // reference, so nothing is released here.
        g_variant_builder_add(&builder, "(ii@ay)", p.width, p.height, bytes);
    }
    return g_variant_builder_end(&builder);
}

// Without elements GLib cannot infer the type, so the element type has to be given.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// The callbacks GDBus calls for the exported object. Being nested, they may reach members of the
// item that are not public.
struct StatusNotifierItem::Glue {
    static void method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer data) {
        auto* item = static_cast<StatusNotifierItem*>(data);
        const std::string_view m(name);
        // Answer first: a handler may take its time (or end the process).
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // A call without a handler set, and Scroll in any case, ends with the empty reply already
        // sent. The arguments, such as the click's position, are not passed on.
        const StatusNotifierOptions& o = item->m_options;
        if (m == "Activate" && o.on_activate) o.on_activate();
        else if (m == "SecondaryActivate" && o.on_secondary_activate) o.on_secondary_activate();
        else if (m == "ContextMenu" && o.on_context_menu) o.on_context_menu();
    }

    // Builds a new value for each read, so a host sees the options as they are at that moment.
    // GDBus takes over the returned reference.
    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                              GError**, gpointer data) {
        auto* item = static_cast<StatusNotifierItem*>(data);
        const StatusNotifierOptions& o = item->m_options;
        const std::string_view p(name);
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string(o.id.c_str());
        if (p == "Title") return g_variant_new_string(o.title.c_str());
        if (p == "Status") return g_variant_new_string("Active");
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconPixmap") return pixmaps(o.icon);
        if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
        if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
            return g_variant_new_string("");
        // The tooltip text goes into the third field, which the protocol defines as the title.
        if (p == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), o.tooltip.c_str(), "");
        // Tells the host that a primary click should call Activate instead of opening the menu.
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        // GLib requires a valid object path here, so menu_path has to start with a slash.
        if (p == "Menu") return g_variant_new_object_path(o.menu_path.c_str());
        return nullptr;
    }
};

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(
    StatusNotifierOptions options) {
    // Owned from the start, so an early return below runs the destructor, which skips the steps
    // whose ids are not set.
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(std::move(options)));
    GError* error = nullptr;
    // The session connection is shared within the process; the destructor drops this reference and
    // does not close it.
    item->m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!item->m_connection) {
        std::string cause = error ? error->message : "no session bus";
        if (error) g_error_free(error);
        return std::unexpected("the session bus is unavailable: " + cause);
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {Glue::method, Glue::property, nullptr, {}};
    // The handlers get the item's address as their data. Returning the unique_ptr later moves the
    // ownership but not the object, so the address holds.
    item->m_object_id = g_dbus_connection_register_object(item->m_connection, kItemPath, node->interfaces[0], &vtable,
                                                          item.get(), nullptr, &error);
    g_dbus_node_info_unref(node);
    // Zero is not a valid registration id; it marks the failure.
    if (item->m_object_id == 0) {
        std::string cause = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected("the tray item could not be exported: " + cause);
    }

    // The counter keeps several items of one process apart: the first in process 4211 is named
    // org.kde.StatusNotifierItem-4211-1, the second ends in -2.
    static std::atomic<int> counter{0};
    item->m_bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    item->m_name_id = g_bus_own_name_on_connection(item->m_connection, item->m_bus_name.c_str(),
                                                   G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);

    // (Re-)register each time a watcher appears: tray hosts come and go.
    item->m_watch_id = g_bus_watch_name_on_connection(
        item->m_connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            // A watcher that is already running is reported here too, so the first registration
            // takes this same path. It happens after create has returned, from the main loop.
            static_cast<StatusNotifierItem*>(data)->register_with_watcher();
        },
        +[](GDBusConnection*, const gchar*, gpointer data) { *static_cast<StatusNotifierItem*>(data)->m_hosted = false; },
        item.get(), nullptr);
    return item;
}

// Asks without waiting for the reply, which may arrive after the item is destroyed. The callback
// therefore gets shares of the two flags and not the item itself.
void StatusNotifierItem::register_with_watcher() {
    struct Registration {
        std::shared_ptr<bool> alive;
        std::shared_ptr<std::atomic<bool>> hosted;
    };
    auto* registration = new Registration{m_alive, m_hosted};
    g_dbus_connection_call(
        m_connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Frees the registration on both the refused and the accepted path.
            std::unique_ptr<Registration> registration(static_cast<Registration*>(data));
            GError* error = nullptr;
            // The connection comes from the call's source, since m_connection may no longer exist
            // by now.
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) g_variant_unref(reply);
            if (error) {
                // The icon stays exported; a later watcher gets it.
                if (*registration->alive)
                    std::fprintf(stderr, "tray: the tray host refused the icon: %s\n", error->message);
                g_error_free(error);
                return;
            }
            *registration->hosted = true;
        },
        registration);
}

// The signal carries no text; it tells hosts to read ToolTip again, so the option has to change
// first. If the signal fails, the new text stays and a later read still gets it.
std::expected<void, std::string> StatusNotifierItem::set_tooltip(std::string text) {
    m_options.tooltip = std::move(text);
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(m_connection, nullptr, kItemPath, kItemInterface, "NewToolTip", nullptr,
                                       &error)) {
        std::string cause = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected("The tray tooltip could not be set: " + cause);
    }
    return {};
}

StatusNotifierItem::~StatusNotifierItem() {
    *m_alive = false;
    // The watch goes first, so that no arriving watcher starts another registration, and the
    // connection last, because withdrawing the object still needs it.
    if (m_watch_id) g_bus_unwatch_name(m_watch_id);
    if (m_name_id) g_bus_unown_name(m_name_id);
    if (m_object_id) g_dbus_connection_unregister_object(m_connection, m_object_id);
    if (m_connection) g_object_unref(m_connection);
}

}  // namespace quillora::system
