#pragma once

// The application's icon (icons/hicolor, drawn from the mascot), built into
// the program so that a copy run from anywhere shows it: every window's
// default icon, and the tray icon.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quillora::system {

// One size of the icon, decoded when the program was built: its pixels in
// the toolkit's order (RGBA, not premultiplied) and in the tray protocol's
// (ARGB32, network byte order), both in the program's read-only data.
struct IconImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;
    std::span<const std::uint8_t> argb;
};

// The icon's sizes, smallest first.
const std::vector<IconImage>& app_icon_images();

// Makes the icon the default of every window, present and future, without
// copying its pixels. Needs the toolkit initialised; UI thread only.
std::expected<void, std::string> set_default_window_icon();

}  // namespace quillora::system
