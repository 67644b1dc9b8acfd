#include "lib/commands/shell_commands.hpp"

#include "http/plugin_registration.hpp"

namespace quillora::lib {

Answer finish_close(App&, bool) { return not_available_yet(); }
// Only https links to the maker's site and to the sign-in entry of the API
// hosts leave the program, handed to the desktop's default browser.
Answer open_external(App&, std::string url) {
    static const http::ExternalLinkHosts hosts = http::configured_external_link_hosts();
    return http::open_external(url, hosts);
}
Answer set_tray_labels(App&, TrayLabels) { return not_available_yet(); }
Answer set_menu_labels(App&, std::map<std::string, std::string>) { return not_available_yet(); }

// The window buttons are drawn by the interface on this platform: nothing to change.
Answer set_window_buttons(App&, bool) { return Json(nullptr); }

Answer get_autostart(App&) { return not_available_yet(); }
Answer set_autostart(App&, bool) { return not_available_yet(); }

}  // namespace quillora::lib
