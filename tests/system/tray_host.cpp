/*
 * Plays the desktop's side of the tray protocol for tests. A mocked watcher takes registrations,
 * its call log tells which items have registered, and an item's own menu is then read over D-Bus.
 * The watcher must be started first, and the service name it yields is the destination for the
 * menu query. Nothing is stored here between calls.
 */
#include "tray_host.hpp"

#include <stdexcept>

namespace quillora::test {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

}  // namespace

void start_tray_host(PrivateBus& bus) {
    Mock& watcher = bus.start_mock(kWatcher, "/StatusNotifierWatcher", kWatcher);
    watcher.add_method("", "RegisterStatusNotifierItem", "s", "", "");
}

std::vector<std::string> registered_items(PrivateBus& bus) {
    std::vector<std::string> names;
    Mock* watcher = bus.find(kWatcher);
    if (!watcher) return names;
    try {
        for (const auto& args : watcher->method_calls("RegisterStatusNotifierItem"))
            names.emplace_back(g_variant_get_string(args.at(0).get(), nullptr));
    } catch (const std::exception&) {
        // Drops names already gathered, so a failure halfway, such as a call without arguments,
        // never yields a partial list.
        names.clear();
    }
    return names;
}

std::vector<MenuRow> menu_rows(PrivateBus& bus, const std::string& dest, const std::string& path) {
    std::vector<MenuRow> rows;
    // Asks from the root (0), at every depth (-1), with an empty name list, which means all
    // properties. The reply is a revision followed by the layout, whose third field holds the
    // children.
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
        // Properties missing from the reply leave the row's defaults in place. gboolean is an int,
        // so it cannot be written straight into the bool field.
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
