#include "lib/setup_hooks.hpp"

#include "lib/states.hpp"
#include "reminders/reminder_delivery.hpp"

namespace quillora::lib::hooks {

std::expected<void, std::string> create_tray_items(framework::App&) { return {}; }
std::expected<void, std::string> create_widget_item(framework::App&, bool) { return {}; }
std::expected<void, std::string> build_tray_menu(framework::App&) { return {}; }
std::expected<void, std::string> build_tray_icon(framework::App&) { return {}; }
bool load_widget_settings(framework::App&) { return false; }
void restore_widget(framework::App&) {}
void start_reminder_delivery(framework::App& app) {
    reminders::DeliveryHooks delivery;
    delivery.emit_error = [&app](const std::string& message) {
        app.emit(reminders::kReminderErrorEvent, Json(message));
    };
    reminders::start_reminder_delivery_thread(app.state<ReminderAccess>().store, std::move(delivery));
}
void window_event(framework::App&, framework::WindowEvent&) {}

}  // namespace quillora::lib::hooks
