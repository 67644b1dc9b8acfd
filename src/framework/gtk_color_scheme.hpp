#pragma once

namespace quillora::framework {

// Makes the web views' "prefers-color-scheme" follow the desktop's light or
// dark preference, as the freedesktop settings portal publishes it
// (org.freedesktop.appearance color-scheme), at start and whenever it
// changes. GTK 3 reads only its own theme settings, which desktops that
// offer a dark style no longer change. Without a portal nothing changes.
// Call once, on the main thread, after GTK is initialised.
void follow_desktop_color_scheme();

}  // namespace quillora::framework
