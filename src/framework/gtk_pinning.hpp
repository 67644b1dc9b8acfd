#pragma once

// Keeps one GTK window on the desktop under an X11 window manager: below
// every ordinary window (the window manager's keep-below layer), without a
// taskbar or pager entry, and put back there whenever the window manager or
// another program takes it out. The GTK backend's pin_to_desktop; all of it
// runs on the thread of the window event loop.
//
// Triggers, each re-pinning only when something is out of place:
// - the window's own _NET_WM_STATE changes (keep-below, skip-taskbar or
//   skip-pager dropped, keep-above added): re-pin now and start a burst;
// - the active window changes to another window: re-pin now and start a burst;
// - the stacking order of client windows changes: re-pin now;
// - a burst: 150 ms timer ticks that re-pin, 13 of them after the last trigger.
// At most 8 re-pins are made per second; a refused one starts a burst instead.

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <optional>

namespace quillora::framework {

inline constexpr int kPinTimerMs = 150;
inline constexpr int kPinBurstTicks = 12;
inline constexpr int kPinsPerSecond = 8;

class DesktopPin {
public:
    // Starts keeping `window` pinned; null when it is not a realised window
    // on an X11 display.
    static std::unique_ptr<DesktopPin> start(GtkWindow* window);
    // Stops every trigger.
    ~DesktopPin();
    DesktopPin(const DesktopPin&) = delete;
    DesktopPin& operator=(const DesktopPin&) = delete;

private:
    DesktopPin(GtkWindow* window, unsigned long xid) : m_window(window), m_xid(xid) {}
    void pin();
    void start_burst();
    static gboolean on_tick(gpointer self);
    static GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer self);

    GtkWindow* m_window;
    unsigned long m_xid;
    guint m_timer = 0;
    int m_burst = 0;
    std::optional<std::chrono::steady_clock::time_point> m_rate_start;
    int m_rate_count = 0;
};

}  // namespace quillora::framework
