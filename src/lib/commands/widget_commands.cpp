/*
 * Carries the widget commands to the widget module, all working on the one WidgetState held by the
 * app. Switching, publishing and acting also need the widget host; the two reads need the state
 * alone.
 */
#include "lib/commands/widget_commands.hpp"

#include "widget/app_host.hpp"

namespace quillora::lib {

Answer get_desktop_widget(App& app) { return Json(widget::widget_enabled(app.state<WidgetState>())); }

Answer set_desktop_widget(App& app, bool enabled) {
    auto switched = widget::set_widget_enabled(app.state<WidgetState>(), widget::app_widget_host(app), enabled);
    if (!switched) return std::unexpected(switched.error());
    return Json(nullptr);
}

Answer read_desktop_widget(App& app) { return widget::read_summary(app.state<WidgetState>()); }

Answer publish_desktop_widget(App& app, Json state) {
    return widget::publish_summary(app.state<WidgetState>(), widget::app_widget_host(app), state);
}

Answer desktop_widget_action(App& app, WidgetActionInput action) {
    // The fields move across as they came, with an absent task_id or date still absent.
    const widget::WidgetAction checked{std::move(action.kind), std::move(action.task_id), std::move(action.date)};
    return widget::perform_action(app.state<WidgetState>(), widget::app_widget_host(app), checked);
}

}  // namespace quillora::lib
