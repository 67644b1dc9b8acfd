#include "lib/commands/shell_commands.hpp"

namespace quillora::lib {

Answer finish_close(App&, bool) { return not_available_yet(); }
Answer open_external(App&, std::string) { return not_available_yet(); }
Answer set_tray_labels(App&, TrayLabels) { return not_available_yet(); }
Answer set_menu_labels(App&, std::map<std::string, std::string>) { return not_available_yet(); }

// The window buttons are drawn by the interface on this platform: nothing to change.
Answer set_window_buttons(App&, bool) { return Json(nullptr); }

Answer get_autostart(App&) { return not_available_yet(); }
Answer set_autostart(App&, bool) { return not_available_yet(); }

}  // namespace quillora::lib
