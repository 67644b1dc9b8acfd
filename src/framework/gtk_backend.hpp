#pragma once

// The GTK3 + WebKitGTK 4.1 backend of the framework (gtk_backend.cpp): windows are
// GTK top-levels holding one web view each. Only GTK-specific code (the
// widget's window rules, tests and benchmarks that drive real views)
// includes this header; everything else goes through framework/app.hpp.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app.hpp"

namespace quillora::framework {

// The window's GTK top-level and web view; null for a window of another
// backend or one that is gone.
GtkWindow* gtk_window_of(const Window& window);
WebKitWebView* web_view_of(const Window& window);

}  // namespace quillora::framework
