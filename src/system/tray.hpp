#pragma once

// The tray icon "quillora-tray" and its menu (show, widget, quit).
//
// The icon is a StatusNotifierItem and its menu a com.canonical.dbusmenu
// object on the session bus. Without a tray host on the bus the program runs
// as usual: the item registers itself as soon as a host appears.
//
// The widget code plugs in through two calls:
//   system::set_widget_item_handler(app, toggle_widget_from_tray);  // what the item does
//   system::set_widget_tray_check(app, enabled);               // its check mark

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace quillora::system {

using framework::App;

inline constexpr const char* kTrayId = "quillora-tray";

// Whether a tray host shows the tray icon now: without one a hidden window `main` could only come
// back by starting the program again.
bool tray_hosted(App& app);

// The label to show for `text`: control characters (U+0000 to U+001F, U+007F
// to U+009F) removed, at most 80 characters kept; `fallback` when nothing but
// white space is left. Invalid UTF-8 sequences count as removed.
std::string sanitize_tray_label(std::string_view text, std::string_view fallback);

// Setup steps, in this order, on the UI thread: items "show" and "quit"; the
// check item "widget"; the menu (registered as managed state); the icon.
std::expected<void, std::string> create_tray_items(App& app);
std::expected<void, std::string> create_widget_item(App& app, bool checked);
std::expected<void, std::string> build_tray_menu(App& app);
std::expected<void, std::string> build_tray_icon(App& app);

// A choice in the tray menu, by item id.
void on_tray_menu_event(App& app, const framework::MenuEvent& event);

struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Up;
};
// A released left click shows window `main`; everything else is ignored.
void on_tray_icon_event(App& app, const TrayEvent& event);

// Relabels the show and quit items, the widget item when `widget` is given,
// and the tooltip; each text goes through sanitize_tray_label.
std::expected<void, std::string> set_tray_labels(App& app, std::string_view open, std::string_view quit,
                                                 std::string_view tooltip, std::optional<std::string_view> widget);

// What the "widget" item does when chosen (the widget code sets it).
void set_widget_item_handler(App& app, std::function<void(App&)> handler);
// Sets the widget item's check mark; from any thread.
void set_widget_tray_check(App& app, bool checked);

// For tests: the current label, check state and tooltip.
std::optional<std::string> tray_item_label(App& app, std::string_view id);
std::optional<bool> tray_item_checked(App& app, std::string_view id);
std::optional<std::string> tray_tooltip(App& app);

}  // namespace quillora::system
