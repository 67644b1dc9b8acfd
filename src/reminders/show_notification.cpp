/*
 * Checks a title and body, then sends them down one of two replaceable routes, chosen by the
 * folder the running executable sits in. The system routes look up that path, attach an icon and
 * raise a desktop toast under the application identifier. Text is checked first, so rejected text
 * reaches no route.
 */
#include "reminders/show_notification.hpp"

#include <system_error>

#include "platform/notifications.hpp"
#include "reminders/reminder_store.hpp"
#include "storage/files.hpp"

namespace quillora::reminders {
namespace {

platform::NotifierOptions with_icon(std::string_view app_id, const std::optional<std::filesystem::path>& executable) {
    platform::NotifierOptions options;
    options.app_icon = platform::notification_icon(app_id, executable.value_or(std::filesystem::path()));
    return options;
}

}  // namespace

NotificationRoutes system_notification_routes() {
    NotificationRoutes routes;
    routes.executable_path = []() -> std::optional<std::filesystem::path> {
        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return std::nullopt;
        return path;
    };
    // The lookup is copied into the closure, so it outlives the struct it came from, and it runs
    // for each toast, not once at setup.
    routes.toast = [exe = routes.executable_path](std::string_view app_id, std::string_view title,
                                                  std::string_view body) {
        return platform::show_toast(app_id, title, body, with_icon(app_id, exe()));
    };
    routes.development = [exe = routes.executable_path](std::string_view title, std::string_view body) {
        return platform::show_toast(storage::kAppIdentifier, title, body, with_icon(storage::kAppIdentifier, exe()));
    };
    return routes;
}

bool is_development_build(const std::filesystem::path& executable) {
    const std::string folder = executable.parent_path().string();
    if (folder.empty()) return false;
    // For /srv/target/debug/app the folder ends in /target/debug and matches; for
    // /srv/target/debug/deps/app it does not.
    return folder.ends_with("/target/debug") || folder.ends_with("/target/release");
}

ShowResult show_notification(std::string_view title, std::string_view body, const NotificationRoutes& routes) {
    if (!is_valid_notification_text(title, body)) return std::unexpected(std::string(kNotificationTextInvalid));
    auto executable = routes.executable_path();
    // When the path is unknown, the toast route is taken.
    if (executable && is_development_build(*executable)) {
        if (!routes.development(title, body)) return std::unexpected(std::string(kPluginNotificationFailed));
        return {};
    }
    return routes.toast(storage::kAppIdentifier, title, body);
}

}  // namespace quillora::reminders
