#pragma once

// The desktop widget's shared state, defined by the widget module.

#include "widget/widget_state.hpp"

namespace quillora::lib {

using WidgetState = widget::WidgetState;

}  // namespace quillora::lib
