#pragma once

// The desktop widget's shared state. Empty for now: the widget module fills
// this record (enabled flag, saved position, last summary, save generation)
// and load_widget_settings sets it during setup.

namespace quillora::lib {

struct WidgetState {};

}  // namespace quillora::lib
