#pragma once

// The desktop widget's shared state: one instance for the whole process,
// registered as managed state before the application starts.

#include <atomic>
#include <cstdint>
#include <optional>

#include "common/json.hpp"
#include "common/poison_lock.hpp"

namespace quillora::widget {

// The widget window's top-left corner in physical pixels, as move events
// report it.
struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Position&) const = default;
};

// What the data lock guards: the on/off flag and the last position (both
// coordinates or none).
struct WidgetData {
    bool enabled = false;
    std::optional<Position> position;
};

struct WidgetState {
    PoisonableLocked<WidgetData> data;
    // The last summary the main window published; kept in memory only and
    // never cleared when the widget is switched off.
    PoisonableLocked<std::optional<Json>> summary;
    // Raised on every remembered move; the save debounce waits for it to
    // stand still.
    std::atomic<std::uint64_t> save_generation{0};
    // When the last remembered move was made, on the host's monotonic clock
    // (milliseconds); the save is due one debounce period after it.
    std::atomic<std::int64_t> last_move_ms{0};
    // True while a save-debounce thread is waiting.
    std::atomic<bool> save_pending{false};
    // Serialises every switch of the widget from start to end.
    PoisonableMutex change_lock;
    // Serialises writes of the settings file.
    PoisonableMutex save_lock;
};

}  // namespace quillora::widget
