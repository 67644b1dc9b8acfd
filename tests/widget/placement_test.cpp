#include <gtest/gtest.h>

#include "widget/placement.hpp"

namespace quillora::widget {
namespace {

Monitor monitor(double scale, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return Monitor{scale, Rect{x, y, w, h}};
}

TEST(WidgetPlacement, MonitorLayouts) {
    // A 1920x1080 monitor with a 48-pixel taskbar at the bottom.
    const Monitor plain = monitor(1.0, 0, 0, 1920, 1032);
    // At 150 %: 2880x1620 physical, taskbar 72 pixels.
    const Monitor scaled = monitor(1.5, 0, 0, 2880, 1548);
    // A second monitor to the left of the primary one, at 200 %.
    const Monitor left = monitor(2.0, -2560, 0, 2560, 1440);
    // A second monitor to the right whose work area starts under a top panel.
    const Monitor right = monitor(1.0, 1920, 30, 1280, 994);
    const Monitor mirror = monitor(2.0, 0, 0, 1920, 1032);

    struct Case {
        const char* name;
        std::optional<Position> saved;
        std::vector<Monitor> monitors;
        std::optional<Monitor> primary;
        Placement expected;
    };
    const Case cases[] = {
        {"no saved position: top right of the work area", std::nullopt, {plain}, plain, {1596, 24, 1.0}},
        {"150 %: 486 left of the right edge, 36 below the top", std::nullopt, {scaled}, scaled, {2394, 36, 1.5}},
        {"saved position on the monitor", Position{100, 200}, {plain}, plain, {100, 200, 1.0}},
        {"monitor unplugged", Position{2000, 200}, {plain}, plain, {1596, 24, 1.0}},
        {"probe point in the taskbar", Position{100, 1020}, {plain}, plain, {1596, 24, 1.0}},
        {"probe point just above the taskbar", Position{100, 1015}, {plain}, plain, {100, 1015, 1.0}},
        {"probe point on the right edge is outside", Position{1770, 0}, {plain}, plain, {1596, 24, 1.0}},
        {"probe point on the left edge is inside", Position{-150, -16}, {plain}, plain, {-150, -16, 1.0}},
        {"window hanging off the left of the primary monitor", Position{-100, 0}, {plain}, plain, {-100, 0, 1.0}},
        // At 200 % the probe lies 300 right and 32 below: (-2300+300, 0+32) is on the left monitor.
        {"each monitor's own scale in the probe", Position{-2300, 0}, {plain, left}, plain, {-2300, 0, 2.0}},
        // Mirrored monitors cover the same area: the first in the list wins.
        {"first monitor in the list wins", Position{100, 100}, {mirror, plain}, plain, {100, 100, 2.0}},
        {"first monitor in the list wins, swapped", Position{100, 100}, {plain, mirror}, plain, {100, 100, 1.0}},
        {"saved under the top panel of the second monitor", Position{3000, 0}, {plain, right}, plain, {1596, 24, 1.0}},
        {"saved on the second monitor", Position{3000, 20}, {plain, right}, plain, {3000, 20, 1.0}},
        {"default goes to the primary, not the first", std::nullopt, {right, plain}, plain, {1596, 24, 1.0}},
        {"no primary: the first monitor", std::nullopt, {right, plain}, std::nullopt, {2876, 54, 1.0}},
        {"no monitor at all", Position{100, 200}, {}, std::nullopt, {24, 24, 1.0}},
        {"primary known but list empty", Position{100, 200}, {}, scaled, {2394, 36, 1.5}},
    };
    for (const Case& c : cases) EXPECT_EQ(place_widget(c.saved, c.monitors, c.primary), c.expected) << c.name;
}

TEST(WidgetPlacement, ProbeTruncatesAndDefaultRoundsHalvesAwayFromZero) {
    // At 1.25: the probe is 187.5 → 187 right and 20 below; the default gap
    // is 324 × 1.25 = 405 and 24 × 1.25 = 30.
    const Monitor m = monitor(1.25, 0, 0, 1000, 800);
    EXPECT_EQ(place_widget(Position{812, 0}, {m}, m), (Placement{812, 0, 1.25}));   // probe x 999
    EXPECT_EQ(place_widget(Position{813, 0}, {m}, m), (Placement{595, 30, 1.25}));  // probe x 1000
    // At 1.75: 324 × 1.75 = 567, 24 × 1.75 = 42; at 1.125: 364.5 → 365, 27.
    EXPECT_EQ(place_widget(std::nullopt, {}, monitor(1.75, 0, 0, 1000, 800)), (Placement{433, 42, 1.75}));
    EXPECT_EQ(place_widget(std::nullopt, {}, monitor(1.125, 0, 0, 1000, 800)), (Placement{635, 27, 1.125}));
}

}  // namespace
}  // namespace quillora::widget
