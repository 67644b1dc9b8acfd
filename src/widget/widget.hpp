#pragma once

// The desktop widget's switch, its remembered moves with the delayed save,
// the summary it shows and the actions it sends back. Everything here talks
// to the rest of the program through a WidgetHost, so that the rules can run
// without a display; app_host.hpp binds it to the application.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "common/json.hpp"
#include "framework/app.hpp"
#include "widget/action.hpp"
#include "widget/widget_state.hpp"

namespace quillora::widget {

inline constexpr const char* kWidgetLabel = "widget";
inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kChangedEvent = "desktop-widget-changed";
inline constexpr const char* kStateEvent = "desktop-widget-state";
inline constexpr const char* kActionEvent = "desktop-widget-action";

// A move to this or below on either axis is a minimised window's parking
// place, not a position to remember.
inline constexpr int kParkedCoordinate = -30'000;
inline constexpr std::chrono::milliseconds kSaveDebounce{600};

using VoidResult = std::expected<void, std::string>;

class WidgetHost {
public:
    virtual ~WidgetHost() = default;
    // Opens the widget window on the saved position; nothing when it exists.
    virtual VoidResult open_window() = 0;
    // Lets go of the pinning's handle, then destroys the window directly (no
    // close request); nothing when there is no window.
    virtual void destroy_window() = 0;
    // Whether the widget window exists (the thread of the window event loop).
    virtual bool window_exists() = 0;
    virtual std::expected<std::filesystem::path, std::string> data_dir() = 0;
    virtual void set_tray_check(bool checked) = 0;
    // Sends an event to the window with that label; false when it could not be sent.
    virtual bool emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) = 0;
    // Shows, unminimises and focuses window `main`.
    virtual void show_main_window() = 0;
    // A task on the asynchronous runtime.
    virtual void spawn(std::function<void()> task) = 0;
    // A new operating-system thread of its own.
    virtual void start_thread(std::function<void()> body) = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
    // A monotonic clock, the one `sleep` waits on.
    virtual std::chrono::milliseconds now() = 0;
};

// Switches the widget on or off: opens or destroys the window, stores the
// flag, saves the file, sets the tray check and tells window `main`. Answers
// the open error (the widget then stays off) or else the save's result.
VoidResult set_widget_enabled(WidgetState& state, WidgetHost& host, bool enable);

// The flag as get_desktop_widget answers it: false when the state is unusable.
bool widget_enabled(WidgetState& state);

// Opens the window at start when the widget was on; a failure leaves it off
// in memory only, so the next start tries again.
void restore_widget(WidgetState& state, WidgetHost& host);

// The tray's check item: switches to the opposite on the asynchronous runtime.
void toggle_widget_from_tray(WidgetState& state, WidgetHost& host);

// Events of the window `widget`: moves are remembered (and saved later), a
// close request is cancelled and switches the widget off.
void on_widget_window_event(WidgetState& state, WidgetHost& host, framework::WindowEvent& event);

// Stores a move while the widget is on, with the time it was made; answers
// whether a save-debounce thread must be started for it.
bool remember_move(WidgetState& state, WidgetHost& host, int x, int y);

// The save-debounce thread's body: one timer that every move sets again,
// waiting until one whole period has passed since the last move, then saves.
void run_save_debounce(WidgetState& state, WidgetHost& host);

// The bodies of publish_desktop_widget, read_desktop_widget and desktop_widget_action.
Answer publish_summary(WidgetState& state, WidgetHost& host, const Json& summary);
Json read_summary(WidgetState& state);
Answer perform_action(WidgetState& state, WidgetHost& host, const WidgetAction& action);

}  // namespace quillora::widget
