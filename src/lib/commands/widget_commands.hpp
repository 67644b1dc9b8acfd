#pragma once

// Desktop widget commands. The widget's state is app.state<WidgetState>().

#include <optional>
#include <string>

#include "lib/commands/common.hpp"

namespace quillora::lib {

// One decoded WidgetAction ({kind, taskId, date} or its array form). Only the
// JSON types are checked here; the rules per kind are the body's.
struct WidgetActionInput {
    std::string kind;
    std::optional<std::string> task_id;
    std::optional<std::string> date;
    bool operator==(const WidgetActionInput&) const = default;
};

Answer get_desktop_widget(App& app);                           // sync
Answer set_desktop_widget(App& app, bool enabled);             // async
Answer read_desktop_widget(App& app);                          // inline
Answer publish_desktop_widget(App& app, Json state);           // inline
Answer desktop_widget_action(App& app, WidgetActionInput action);  // async

}  // namespace quillora::lib
