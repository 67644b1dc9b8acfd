#pragma once

// Keeps the widget window on the desktop under an X11 window manager: below
// every ordinary window (the window manager's keep-below layer), without a
// taskbar or pager entry, and put back there whenever the window manager or
// another program takes it out. Everything here runs on the thread of the
// window event loop, except release_pinned_window, which only clears the
// handle.
//
// Triggers, each re-pinning only when something is out of place:
// - the widget's own _NET_WM_STATE changes (keep-below, skip-taskbar or
//   skip-pager dropped, keep-above added): re-pin now and start a burst;
// - the active window changes to another window: re-pin now and start a burst;
// - the stacking order of client windows changes: re-pin now;
// - a burst: 150 ms timer ticks that re-pin, 13 of them after the last trigger.
// At most 8 re-pins are made per second; a refused one starts a burst instead.

typedef struct _GtkWindow GtkWindow;

namespace quillora::widget {

inline constexpr int kPinTimerMs = 150;
inline constexpr int kPinBurstTicks = 12;
inline constexpr int kPinsPerSecond = 8;

// Starts keeping `window` pinned (the window must be realised).
void install_widget_hooks(GtkWindow* window);

// Forgets the pinned window, so that later triggers do nothing; used just
// before the window is destroyed.
void release_pinned_window();

}  // namespace quillora::widget
