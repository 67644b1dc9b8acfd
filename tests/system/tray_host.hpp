#pragma once

// A fake tray host on a private bus: a StatusNotifierWatcher from
// python3-dbusmock that records the items that register with it, and a
// reader of an item's dbusmenu.

#include <string>
#include <vector>

#include "support/private_bus.hpp"

namespace quillora::test {

// Starts the fake watcher and waits until it owns its name.
void start_tray_host(PrivateBus& bus);
// The service names that registered with the watcher, oldest first; none
// while no watcher runs or it cannot be asked.
std::vector<std::string> registered_items(PrivateBus& bus);

// The dbusmenu layout as (id, label, toggle-type, toggle-state) rows of the
// root's children, in order.
struct MenuRow {
    int id = 0;
    std::string label;
    std::string toggle_type;
    int toggle_state = -1;
    bool enabled = true;
};
std::vector<MenuRow> menu_rows(PrivateBus& bus, const std::string& dest, const std::string& path);

}  // namespace quillora::test
