#include "lib/commands/widget_commands.hpp"

namespace quillora::lib {

Answer get_desktop_widget(App&) { return not_available_yet(); }
Answer set_desktop_widget(App&, bool) { return not_available_yet(); }
Answer read_desktop_widget(App&) { return not_available_yet(); }
Answer publish_desktop_widget(App&, Json) { return not_available_yet(); }
Answer desktop_widget_action(App&, WidgetActionInput) { return not_available_yet(); }

}  // namespace quillora::lib
