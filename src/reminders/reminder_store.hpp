#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.hpp"
#include "common/poison_lock.hpp"
#include "storage/files.hpp"

// The reminders the interface hands the host, with the record of which of them
// were already delivered; kept in memory and in reminders-v1.json.
namespace quillora::reminders {

inline constexpr std::size_t kMaxReminders = 10'000;
inline constexpr std::size_t kMaxDelivered = 30'000;
inline constexpr std::uint64_t kDeliveredRetentionMs = 2'592'000'000;  // 30 days
inline constexpr std::uint64_t kLateArrivalGraceMs = 60'000;
inline constexpr std::uint64_t kLatestReminderAt = 4'102'444'800'000;  // 2100-01-01T00:00:00Z
inline constexpr std::size_t kMaxTitleChars = 240;
inline constexpr std::size_t kMaxBodyChars = 1'000;
// The loader reads at most this much; the writer refuses to write more, or the
// next run could never load the store again.
inline constexpr std::uint64_t kStoreFileLimit = 20'971'520;
inline constexpr const char* kStoreFileName = "reminders-v1.json";

inline constexpr const char* kOwnerInvalid = "Reminder owner is invalid.";
inline constexpr const char* kLockFailed = "Reminder lock failed.";
inline constexpr const char* kNotSerialized = "Reminders could not be serialized.";
inline constexpr const char* kVersionUnsupported = "Stored reminder version is unsupported.";
inline constexpr const char* kStoreDamaged = "Stored reminders are damaged; the original file was preserved.";

struct Reminder {
    std::string id;
    std::string title;
    std::string body;
    std::uint64_t at = 0;

    bool operator==(const Reminder&) const = default;
};

struct ReminderStore {
    std::uint8_t version = 1;
    std::string owner_id;
    // Sorted by `at`, ties in arrival order.
    std::vector<Reminder> reminders;
    // Delivery key -> when it was recorded (epoch milliseconds).
    std::unordered_map<std::string, std::uint64_t> delivered;
};

// The cache shared by `set_reminders` and the delivery thread: empty (null)
// until the first successful `set_reminders` of the run.
using ReminderCache = PoisonableLocked<std::shared_ptr<ReminderStore>>;

// Current system time in epoch milliseconds; 0 before 1970.
std::uint64_t system_now_ms();
using Clock = std::function<std::uint64_t()>;

// Counts Unicode code points of UTF-8 text.
std::size_t count_chars(std::string_view text);
// True when the text holds nothing but Unicode white space.
bool is_blank(std::string_view text);
// The title and body rules shared by reminders and shown notifications: the
// title not blank and at most 240 characters, the body at most 1,000.
bool is_valid_notification_text(std::string_view title, std::string_view body);

bool is_valid_reminder(const Reminder& reminder);

// A reminder from JSON with exactly typed members (strings and an unsigned
// integer `at`); other members are ignored. Nothing when a member is missing
// or of another type.
std::optional<Reminder> reminder_from_json(const Json& value);

// Keeps the valid reminders, the first of each id, at most 10,000, in the
// given order. Fails only for an invalid owner.
std::expected<std::vector<Reminder>, std::string> sanitize_reminders(std::string_view owner_id,
                                                                     std::vector<Reminder> reminders);

std::string reminder_delivery_key(std::string_view owner_id, const Reminder& reminder);
bool is_reminder_due(const ReminderStore& store, const Reminder& reminder, std::uint64_t now);
void prune_delivered(ReminderStore& store, std::uint64_t now);

ReminderStore merge_reminder_store(const std::optional<ReminderStore>& previous, std::string_view owner_id,
                                   std::vector<Reminder> reminders, std::uint64_t now);

// The file's text: compact JSON, members in the order version, ownerId,
// reminders (id, title, body, at), delivered.
std::expected<std::string, std::string> serialize_reminder_store(const ReminderStore& store);
// A stored file's bytes back to a store (the stored list cleaned again).
std::expected<ReminderStore, std::string> parse_reminder_store(std::string_view text);

std::expected<std::optional<ReminderStore>, std::string> load_reminder_store(
    storage::FileOps& ops = storage::system_file_ops());
std::expected<void, std::string> save_reminder_store(const ReminderStore& store,
                                                     storage::FileOps& ops = storage::system_file_ops());

// The body of the `set_reminders` command: answers null or one sentence. The
// clock is read once the lock is held.
Answer set_reminders(ReminderCache& cache, std::string_view owner_id, std::vector<Reminder> reminders,
                     const Clock& now = system_now_ms, storage::FileOps& ops = storage::system_file_ops());

}  // namespace quillora::reminders
