#pragma once

// The application's icon (icons/hicolor, drawn from the mascot), built into
// the program so that a copy run from anywhere shows it: every window's
// default icon, and through it the tray icon.

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quillora::system {

// The icon's PNG files, smallest first.
const std::vector<std::span<const unsigned char>>& app_icon_pngs();

// Makes the icon the default of every window, present and future. Needs the
// toolkit initialised; UI thread only.
std::expected<void, std::string> set_default_window_icon();

}  // namespace quillora::system
