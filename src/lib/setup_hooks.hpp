#pragma once

// Steps of start-up that belong to other features. Each is a plain function
// with a no-op body that cannot fail; the feature's owner fills the body in
// setup_hooks.cpp (or moves it into its own module and calls it from there).
// They run on the UI thread, in this order, from setup_app:
//   create_tray_items -> load_widget_settings -> create_widget_item ->
//   build_tray_menu -> build_tray_icon -> (accelerator keys off) ->
//   restore_widget -> start_reminder_delivery -> (hide for --background)

#include <expected>
#include <string>

#include "framework/app.hpp"

namespace quillora::lib::hooks {

// Tray: items "show" and "quit"; the "widget" check item; the menu in the
// order show, widget, quit (registered as managed state); the icon
// "quillora-tray". An error here fails the start.
std::expected<void, std::string> create_tray_items(framework::App& app);
std::expected<void, std::string> create_widget_item(framework::App& app, bool widget_enabled);
std::expected<void, std::string> build_tray_menu(framework::App& app);
std::expected<void, std::string> build_tray_icon(framework::App& app);

// Reads desktop-widget.json into WidgetState; answers the enabled flag.
bool load_widget_settings(framework::App& app);
// Shows the desktop widget again when it was on.
void restore_widget(framework::App& app);
// Starts the detached reminder delivery thread.
void start_reminder_delivery(framework::App& app);

// The close and quit handshake's reaction to window events.
void window_event(framework::App& app, framework::WindowEvent& event);

}  // namespace quillora::lib::hooks
