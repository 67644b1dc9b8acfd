/*
 * Answers questions about the X display through Xlib. The two free functions open a connection for
 * each call, while MapWatch holds one open so that map events queue on it until was_mapped
 * collects them. When no display opens, the answers are empty or false.
 */
#include "screen.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillora::test {
namespace {

struct DisplayHandle {
    Display* display = XOpenDisplay(nullptr);
    ~DisplayHandle() {
        if (display) XCloseDisplay(display);
    }
};

}  // namespace

std::optional<unsigned long> screen_pixel(int x, int y) {
    DisplayHandle d;
    if (!d.display) return std::nullopt;
    const Window root = DefaultRootWindow(d.display);
    XImage* image = XGetImage(d.display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // Scales one colour field to 0..255: mask 0xF800 gives shift 11 and top 31, so a field of 16
    // becomes 16 * 255 / 31 = 131.
    auto channel = [pixel](unsigned long mask) {
        // With no set bit the loop below would have nowhere to stop.
        if (!mask) return 0ul;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long top = mask >> shift;
        return ((pixel & mask) >> shift) * 255 / top;
    };
    const unsigned long rgb =
        (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) | channel(image->blue_mask);
    XDestroyImage(image);
    return rgb;
}

bool compositor_running() {
    DisplayHandle d;
    if (!d.display) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d.display));
    const Atom selection = XInternAtom(d.display, name.c_str(), False);
    return XGetSelectionOwner(d.display, selection) != 0;
}

MapWatch::MapWatch() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    // On the root this reports its direct children, not windows nested deeper.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);  // watching before anything the caller starts next
    m_display = display;
}

MapWatch::~MapWatch() {
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

bool MapWatch::was_mapped(unsigned long window) {
    if (auto* display = static_cast<Display*>(m_display)) {
        XSync(display, False);  // every map the server has made by now is queued
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // Ids stay in the set after an unmap, so a brief showing still counts.
            if (event.type == MapNotify) m_mapped.insert(event.xmap.window);
        }
    }
    return m_mapped.contains(window);
}

}  // namespace quillora::test
