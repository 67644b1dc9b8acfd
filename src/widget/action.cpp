/*
 * Checks the data exchanged with the widget page before the host acts on it.
 * validate_widget_action applies the field checks first and the rules per kind second,
 * action_payload turns an action into JSON, and valid_summary bounds what is published.
 */
#include "widget/action.hpp"

namespace quillora::widget {

bool valid_task_id(std::string_view id) {
    if (id.empty() || id.size() > kTaskIdLimit) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and wrongly fall below 0x20.
        const auto c = static_cast<unsigned char>(id[i]);
        if (c < 0x20 || c == 0x7F) return false;
        // U+0080..U+009F are encoded C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < id.size()) {
            // C2 85 (U+0085) is refused, while C2 A9 (U+00A9) passes.
            const auto next = static_cast<unsigned char>(id[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// Checks the shape only: "2024-13-45" passes and "2024-1-05" does not.
bool valid_day_key_shape(std::string_view date) {
    if (date.size() != 10) return false;
    for (std::size_t i = 0; i < date.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
    }
    return true;
}

bool validate_widget_action(const WidgetAction& action) {
    // Runs before the kind is looked at, so a malformed field fails even where it is optional.
    if (action.task_id && !valid_task_id(*action.task_id)) return false;
    if (action.date && !valid_day_key_shape(*action.date)) return false;
    const std::string& kind = action.kind;
    if (kind == "new" || kind == "hide") return !action.task_id && !action.date;
    if (kind == "open") return true;
    if (kind == "toggle") return action.task_id.has_value();
    return false;
}

OrderedJson action_payload(const WidgetAction& action) {
    return OrderedJson{{"kind", action.kind},
                       {"taskId", action.task_id ? OrderedJson(*action.task_id) : OrderedJson(nullptr)},
                       {"date", action.date ? OrderedJson(*action.date) : OrderedJson(nullptr)}};
}

bool valid_summary(const Json& summary) {
    if (!summary.is_object()) return false;
    // dump() without an indent gives the compact form that the limit is measured on.
    try {
        return summary.dump().size() <= kSummaryLimit;
    } catch (const Json::exception&) {
        return false;  // a string that is not UTF-8 cannot be serialised
    }
}

}  // namespace quillora::widget
