#pragma once

// Close handshake, window buttons, tray labels, start at login and external links.

#include <map>
#include <optional>
#include <string>

#include "lib/commands/common.hpp"

namespace quillora::lib {

struct TrayLabels {
    std::string open;
    std::string quit;
    std::string tooltip;
    std::optional<std::string> widget;  // absent: the widget item keeps its label
};

Answer finish_close(App& app, bool quit);                                  // inline
Answer open_external(App& app, std::string url);                           // sync
Answer set_tray_labels(App& app, TrayLabels labels);                       // sync
Answer set_menu_labels(App& app, std::map<std::string, std::string> labels);  // sync
Answer set_window_buttons(App& app, bool visible);                         // inline
Answer get_autostart(App& app);                                            // async
Answer set_autostart(App& app, bool enabled);                              // async

}  // namespace quillora::lib
