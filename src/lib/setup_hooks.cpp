/*
 * Connects the shell's set-up steps and window events to the tray, widget and reminder modules.
 * Most steps pass straight through; load_widget_settings also links tray and widget to each other,
 * and its answer is the flag that create_widget_item takes, so it has to come first.
 */
#include "lib/setup_hooks.hpp"

#include "lib/states.hpp"
#include "reminders/reminder_delivery.hpp"
#include "system/quit.hpp"
#include "system/tray.hpp"
#include "widget/app_host.hpp"

namespace quillora::lib::hooks {

std::expected<void, std::string> create_tray_items(framework::App& app) { return system::create_tray_items(app); }
std::expected<void, std::string> create_widget_item(framework::App& app, bool widget_enabled) {
    return system::create_widget_item(app, widget_enabled);
}
std::expected<void, std::string> build_tray_menu(framework::App& app) { return system::build_tray_menu(app); }
std::expected<void, std::string> build_tray_icon(framework::App& app) { return system::build_tray_icon(app); }
bool load_widget_settings(framework::App& app) {
    widget::set_widget_links(app, {system::set_widget_tray_check, system::show_main_window});
    system::set_widget_item_handler(app, [](framework::App& a) { widget::toggle_widget_from_tray(a); });
    return widget::load_widget_settings(app);
}
void restore_widget(framework::App& app) { widget::restore_widget(app); }
void start_reminder_delivery(framework::App& app) {
    reminders::DeliveryHooks delivery;
    // The callback keeps a reference to the app, which must therefore outlive the delivery.
    delivery.emit_error = [&app](const std::string& message) {
        app.emit(reminders::kReminderErrorEvent, Json(message));
    };
    reminders::start_reminder_delivery_thread(app.state<ReminderAccess>().store, std::move(delivery));
}
void window_event(framework::App& app, framework::WindowEvent& event) {
    // Events of the widget's window end here, so system::on_window_event sees only those of other
    // windows.
    if (event.label == widget::kWidgetLabel) return widget::on_widget_window_event(app, event);
    system::on_window_event(app, event);
}

}  // namespace quillora::lib::hooks
