#pragma once

// Where the widget window opens: on its saved position when that still lies
// on a monitor's work area, else at the top right of the primary monitor's
// work area. All in physical pixels.

#include <cstdint>
#include <optional>
#include <vector>

#include "widget/widget_state.hpp"

namespace quillora::widget {

struct Rect {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    bool contains(std::int64_t px, std::int64_t py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

struct Monitor {
    double scale = 1.0;
    Rect work_area;  // the monitor minus panels and docks
};

struct Placement {
    std::int64_t x = 0, y = 0;
    double scale = 1.0;
    bool operator==(const Placement&) const = default;
};

// The widget's width in logical pixels, and its default gap to the work
// area's right and top edges.
inline constexpr int kWidgetWidth = 300;
inline constexpr int kWidgetHeight = 120;
inline constexpr int kEdgeGap = 24;

Placement place_widget(const std::optional<Position>& saved, const std::vector<Monitor>& monitors,
                       const std::optional<Monitor>& primary);

}  // namespace quillora::widget
