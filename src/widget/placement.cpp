#include "widget/placement.hpp"

#include <cmath>

namespace quillora::widget {

Placement place_widget(const std::optional<Position>& saved, const std::vector<Monitor>& monitors,
                       const std::optional<Monitor>& primary) {
    if (saved) {
        // The probe point sits in the middle of the window's top strip:
        // 150 logical pixels right of and 16 below its top-left corner.
        for (const Monitor& m : monitors) {
            const auto px = saved->x + static_cast<std::int64_t>(std::trunc(150.0 * m.scale));
            const auto py = saved->y + static_cast<std::int64_t>(std::trunc(16.0 * m.scale));
            if (m.work_area.contains(px, py)) return {saved->x, saved->y, m.scale};
        }
    }
    const Monitor* chosen = primary ? &*primary : (monitors.empty() ? nullptr : &monitors.front());
    if (!chosen) return {kEdgeGap, kEdgeGap, 1.0};
    const double s = chosen->scale;
    const Rect& area = chosen->work_area;
    // std::lround rounds halves away from zero.
    return {area.x + area.width - std::lround((kWidgetWidth + kEdgeGap) * s), area.y + std::lround(kEdgeGap * s), s};
}

}  // namespace quillora::widget
