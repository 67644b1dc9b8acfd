#include "framework/gtk_backend.hpp"
#include "widget/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "widget/pinning.hpp"
#include "widget/settings.hpp"

namespace quillora::widget {
namespace {

Monitor monitor_of(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    return Monitor{static_cast<double>(scale),
                   Rect{std::int64_t{work.x} * scale, std::int64_t{work.y} * scale, std::int64_t{work.width} * scale,
                        std::int64_t{work.height} * scale}};
}

WebKitWebView* web_view_of(GtkWindow* window) {
    GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// Without a compositor the transparent corners of the page would show as
// black; the web view then paints an opaque background instead.
void apply_background(GtkWindow* window) {
    WebKitWebView* view = web_view_of(window);
    if (!view) return;
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window)));
    const GdkRGBA clear{0, 0, 0, 0};
    const GdkRGBA opaque{1, 1, 1, 1};
    webkit_web_view_set_background_color(view, composited ? &clear : &opaque);
}

framework::App* g_app = nullptr;  // for the compositor signal

void on_composited_changed(GdkScreen*, gpointer) {
    if (!g_app) return;
    if (auto window = g_app->window(kWidgetLabel)) apply_background(framework::gtk_window_of(*window));
}

void watch_compositor(framework::App& app, GtkWindow* window) {
    if (g_app) return;
    g_app = &app;
    g_signal_connect(gtk_widget_get_screen(GTK_WIDGET(window)), "composited-changed",
                     G_CALLBACK(on_composited_changed), nullptr);
}

}  // namespace

framework::WindowConfig widget_window_config(const Placement& placement) {
    framework::WindowConfig c;
    c.label = kWidgetLabel;
    c.url = kWidgetPage;
    c.title = kWidgetTitle;
    c.width = kWidgetWidth;
    c.height = kWidgetHeight;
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
    if (!display) return out;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(monitor));
    return out;
}

std::optional<Monitor> display_primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!primary) return std::nullopt;
    return monitor_of(primary);
}

VoidResult open_widget_window(framework::App& app, WidgetState& state) {
    if (app.window(kWidgetLabel)) return {};
    std::optional<Position> saved;
    {
        auto data = state.data.lock();
        if (!data) return std::unexpected(std::string(kWidgetUnavailable));
        saved = (*data)->position;
    }
    const Placement placement = place_widget(saved, display_monitors(), display_primary_monitor());
    auto made = app.create_window(widget_window_config(placement));
    if (!made) return std::unexpected(std::string(kOpenFailed));
    std::shared_ptr<framework::Window> window = *made;
    GtkWindow* gtk = framework::gtk_window_of(*window);
    if (!gtk) return std::unexpected(std::string(kOpenFailed));

    apply_background(gtk);
    watch_compositor(app, gtk);
    window->disable_browser_accelerator_keys();

    // The window manager may have placed it elsewhere; put it where it belongs.
    int x = 0, y = 0;
    gtk_window_get_position(gtk, &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk));
    if (std::int64_t{x} * scale != placement.x || std::int64_t{y} * scale != placement.y)
        window->set_position(static_cast<int>(placement.x), static_cast<int>(placement.y));

    if (!gtk_widget_get_window(GTK_WIDGET(gtk))) return std::unexpected(std::string(kWidgetUnavailable));
    std::weak_ptr<framework::Window> weak = window;
    framework::post_ui([weak] {
        if (auto w = weak.lock(); w && w->is_alive()) install_widget_hooks(framework::gtk_window_of(*w));
    });
    return {};
}

void destroy_widget_window(framework::App& app) {
    release_pinned_window();
    if (auto window = app.window(kWidgetLabel)) window->destroy();
}

}  // namespace quillora::widget
