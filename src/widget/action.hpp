#pragma once

// What the widget page sends back (WidgetAction) and what the main window
// publishes for it (WidgetSummary): the checks the host makes on both.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace quillora::widget {

inline constexpr std::size_t kSummaryLimit = 65'536;  // bytes, compact form
inline constexpr std::size_t kTaskIdLimit = 200;      // bytes of UTF-8

inline constexpr const char* kSummaryInvalid = "The widget summary is invalid or too large.";
inline constexpr const char* kUnknownAction = "Unknown widget action.";
inline constexpr const char* kNoResponse = "Quillora did not respond.";

struct WidgetAction {
    std::string kind;  // "new", "open", "hide" or "toggle"
    std::optional<std::string> task_id;
    std::optional<std::string> date;
    bool operator==(const WidgetAction&) const = default;
};

// The rules per kind: "new" and "hide" carry neither taskId nor date, "open"
// may carry either, "toggle" needs a taskId. A taskId is 1 to 200 bytes with no
// control character (C0, DEL or C1); a date is shaped dddd-dd-dd.
bool validate_widget_action(const WidgetAction& action);
bool valid_task_id(std::string_view id);
bool valid_day_key_shape(std::string_view date);

// The desktop-widget-action payload: kind, taskId and date, absent as null.
OrderedJson action_payload(const WidgetAction& action);

// A summary is any JSON object whose compact form is at most 65,536 bytes.
bool valid_summary(const Json& summary);

}  // namespace quillora::widget
