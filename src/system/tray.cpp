/*
 * Builds the tray menu and icon and routes what the user picks in them. Setup runs in a fixed
 * order: make_item results are parked in TrayState, build_tray_menu moves them into TrayMenu and
 * exports them over dbusmenu, and build_tray_icon then publishes a status notifier that names the
 * same menu object. Menu choices arrive at on_tray_menu_event and icon clicks at
 * on_tray_icon_event. Later updates find TrayMenu and the icon again through the application's
 * managed state, and skip whichever does not exist yet.
 */
#include "system/tray.hpp"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "system/app_icon.hpp"
#include "system/quit.hpp"
#include "system/status_notifier.hpp"

namespace quillora::system {
namespace {

// Shared by the dbusmenu server and the notifier's menu_path. The two must agree, or the host
// would look for the menu at a path where nothing is exported.
constexpr const char* kMenuPath = "/MenuBar";

// The fixed part of a menu item. The initial label is plain text; apply_label does the escaping
// for dbusmenu.
struct ItemSpec {
    const char* id;
    bool check;
    const char* initial_label;
};
// These ids are matched as strings in on_tray_menu_event and set_tray_labels, so a renamed id has
// to change there too.
constexpr ItemSpec kShow{"show", false, "開啟 Quillora / Open"};
constexpr ItemSpec kWidget{"widget", true, "桌面小組件 / Desktop widget"};
constexpr ItemSpec kQuit{"quit", false, "結束 / Quit"};
constexpr const char* kInitialTooltip = "Quillora · 提醒持續運作 / Reminders active";

// The program's own copy of what the dbusmenu node shows. `label` holds the text before
// underscores are doubled, and `checked` has to be updated together with the node's toggle state.
struct TrayItem {
    std::string id;
    bool check = false;
    std::string label;
    bool checked = false;
    DbusmenuMenuitem* node = nullptr;
};

// Items made by the first setup steps, waiting for the menu.
struct PendingItems {
    std::unique_ptr<TrayItem> show, quit, widget;
};
// The tray's own state, managed by the application from the first setup
// step on: the items waiting for the menu, the icons, and what the widget
// item does.
struct TrayState {
    PendingItems pending;
    std::map<std::string, std::unique_ptr<StatusNotifierItem>, std::less<>> icons;
    std::mutex widget_handler_mutex;
    std::function<void(App&)> widget_handler;
};

// Finds the state or makes it on first use, so setup steps and handlers need no separate
// initialisation. If two threads race, the loser deletes its object and both end up with the
// registered one.
TrayState& tray_state(App& app) {
    if (TrayState* state = app.try_state<TrayState>()) return *state;
    auto* made = new TrayState;  // lives for the whole process, like every managed state
    if (!app.manage(made)) delete made;  // another thread registered one first
    return app.state<TrayState>();
}

// dbusmenu reads "_" as the access-key mark; a label's own underscores are doubled.
std::string menu_text(std::string_view label) {
    // "my_list" becomes "my__list", which the host draws as "my_list" with no access key.
    std::string out;
    for (char c : label) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// Sets the node first and stores the label only on success, so tray_item_label keeps answering the
// previous text after a refusal.
std::expected<void, std::string> apply_label(TrayItem& item, std::string label) {
    if (!dbusmenu_menuitem_property_set(item.node, DBUSMENU_MENUITEM_PROP_LABEL, menu_text(label).c_str()))
        return std::unexpected("The tray menu text could not be set: item " + item.id + " refused it.");
    item.label = std::move(label);
    return {};
}

// `number` is the dbusmenu id and must be unique within the menu: the root takes 0, show 1, quit 2
// and widget 3. It does not decide the position in the menu.
std::expected<std::unique_ptr<TrayItem>, std::string> make_item(const ItemSpec& spec, int number, bool checked) {
    auto item = std::make_unique<TrayItem>();
    item->id = spec.id;
    item->check = spec.check;
    item->checked = checked;
    item->node = dbusmenu_menuitem_new_with_id(number);
    if (!item->node) return std::unexpected(std::string("The tray menu item ") + spec.id + " could not be created.");
    if (auto r = apply_label(*item, spec.initial_label); !r) return std::unexpected(r.error());
    dbusmenu_menuitem_property_set_bool(item->node, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
    // Plain items get no toggle properties at all; for check items the node starts in the same
    // state as item->checked.
    if (spec.check) {
        dbusmenu_menuitem_property_set(item->node, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item->node, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                   : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    return item;
}

std::vector<IconPixmap> tray_icon() {
    std::vector<IconPixmap> out;
    // Each entry refers to the image's pixels without copying them, so the storage behind
    // image.argb has to outlive the tray icon.
    for (const IconImage& image : app_icon_images()) out.push_back({image.width, image.height, image.argb});
    return out;
}

}  // namespace

// The tray menu, registered as managed state so commands find it again.
// Touched on the UI thread only.
struct TrayMenu {
    DbusmenuServer* server = nullptr;
    DbusmenuMenuitem* root = nullptr;
    // The order here matches the order on screen. Items are held by pointer, so a TrayItem* from
    // find stays valid when the vector grows.
    std::vector<std::unique_ptr<TrayItem>> items;  // show, widget, quit

    // Matches the kind as well as the id, so a check item is not taken for a plain one with the
    // same id.
    TrayItem* find(std::string_view id, bool check) {
        for (auto& item : items)
            if (item->id == id && item->check == check) return item.get();
        return nullptr;
    }
    TrayItem* find_any(std::string_view id) {
        for (auto& item : items)
            if (item->id == id) return item.get();
        return nullptr;
    }
};

// Walks the text one code point at a time and counts only those it keeps: dropped characters do
// not use up the limit of 80. "A", U+0007, "B" gives "AB" with a count of 2. An empty text never
// enters the loop and yields the fallback.
std::string sanitize_tray_label(std::string_view text, std::string_view fallback) {
    std::string kept;
    std::size_t count = 0;
    bool only_space = true;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end && count < 80) {
        const char* next = g_utf8_find_next_char(p, end);
        // GLib answers null when no further character starts before `end`, which is the normal
        // case for the last character.
        if (!next) next = end;
        const gunichar c = g_utf8_get_char_validated(p, next - p);
        // -1 marks an invalid sequence and -2 an incomplete one. Both are skipped up to the next
        // possible character start, so one bad byte does not cost the rest of the text.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            p = next;
            continue;
        }
        p = next;
        // Tabs and line breaks fall in this range too, so a label stays on one line.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
        char buf[6];
        kept.append(buf, g_unichar_to_utf8(c, buf));
        ++count;
        if (!g_unichar_isspace(c)) only_space = false;
    }
    // Still true when nothing was kept, so both "" and a text of three spaces give the fallback.
    if (only_space) return std::string(fallback);
    return kept;
}

// Stores the items only after both were made; a failure on the second leaves `pending` as it was.
std::expected<void, std::string> create_tray_items(App& app) {
    PendingItems& p = tray_state(app).pending;
    auto show = make_item(kShow, 1, false);
    if (!show) return std::unexpected(show.error());
    auto quit = make_item(kQuit, 2, false);
    if (!quit) return std::unexpected(quit.error());
    p.show = std::move(*show);
    p.quit = std::move(*quit);
    return {};
}

// `checked` becomes the mark the menu first shows; later changes go through set_widget_tray_check.
std::expected<void, std::string> create_widget_item(App& app, bool checked) {
    auto widget = make_item(kWidget, 3, checked);
    if (!widget) return std::unexpected(widget.error());
    tray_state(app).pending.widget = std::move(*widget);
    return {};
}

std::expected<void, std::string> build_tray_menu(App& app) {
    PendingItems& p = tray_state(app).pending;
    // Moving the items out below leaves these pointers null, so a second call without new items
    // also stops here.
    if (!p.show || !p.quit || !p.widget) return std::unexpected(std::string("The tray menu items are missing."));
    auto* menu = new TrayMenu;  // lives for the whole process, like every managed state
    menu->root = dbusmenu_menuitem_new_with_id(0);
    menu->server = dbusmenu_server_new(kMenuPath);
    if (!menu->root || !menu->server) return std::unexpected(std::string("The tray menu could not be created."));
    // The push order sets the menu order, show, widget, quit, although the dbusmenu numbers run 1,
    // 3, 2.
    menu->items.push_back(std::move(p.show));
    menu->items.push_back(std::move(p.widget));
    menu->items.push_back(std::move(p.quit));
    for (auto& item : menu->items) {
        dbusmenu_menuitem_child_append(menu->root, item->node);
        // The menu lives as long as the process, and so does the app.
        struct Choice {
            App* app;
            std::string id;
        };
        // The signal carries only a pointer, so each node gets its own Choice with a copy of the
        // id. GLib calls the second lambda to free it when the connection goes away.
        g_signal_connect_data(
            item->node, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
            G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) {
                auto* choice = static_cast<Choice*>(data);
                on_tray_menu_event(*choice->app, framework::MenuEvent{choice->id});
            }),
            new Choice{&app, item->id}, +[](gpointer data, GClosure*) { delete static_cast<Choice*>(data); },
            GConnectFlags(0));
    }
    // The root is handed over with its children already attached, so the exported menu is complete
    // from the start.
    dbusmenu_server_set_root(menu->server, menu->root);
    if (!app.manage<TrayMenu>(menu)) return std::unexpected(std::string("The tray menu exists already."));
    return {};
}

// Turns the notifier's three callbacks into TrayEvents. They are reported as released clicks
// because on_tray_icon_event acts only on State::Up. The callbacks keep a reference to `app`,
// which must outlive the icon.
std::expected<void, std::string> build_tray_icon(App& app) {
    StatusNotifierOptions options;
    options.id = kTrayId;
    options.title = app.context().config.product_name.empty() ? "Quillora" : app.context().config.product_name;
    options.tooltip = kInitialTooltip;
    options.menu_path = kMenuPath;
    options.icon = tray_icon();
    options.on_activate = [&app] {
        on_tray_icon_event(app, TrayEvent{TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Up});
    };
    options.on_secondary_activate = [&app] {
        on_tray_icon_event(app, TrayEvent{TrayEvent::Kind::Click, TrayEvent::Button::Middle, TrayEvent::State::Up});
    };
    // The host shows the menu itself from the exported menu object.
    options.on_context_menu = [&app] {
        on_tray_icon_event(app, TrayEvent{TrayEvent::Kind::Click, TrayEvent::Button::Right, TrayEvent::State::Up});
    };
    auto item = StatusNotifierItem::create(std::move(options));
    if (!item) return std::unexpected("The tray icon could not be created: " + item.error());
    // Stored only on success, so after a failure tray_hosted finds no icon and answers false.
    tray_state(app).icons[kTrayId] = std::move(*item);
    return {};
}

bool tray_hosted(App& app) {
    // Uses try_state instead of tray_state so that merely asking does not create the state.
    const TrayState* state = app.try_state<TrayState>();
    if (!state) return false;
    const auto icon = state->icons.find(kTrayId);
    return icon != state->icons.end() && icon->second && icon->second->hosted();
}

void on_tray_menu_event(App& app, const framework::MenuEvent& event) {
    if (event.id == "widget") {
        std::function<void(App&)> handler;
        {
            TrayState& state = tray_state(app);
            std::lock_guard lock(state.widget_handler_mutex);
            // Copied under the lock and called after it is released: a handler that calls
            // set_widget_item_handler would otherwise deadlock on the mutex. With no handler set,
            // the choice does nothing.
            handler = state.widget_handler;
        }
        if (handler) handler(app);
    } else if (event.id == "show") {
        show_main_window(app);
    } else if (event.id == "quit") {
        request_quit(app);
    }
}

// Middle and right clicks from build_tray_icon arrive here as well and fall through.
void on_tray_icon_event(App& app, const TrayEvent& event) {
    if (event.kind == TrayEvent::Kind::Click && event.button == TrayEvent::Button::Left &&
        event.state == TrayEvent::State::Up)
        show_main_window(app);
}

// Applies the texts in sequence and returns at the first failure, so labels set before it stay
// changed. Before build_tray_menu or build_tray_icon has run, the part in question is skipped and
// the call still succeeds.
std::expected<void, std::string> set_tray_labels(App& app, std::string_view open, std::string_view quit,
                                                 std::string_view tooltip, std::optional<std::string_view> widget) {
    if (TrayMenu* menu = app.try_state<TrayMenu>()) {
        const std::pair<const char*, std::pair<std::string_view, const char*>> plain[] = {
            {"show", {open, "Open Quillora"}}, {"quit", {quit, "Quit"}}};
        for (const auto& [id, value] : plain)
            if (TrayItem* item = menu->find(id, false))
                if (auto r = apply_label(*item, sanitize_tray_label(value.first, value.second)); !r) return r;
        // No value leaves the widget label alone, whereas a blank one resets it to "Desktop
        // widget".
        if (widget)
            if (TrayItem* item = menu->find("widget", true))
                if (auto r = apply_label(*item, sanitize_tray_label(*widget, "Desktop widget")); !r) return r;
    }
    auto& map = tray_state(app).icons;
    // The map's transparent std::less<> allows this lookup without building a std::string key.
    if (auto it = map.find(std::string_view(kTrayId)); it != map.end())
        if (auto r = it->second->set_tooltip(sanitize_tray_label(tooltip, "Quillora")); !r) return r;
    return {};
}

// Takes effect from the next choice; one already under way keeps the copy it took.
void set_widget_item_handler(App& app, std::function<void(App&)> handler) {
    TrayState& state = tray_state(app);
    std::lock_guard lock(state.widget_handler_mutex);
    state.widget_handler = std::move(handler);
}

// Changes only the mark and does not call the widget handler. The menu is looked up inside the
// posted task, on the UI thread, and a call made before the menu exists has no effect.
void set_widget_tray_check(App& app, bool checked) {
    app.run_on_ui([&app, checked] {
        TrayMenu* menu = app.try_state<TrayMenu>();
        if (!menu) return;
        TrayItem* item = menu->find("widget", true);
        if (!item) return;
        item->checked = checked;
        dbusmenu_menuitem_property_set_int(item->node, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                   : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    });
}

// Answers the label as stored, without the doubled underscores sent to dbusmenu.
std::optional<std::string> tray_item_label(App& app, std::string_view id) {
    TrayMenu* menu = app.try_state<TrayMenu>();
    TrayItem* item = menu ? menu->find_any(id) : nullptr;
    return item ? std::optional(item->label) : std::nullopt;
}

// "show" and "quit" give no value, not false, because they are not check items.
std::optional<bool> tray_item_checked(App& app, std::string_view id) {
    TrayMenu* menu = app.try_state<TrayMenu>();
    TrayItem* item = menu ? menu->find_any(id) : nullptr;
    return item && item->check ? std::optional(item->checked) : std::nullopt;
}

// Gives no value until build_tray_icon has succeeded.
std::optional<std::string> tray_tooltip(App& app) {
    auto& map = tray_state(app).icons;
    auto it = map.find(std::string_view(kTrayId));
    return it == map.end() ? std::nullopt : std::optional(it->second->tooltip());
}

}  // namespace quillora::system
