#pragma once

// The shared state objects registered before the application starts, in this
// order: SnapshotAccess, StorageAccess, ReminderAccess, OAuthAccess,
// SpeechState, QuitWatch, WidgetState, OtaState. They live for the whole
// process (detached threads use them) and are looked up by type:
//   auto& storage = app.state<quillora::lib::StorageAccess>();

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

#include "common/json.hpp"
#include "common/poison_lock.hpp"
#include "storage/fast_json.hpp"
#include "lib/widget_state.hpp"

namespace quillora::reminders {
class ReminderStore;  // defined by the reminders module
}
namespace quillora::speech {
class DictationSession;  // defined by the speech module
}

namespace quillora::lib {

// Locks without data. A poisoned lock answers "Storage lock failed.".
struct SnapshotAccess {
    PoisonableMutex lock;
};
// The storage lock, and the workspace reader's parser that is only used
// under it.
struct StorageAccess {
    PoisonableMutex lock;
    storage::JsonScratch json;
};

// A lock around the optional cached reminder store: empty (null) until the
// first set_reminders of the run. A poisoned lock answers "Reminder lock failed.".
struct ReminderAccess {
    PoisonableLocked<std::shared_ptr<reminders::ReminderStore>> store;
};

struct OAuthAccess {
    std::atomic<std::uint64_t> generation{0};
    PoisonableLocked<bool> listener_active{false};
};

// Three parts, each shared on its own so a session's thread can keep just
// the part it needs.
struct SpeechState {
    std::shared_ptr<PoisonableLocked<std::shared_ptr<speech::DictationSession>>> active =
        std::make_shared<PoisonableLocked<std::shared_ptr<speech::DictationSession>>>();
    std::shared_ptr<std::atomic<std::uint64_t>> next_session = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> cancelled_through = std::make_shared<std::atomic<std::uint64_t>>(0);
};

struct QuitWatch {
    std::atomic<std::uint64_t> requested{0};
    std::atomic<std::uint64_t> answered{0};
};

// One permit (taken for the whole of a check or install) and the update kept
// from the last check.
struct OtaState {
    std::binary_semaphore permit{1};
    std::mutex cached_mutex;
    std::optional<Json> cached_update;
};

}  // namespace quillora::lib
