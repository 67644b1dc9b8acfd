#pragma once

// The widget window itself: a small frameless web-view window with the page
// widget.html, placed on its saved position or at the top right of the
// primary monitor's work area, kept below ordinary windows (the window's
// pin_to_desktop).
// These run on the thread of the window event loop.

#include <optional>
#include <vector>

#include "framework/app.hpp"
#include "widget/placement.hpp"
#include "widget/widget.hpp"

namespace quillora::widget {

inline constexpr const char* kWidgetPage = "widget.html";
inline constexpr const char* kWidgetTitle = "Quillora";
inline constexpr const char* kOpenFailed = "The desktop widget could not be opened.";

// The widget window's definition for a placement.
framework::WindowConfig widget_window_config(const Placement& placement);

// Opens the window (nothing when it exists) and starts its pinning.
VoidResult open_widget_window(framework::App& app, WidgetState& state);

// Stops the pinning and destroys the window, if there is one.
void destroy_widget_window(framework::App& app);

// The monitors as the display reports them, in physical pixels.
std::vector<Monitor> display_monitors();
std::optional<Monitor> display_primary_monitor();

}  // namespace quillora::widget
