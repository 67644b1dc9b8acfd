/*
 * Keeps one window below ordinary windows and out of the taskbar and pager on X11.
 * install_widget_hooks records the window, installs an event filter and makes the first
 * correction. From then on, property changes reach on_x_event, which calls pin and usually starts
 * a burst of timer ticks that check again. pin compares the real state with the wanted one and
 * sends requests only for what differs, within a limit per second. Clearing g_window makes the
 * filter and the timer inert.
 */
#include "widget/pinning.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

namespace quillora::widget {
namespace {

// The pinned window; written only on the event-loop thread except for the
// clearing before destruction, hence atomic.
std::atomic<GtkWindow*> g_window{nullptr};
// The X id of the window in g_window, kept so that the filter can compare events without going
// through GTK. Both are set and cleared together.
std::atomic<unsigned long> g_xid{0};

// Event-loop thread only.
guint g_timer = 0;
// Ticks left before the timer stops; start_burst refills it.
int g_burst = 0;
bool g_filter_installed = false;
// Counts the corrections sent in the current one-second span, which begins with a correction and
// not on a clock boundary.
struct RateWindow {
    std::optional<std::chrono::steady_clock::time_point> start;
    int count = 0;
} g_rate;

// Null on other backends such as Wayland, where the callers then return without doing anything.
GdkDisplay* x11_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

Atom atom(GdkDisplay* display, const char* name) { return gdk_x11_get_xatom_by_name_for_display(display, name); }

// A 32-bit list property (atoms or windows); empty when absent or unreadable.
std::vector<unsigned long> read_list(GdkDisplay* display, Window window, Atom property, Atom type) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The window may vanish at any moment, and an untrapped X error would end the program.
    gdk_x11_display_error_trap_push(display);
    const int rc = XGetWindowProperty(x, window, property, 0, 4096, False, type, &actual, &format, &count, &after,
                                      &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    std::vector<unsigned long> out;
    // A property of another type or format is treated as absent, so callers see an empty list.
    if (rc == Success && data && format == 32 && actual == type) {
        // Xlib hands 32-bit items back as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
}

bool contains(const std::vector<unsigned long>& list, unsigned long value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A window that the widget must not sit above: mapped, not minimised, neither
// the desktop itself nor another keep-below window.
bool is_ordinary_visible(GdkDisplay* display, Window window) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(display);
    const Status ok = XGetWindowAttributes(x, window, &attributes);
    gdk_x11_display_error_trap_pop_ignored(display);
    // A window that disappeared since the list was read fails the query and counts as not visible.
    if (!ok || attributes.map_state != IsViewable) return false;
    const auto state = read_list(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM);
    if (contains(state, atom(display, "_NET_WM_STATE_HIDDEN")) || contains(state, atom(display, "_NET_WM_STATE_BELOW")))
        return false;
    const auto type = read_list(display, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM);
    return !contains(type, atom(display, "_NET_WM_WINDOW_TYPE_DESKTOP"));
}

// An unreadable state gives an empty list and so counts as out of place, which makes pin send the
// requests again.
bool state_in_place(GdkDisplay* display, Window window) {
    const auto state = read_list(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM);
    return contains(state, atom(display, "_NET_WM_STATE_BELOW")) &&
           contains(state, atom(display, "_NET_WM_STATE_SKIP_TASKBAR")) &&
           contains(state, atom(display, "_NET_WM_STATE_SKIP_PAGER")) &&
           !contains(state, atom(display, "_NET_WM_STATE_ABOVE"));
}

// Walks the window manager's stacking list (bottom to top) up to the widget:
// nothing below it may be an ordinary visible window. Without a window
// manager there is no list and nothing to check.
bool stacking_in_place(GdkDisplay* display, Window window) {
    const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    const auto stack = read_list(display, root, atom(display, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    const auto self = std::find(stack.begin(), stack.end(), window);
    // With the stack [desktop, editor, widget] the editor lies below the widget and the answer is
    // false; with [desktop, widget, editor] it is true. A widget not in the list yet also counts
    // as in place.
    if (self == stack.end()) return true;
    return std::none_of(stack.begin(), self, [display](unsigned long w) { return is_ordinary_visible(display, w); });
}

// Declared early because pin, start_burst and on_tick call one another in a circle.
void start_burst();

void pin() {
    GtkWindow* window = g_window.load();
    GdkDisplay* display = x11_display();
    if (!window || !display) return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return;
    const Window xid = GDK_WINDOW_XID(gdk);
    const bool state_ok = state_in_place(display, xid);
    const bool stack_ok = stacking_in_place(display, xid);
    // Leaves before the rate count, so checks that find nothing wrong do not use up the allowance.
    if (state_ok && stack_ok) return;

    const auto now = std::chrono::steady_clock::now();
    // A correction itself causes property changes that lead back here, so the count limits a
    // contest with a window manager that keeps undoing it. With a span begun at 0 s, a call at 0.4
    // s raises the count and one at 1.0 s starts again at 1.
    if (!g_rate.start || now - *g_rate.start >= std::chrono::seconds(1)) {
        g_rate.start = now;
        g_rate.count = 1;
    } else if (g_rate.count >= kPinsPerSecond) {
        // Over the limit the correction is put off, not dropped: the timer calls pin again on
        // later ticks.
        start_burst();
        return;
    } else {
        ++g_rate.count;
    }

    if (!state_ok) {
        // Each of these sends its request to the window manager even when the
        // toolkit believes the state is already set.
        gtk_window_set_keep_below(window, TRUE);
        gdk_window_set_skip_taskbar_hint(gdk, TRUE);
        gdk_window_set_skip_pager_hint(gdk, TRUE);
    }
    if (!stack_ok) gdk_window_lower(gdk);
    // Sends the requests now instead of leaving them in the client's output buffer.
    gdk_display_flush(display);
}

// Pins before counting down, so a burst of 3 gives four ticks: three that continue and a last one
// that ends the timer. g_timer must be 0 whenever the source is removed, or start_burst would
// believe a timer is still running.
gboolean on_tick(gpointer) {
    if (!g_window.load()) {
        g_timer = 0;
        return G_SOURCE_REMOVE;
    }
    pin();
    if (g_burst > 0) {
        --g_burst;
        return G_SOURCE_CONTINUE;
    }
    g_timer = 0;
    return G_SOURCE_REMOVE;
}

void start_burst() {
    g_burst = kPinBurstTicks;
    // A running timer is reused, so overlapping bursts extend the countdown and do not add a
    // second timer.
    if (!g_timer) g_timer = g_timeout_add(kPinTimerMs, on_tick, nullptr);
}

// Sees the application's X events and passes each one on unchanged, so GTK's own handling is not
// affected.
GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
    const unsigned long widget = g_xid.load();
    GdkDisplay* display = x11_display();
    if (!widget || !g_window.load() || !display) return GDK_FILTER_CONTINUE;
    const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    const Atom property = event->xproperty.atom;
    if (event->xproperty.window == widget && property == atom(display, "_NET_WM_STATE")) {
        // State changes that leave everything in place, such as those from pin's own requests,
        // start no new burst.
        if (!state_in_place(display, widget)) {
            pin();
            start_burst();
        }
    } else if (event->xproperty.window == root && property == atom(display, "_NET_ACTIVE_WINDOW")) {
        const auto active = read_list(display, root, property, XA_WINDOW);
        // Nothing is done when the widget itself becomes active or no active window can be read.
        if (!active.empty() && active.front() != widget) {
            pin();
            start_burst();
        }
    } else if (event->xproperty.window == root && property == atom(display, "_NET_CLIENT_LIST_STACKING")) {
        // Lowering the widget changes this list as well; pin then finds it in place and returns,
        // so no burst is started here.
        pin();
    }
    return GDK_FILTER_CONTINUE;
}

void on_destroy(GtkWidget* widget, gpointer) {
    GtkWindow* expected = GTK_WINDOW(widget);
    // Clears the globals only if the destroyed window is still the pinned one, so a late destroy
    // cannot unpin a newer window.
    if (g_window.compare_exchange_strong(expected, nullptr)) g_xid.store(0);
    if (!g_window.load() && g_timer) {
        g_source_remove(g_timer);
        g_timer = 0;
    }
}

}  // namespace

// The window must be realised already: without a GdkWindow nothing is installed.
void install_widget_hooks(GtkWindow* window) {
    GdkDisplay* display = x11_display();
    if (!window || !display) return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return;
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    // Adds to the events already selected; without property changes on the widget, the filter
    // would not learn that its state was altered.
    gdk_window_set_events(gdk, static_cast<GdkEventMask>(gdk_window_get_events(gdk) | GDK_PROPERTY_CHANGE_MASK));

    // Stored before the filter and pin run, since both give up while g_window is null.
    g_window.store(window);
    g_xid.store(GDK_WINDOW_XID(gdk));

    if (!g_filter_installed) {
        // Root property changes tell about the active window and the stacking
        // order; the mask is this client's own, so other bits stay as they are.
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, root, &attributes))
            XSelectInput(x, root, attributes.your_event_mask | PropertyChangeMask);
        // A null window means the filter covers all windows, including the root. It is added once
        // for the process, because a second one would handle every event twice.
        gdk_window_add_filter(nullptr, on_x_event, nullptr);
        g_filter_installed = true;
    }
    pin();
    start_burst();
}

// Touches only the atomics, because g_timer and g_burst belong to the event-loop thread. A timer
// still running sees the null window on its next tick and removes itself.
void release_pinned_window() {
    g_window.store(nullptr);
    g_xid.store(0);
}

}  // namespace quillora::widget
