/*
 * Compares what the X server reports about one window with the wanted state and stacking, and
 * sends requests to the window manager when they differ. start() installs a filter over GDK's
 * event stream and begins a timer burst; filter and timer both end in pin(), which checks, applies
 * the rate limit and sends. Both hold a raw pointer to the DesktopPin, so the destructor has to
 * take both away. The helpers read properties straight from the server, because GDK's own idea of
 * the state can differ from it.
 */
#include "framework/gtk_pinning.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace quillora::framework {
namespace {

GdkDisplay* x11_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

Atom atom(GdkDisplay* display, const char* name) { return gdk_x11_get_xatom_by_name_for_display(display, name); }

// A 32-bit list property (atoms or windows); empty when absent or unreadable.
std::vector<unsigned long> read_list(GdkDisplay* display, ::Window window, Atom property, Atom type) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The window may belong to another client and vanish before the request arrives. Without the
    // trap the resulting X error would end the process through GDK's default handler.
    gdk_x11_display_error_trap_push(display);
    // The length counts 32-bit units, so one call fetches at most 4096 items.
    const int rc = XGetWindowProperty(x, window, property, 0, 4096, False, type, &actual, &format, &count, &after,
                                      &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    std::vector<unsigned long> out;
    // Success alone is not enough: a missing property also gives Success, with type None and
    // format 0, and a property of another type gives Success without its items.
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
bool is_ordinary_visible(GdkDisplay* display, ::Window window) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(display);
    const Status ok = XGetWindowAttributes(x, window, &attributes);
    gdk_x11_display_error_trap_pop_ignored(display);
    // A window that is already gone fails the query and counts as not visible. IsViewable also
    // requires the window's ancestors to be mapped.
    if (!ok || attributes.map_state != IsViewable) return false;
    const auto state = read_list(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM);
    if (contains(state, atom(display, "_NET_WM_STATE_HIDDEN")) || contains(state, atom(display, "_NET_WM_STATE_BELOW")))
        return false;
    const auto type = read_list(display, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM);
    return !contains(type, atom(display, "_NET_WM_WINDOW_TYPE_DESKTOP"));
}

bool state_in_place(GdkDisplay* display, ::Window window) {
    // An unreadable or absent property gives an empty list, which lacks the BELOW entry and so
    // counts as out of place.
    const auto state = read_list(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM);
    return contains(state, atom(display, "_NET_WM_STATE_BELOW")) &&
           contains(state, atom(display, "_NET_WM_STATE_SKIP_TASKBAR")) &&
           contains(state, atom(display, "_NET_WM_STATE_SKIP_PAGER")) &&
           !contains(state, atom(display, "_NET_WM_STATE_ABOVE"));
}

// Walks the window manager's stacking list (bottom to top) up to the widget:
// nothing below it may be an ordinary visible window. Without a window
// manager there is no list and nothing to check.
bool stacking_in_place(GdkDisplay* display, ::Window window) {
    const ::Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    const auto stack = read_list(display, root, atom(display, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    const auto self = std::find(stack.begin(), stack.end(), window);
    // A window that the manager has not listed also ends here, so pin() does not lower it.
    if (self == stack.end()) return true;
    // The range stops before the widget. For {desktop, editor, widget} the editor makes this
    // false; for {desktop, widget, editor} just the desktop is looked at and the result is true.
    return std::none_of(stack.begin(), self, [display](unsigned long w) { return is_ordinary_visible(display, w); });
}

}  // namespace

std::unique_ptr<DesktopPin> DesktopPin::start(GtkWindow* window) {
    GdkDisplay* display = x11_display();
    if (!window || !display) return nullptr;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return nullptr;
    // This call replaces the whole mask, so the present events are read and kept. The added bit
    // brings the window's own _NET_WM_STATE changes to on_x_event.
    gdk_window_set_events(gdk, static_cast<GdkEventMask>(gdk_window_get_events(gdk) | GDK_PROPERTY_CHANGE_MASK));
    std::unique_ptr<DesktopPin> pin(new DesktopPin(window, GDK_WINDOW_XID(gdk)));
    // Root property changes tell about the active window and the stacking
    // order; the mask is this client's own, so other bits stay as they are.
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const ::Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, root, &attributes)) XSelectInput(x, root, attributes.your_event_mask | PropertyChangeMask);
    // A null window makes the filter see events of all windows, so on_x_event compares window ids
    // itself. The pointer stays valid when the unique_ptr is returned, as the object does not
    // move.
    gdk_window_add_filter(nullptr, on_x_event, pin.get());
    pin->pin();
    pin->start_burst();
    return pin;
}

DesktopPin::~DesktopPin() {
    // Function and data must be the same pair as in start(), or GDK does not find the filter to
    // remove.
    gdk_window_remove_filter(nullptr, on_x_event, this);
    if (m_timer) g_source_remove(m_timer);
}

void DesktopPin::pin() {
    GdkDisplay* display = x11_display();
    if (!display) return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (!gdk) return;
    const ::Window xid = GDK_WINDOW_XID(gdk);
    const bool state_ok = state_in_place(display, xid);
    const bool stack_ok = stacking_in_place(display, xid);
    if (state_ok && stack_ok) return;

    const auto now = std::chrono::steady_clock::now();
    // The limit uses a fixed one-second span that opens with a re-pin: eight go through, and the
    // ninth is refused until the span is a second old. Checks that find everything in place return
    // above and do not count.
    if (!m_rate_start || now - *m_rate_start >= std::chrono::seconds(1)) {
        m_rate_start = now;
        m_rate_count = 1;
    } else if (m_rate_count >= kPinsPerSecond) {
        // A full burst lasts about 1.95 s, longer than the one-second span, so a later tick can
        // make the refused re-pin.
        start_burst();
        return;
    } else {
        ++m_rate_count;
    }

    if (!state_ok) {
        // Each of these sends its request to the window manager even when the
        // toolkit believes the state is already set.
        gtk_window_set_keep_below(m_window, TRUE);
        gdk_window_set_skip_taskbar_hint(gdk, TRUE);
        gdk_window_set_skip_pager_hint(gdk, TRUE);
    }
    if (!stack_ok) gdk_window_lower(gdk);
    // Requests wait in Xlib's output buffer; the flush sends them now.
    gdk_display_flush(display);
}

gboolean DesktopPin::on_tick(gpointer data) {
    auto* self = static_cast<DesktopPin*>(data);
    // pin() comes before the counter test, so a refused re-pin that refills the burst keeps this
    // timer going. From 12, twelve ticks continue and the thirteenth, finding 0, ends it.
    self->pin();
    if (self->m_burst > 0) {
        --self->m_burst;
        return G_SOURCE_CONTINUE;
    }
    // GLib drops the source on return. The zero lets start_burst() make a new timer and keeps the
    // destructor from removing an id that is gone.
    self->m_timer = 0;
    return G_SOURCE_REMOVE;
}

void DesktopPin::start_burst() {
    m_burst = kPinBurstTicks;
    // A running timer is kept and just gets a full counter, so there is one timer at most.
    if (!m_timer) m_timer = g_timeout_add(kPinTimerMs, on_tick, this);
}

GdkFilterReturn DesktopPin::on_x_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<DesktopPin*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
    GdkDisplay* display = x11_display();
    if (!display) return GDK_FILTER_CONTINUE;
    const ::Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    const Atom property = event->xproperty.atom;
    if (event->xproperty.window == self->m_xid && property == atom(display, "_NET_WM_STATE")) {
        // The requests made by pin() change this property too; once the state is right, their
        // events stop here.
        if (!state_in_place(display, self->m_xid)) {
            self->pin();
            self->start_burst();
        }
    } else if (event->xproperty.window == root && property == atom(display, "_NET_ACTIVE_WINDOW")) {
        const auto active = read_list(display, root, property, XA_WINDOW);
        // An entry of 0, no active window, also differs from m_xid and re-pins.
        if (!active.empty() && active.front() != self->m_xid) {
            self->pin();
            self->start_burst();
        }
    } else if (event->xproperty.window == root && property == atom(display, "_NET_CLIENT_LIST_STACKING")) {
        // Lowering the window causes this event again; once the order is right, pin() returns
        // early and the chain ends.
        self->pin();
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace quillora::framework
