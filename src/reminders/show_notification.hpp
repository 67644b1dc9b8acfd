#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Shows one notification for a reminder or for the `notify` command.
namespace quillora::reminders {

inline constexpr const char* kNotificationTextInvalid = "Notification text is invalid.";
inline constexpr const char* kPluginNotificationFailed = "The notification could not be displayed.";

using ShowResult = std::expected<void, std::string>;

// What show_notification reaches out to; tests replace the pieces.
struct NotificationRoutes {
    // The running executable's path, when it can be determined.
    std::function<std::optional<std::filesystem::path>()> executable_path;
    // The desktop notification under an application id; answers its own sentences.
    std::function<ShowResult(std::string_view app_id, std::string_view title, std::string_view body)> toast;
    // The routine development builds use; any failure is reported with one sentence of ours.
    std::function<ShowResult(std::string_view title, std::string_view body)> development;
};

NotificationRoutes system_notification_routes();

// Development builds run from a "debug" or "release" folder directly inside a
// folder named "target" (exact letter case).
bool is_development_build(const std::filesystem::path& executable);

// Checks the texts, then shows them. This process never has a package
// identity, so the notification goes out under the application identifier,
// or through the development routine for a development build.
ShowResult show_notification(std::string_view title, std::string_view body,
                             const NotificationRoutes& routes = system_notification_routes());

}  // namespace quillora::reminders
