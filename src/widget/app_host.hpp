#pragma once

// The widget bound to the running application: its WidgetHost over the
// framework, the operations that start-up, the tray and the window-event
// handler call, and the links to the tray item and to window `main`.

#include <functional>

#include "framework/app.hpp"
#include "widget/widget.hpp"

namespace quillora::widget {

// How the widget reaches features it does not own. Set once during setup,
// before the tray exists; both are optional.
struct WidgetLinks {
    // Sets the checked state of the tray's "widget" item (called on the
    // event-loop thread).
    std::function<void(framework::App&, bool)> set_tray_check;
    // Shows, unminimises and focuses window `main` (called on the event-loop
    // thread). Without it the widget does that itself.
    std::function<void(framework::App&)> show_main_window;
};
void set_widget_links(framework::App& app, WidgetLinks links);

// The host for this application: a managed state of it, made on first use.
WidgetHost& app_widget_host(framework::App& app);

// Runs `body` on the thread of the window event loop and waits for it; runs
// it at once when called on that thread.
VoidResult run_on_ui_and_wait(const std::function<VoidResult()>& body);

// Setup: reads desktop-widget.json into the state and answers `enabled`,
// the tray item's initial check.
bool load_widget_settings(framework::App& app);
// Setup, after the tray exists: opens the window when the widget was on.
void restore_widget(framework::App& app);
// The tray's "widget" item was chosen.
void toggle_widget_from_tray(framework::App& app);
// Every event of the window `widget`.
void on_widget_window_event(framework::App& app, framework::WindowEvent& event);

}  // namespace quillora::widget
