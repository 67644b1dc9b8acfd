#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus), standing in for
// Windows toast notifications.
namespace quillora::platform {

inline constexpr std::string_view kNotificationIntegrationFailed =
    "Windows notification integration could not start.";
inline constexpr std::string_view kNotificationDisplayFailed =
    "Windows could not display the notification. Check Windows notification settings.";

struct NotifierOptions {
    // Bus to talk to; the session bus when empty.
    std::optional<std::string> bus_address;
    // Upper bound for each call to the service, so that a server that never
    // answers cannot hold up the caller (the reminder thread holds its lock).
    std::chrono::milliseconds call_timeout{2000};
    // Name the notification server shows as the sender.
    std::string app_name = "Quillora";
    // The icon the server shows beside the notification: an icon name of the
    // desktop's theme or a file URI; none when empty.
    std::string app_icon;
};

// The application's notification icon for the program at `executable`: the
// PNG installed with it (<prefix>/share/icons/hicolor/256x256/apps/<app_id>.png)
// as a file URI, which also serves a prefix outside the desktop's data
// folders; else `app_id` as a name of the icon theme.
std::string notification_icon(std::string_view app_id, const std::filesystem::path& executable);

// Escapes the characters the notification body markup gives a meaning to, so
// that a text is shown literally by a server that renders markup.
std::string escape_notification_markup(std::string_view text);

// Shows one notification: a summary line (the title, never markup) and a body
// (escaped when the server advertises "body-markup"), sent with `app_id` as the
// server's "desktop-entry" hint. Fire-and-forget: a new connection per call, no
// notification id kept, no signal watched. Answers nothing or one sentence:
// kNotificationIntegrationFailed when the bus cannot be reached,
// kNotificationDisplayFailed when the service is missing, refuses, fails or
// does not answer within the call timeout. A server that does not implement
// the capability query is still asked to show the notification.
std::expected<void, std::string> show_toast(std::string_view app_id, std::string_view title, std::string_view body,
                                            const NotifierOptions& options = {});

// The same without an application id (no "desktop-entry" hint); here every
// failure of the capability query ends the call.
std::expected<void, std::string> show_toast_plain(std::string_view title, std::string_view body,
                                                  const NotifierOptions& options = {});

}  // namespace quillora::platform
