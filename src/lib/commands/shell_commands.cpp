#include "lib/commands/shell_commands.hpp"

#include "system/autostart.hpp"
#include "system/quit.hpp"
#include "system/tray.hpp"

#include "http/plugin_registration.hpp"

namespace quillora::lib {

namespace {
Answer null_or_error(std::expected<void, std::string> done) {
    if (!done) return std::unexpected(std::move(done.error()));
    return Json(nullptr);
}
}  // namespace

Answer finish_close(App& app, bool quit) { return null_or_error(system::finish_close(app, quit)); }
// Only https links to the maker's site and to the sign-in entry of the API
// hosts and of the chosen cloud server leave the program, handed to the
// desktop's default browser. The server is read at each call: the user can
// choose another one while the program runs.
Answer open_external(App&, std::string url) {
    static const http::ExternalLinkHosts fixed = http::configured_external_link_hosts();
    http::ExternalLinkHosts hosts = fixed;
    if (auto server = http::configured_server_trust().active()) hosts.server_origin = server->origin;
    return http::open_external(url, hosts);
}
Answer set_tray_labels(App& app, TrayLabels labels) {
    std::optional<std::string_view> widget;
    if (labels.widget) widget = *labels.widget;
    return null_or_error(system::set_tray_labels(app, labels.open, labels.quit, labels.tooltip, widget));
}

// There is no application menu bar on this platform: the labels are only checked.
Answer set_menu_labels(App&, std::map<std::string, std::string> labels) {
    if (labels.size() > 40) return std::unexpected(std::string("Too many menu labels."));
    return Json(nullptr);
}

// The window buttons are drawn by the interface on this platform: nothing to change.
Answer set_window_buttons(App&, bool) { return Json(nullptr); }

Answer get_autostart(App& app) {
    return system::run_blocking(app, [&app] { return system::read_autostart(app); }, system::kAutostartReadFailed);
}
Answer set_autostart(App& app, bool enabled) {
    return system::run_blocking(
        app, [&app, enabled] { return system::write_autostart(app, enabled); }, system::kAutostartChangeFailed);
}

}  // namespace quillora::lib
