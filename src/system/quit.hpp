#pragma once

// The close and quit handshake with the interface. The host never closes
// window `main` by itself: every close request is cancelled, the interface
// saves and then answers with finish_close (hide, or end the program). A quit
// from the tray asks the interface to close and starts a 5-second watchdog
// that ends the program if the interface never produces a close request.

#include <cstdint>
#include <expected>
#include <string>

#include "framework/app.hpp"
#include "lib/states.hpp"

namespace quillora::system {

using framework::App;

inline constexpr const char* kQuitRequestedEvent = "desktop-quit-requested";

// Shows, unminimizes and focuses window `main` if it exists. UI thread.
void show_main_window(App& app);

// The tray's quit: numbers the request, shows `main`, emits
// "desktop-quit-requested" to every window and starts the watchdog.
void request_quit(App& app);

// Sleeps 5 seconds, then ends the program (code 0) if `request` is still
// unanswered. Runs on a thread of its own.
void quit_watchdog_thread(App& app, std::uint64_t request);

// Raises `answered` to the current `requested`; never lowers it.
void raise_answered(lib::QuitWatch& watch);

// Window events of every window but the widget's: a close request is
// cancelled and counts as the interface's answer to the quit requests so far.
void on_window_event(App& app, framework::WindowEvent& event);

// The interface's answer after saving: end the program (`quit`) or hide
// window `main` to the tray; with no tray host to show the icon (a desktop
// without a tray) `main` is minimised instead, so that its taskbar entry can
// bring it back.
std::expected<void, std::string> finish_close(App& app, bool quit);

// Asks the event loop to end and the process to exit with `code`.
void request_exit(App& app, int code);

}  // namespace quillora::system
