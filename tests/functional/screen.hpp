#pragma once

// What the X display shows, read straight from the server (the display of
// $DISPLAY), for checks of what a user would see.

#include <optional>
#include <string>

namespace quillora::test {

// The colour at (x, y) of the screen as 0xRRGGBB; nothing when the display
// cannot be read.
std::optional<unsigned long> screen_pixel(int x, int y);

// Whether a compositing manager runs on the default screen (it owns the
// _NET_WM_CM_S<n> selection); without one, transparent windows show black.
bool compositor_running();

}  // namespace quillora::test
