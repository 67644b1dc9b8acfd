/*
 * Creates the widget window through the framework and GTK, from monitor geometry and the saved
 * position to a pinned window. GDK and the window configuration count in logical pixels, while
 * place_widget and the window's reported position use physical ones; monitor_of multiplies by the
 * scale and widget_window_config divides by it again.
 */
#include "widget/window.hpp"

#include <gtk/gtk.h>

#include <cmath>

#include "widget/settings.hpp"

namespace quillora::widget {
namespace {

Monitor monitor_of(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    // Widened to 64 bits before multiplying, so the products cannot overflow int. A work area 1920
    // wide at scale 2 becomes 3840.
    return Monitor{static_cast<double>(scale),
                   Rect{std::int64_t{work.x} * scale, std::int64_t{work.y} * scale, std::int64_t{work.width} * scale,
                        std::int64_t{work.height} * scale}};
}

}  // namespace

framework::WindowConfig widget_window_config(const Placement& placement) {
    framework::WindowConfig c;
    c.label = kWidgetLabel;
    c.url = kWidgetPage;
    c.title = kWidgetTitle;
    c.width = kWidgetWidth;
    c.height = kWidgetHeight;
    // On that 3840-wide area at scale 2, place_widget gives x = 3840 - 648 = 3192 and y = 48,
    // which become 1596 and 24 here.
    c.x = static_cast<int>(std::lround(static_cast<double>(placement.x) / placement.scale));
    c.y = static_cast<int>(std::lround(static_cast<double>(placement.y) / placement.scale));
    c.decorations = false;
    c.transparent = true;
    c.shadow = false;
    c.resizable = false;
    c.minimizable = false;
    c.maximizable = false;
    c.closable = true;
    c.maximized = false;
    c.visible = true;
    c.focus = false;
    c.accept_focus_on_map = false;
    c.always_on_top = false;
    c.always_on_bottom = true;
    c.skip_taskbar = true;
    c.drag_drop_enabled = false;
    return c;
}

std::vector<Monitor> display_monitors() {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    // With no display the list is empty and there is no primary either, so place_widget falls back
    // to its fixed corner position.
    if (!display) return out;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(monitor));
    return out;
}

std::optional<Monitor> display_primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // Without a primary monitor, place_widget takes the first one in the list.
    if (!primary) return std::nullopt;
    return monitor_of(primary);
}

VoidResult open_widget_window(framework::App& app, WidgetState& state) {
    if (app.window(kWidgetLabel)) return {};
    std::optional<Position> saved;
    {
        auto data = state.data.lock();
        if (!data) return std::unexpected(std::string(kWidgetUnavailable));
        // Copied so that the data lock is free again before the window is created; remember_move
        // needs the same lock when the window reports a move.
        saved = (*data)->position;
    }
    const Placement placement = place_widget(saved, display_monitors(), display_primary_monitor());
    auto made = app.create_window(widget_window_config(placement));
    if (!made) return std::unexpected(std::string(kOpenFailed));
    std::shared_ptr<framework::Window> window = *made;
    if (!window->is_alive()) return std::unexpected(std::string(kOpenFailed));
    window->disable_browser_accelerator_keys();

    // The window manager may have placed it elsewhere; put it where it belongs.
    const auto [x, y] = window->outer_position();
    if (x != placement.x || y != placement.y)
        window->set_position(static_cast<int>(placement.x), static_cast<int>(placement.y));

    // The queued task holds only a weak reference, so it does not keep the window alive and does
    // nothing if the window has gone by the time it runs.
    std::weak_ptr<framework::Window> weak = window;
    framework::post_ui([weak] {
        if (auto w = weak.lock(); w && w->is_alive()) w->pin_to_desktop();
    });
    return {};
}

void destroy_widget_window(framework::App& app) {
    // Destroying the window ends its pinning first.
    if (auto window = app.window(kWidgetLabel)) window->destroy();
}

}  // namespace quillora::widget
