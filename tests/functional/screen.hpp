#pragma once

// What the X display shows, read straight from the server (the display of
// $DISPLAY), for checks of what a user would see.

#include <optional>
#include <set>
#include <string>

namespace quillora::test {

// The colour at (x, y) of the screen as 0xRRGGBB; nothing when the display
// cannot be read.
std::optional<unsigned long> screen_pixel(int x, int y);

// Whether a compositing manager runs on the default screen (it owns the
// _NET_WM_CM_S<n> selection); without one, transparent windows show black.
bool compositor_running();

// Every top-level window the display maps from this watch's creation on, by
// X window id. Without a window manager (as on the test display) a program's
// top-level windows are children of the root, so their maps are all seen,
// however briefly they stay mapped.
class MapWatch {
public:
    MapWatch();
    ~MapWatch();
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // False when the display could not be opened.
    bool watching() const { return m_display != nullptr; }
    // Whether `window` has been mapped so far.
    bool was_mapped(unsigned long window);

private:
    void* m_display = nullptr;
    std::set<unsigned long> m_mapped;
};

}  // namespace quillora::test
