/*
 * Checks, merges and stores a list of reminders together with a record of the ones already
 * delivered. set_reminders runs the whole path: it cleans the new list, locks the cache, takes the
 * earlier state from the cache or else the file, merges the two, saves, and only then replaces the
 * cached store. The delivered map is shared with the delivery pass; its keys are hashes of owner,
 * id and time, and its values say when each was recorded.
 */
#include "reminders/reminder_store.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_set>

#include "storage/identifiers.hpp"

namespace quillora::reminders {
namespace {

// Decodes the code point starting at `i` and moves past it. Text here comes
// from JSON and is valid UTF-8; a stray byte counts as one character.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    // The high bits of the first byte give the length, and each further byte adds six bits. For E2
    // 82 AC the length is 3 and cp goes 0x2, 0x82, 0x20AC, the euro sign.
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    char32_t cp = b0;
    if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07;
    // ASCII, a stray byte and a sequence cut off by the end of the text take one byte each, so `i`
    // moves on in every case and the callers' loops end.
    if (len == 1 || i + len > s.size()) {
        ++i;
        return b0;
    }
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares with max - b, which cannot wrap, instead of testing a sum that already has.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Null means that the key is absent. A key holding JSON null gives a valid pointer, which the
// callers' type checks then refuse.
const Json* member(const Json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::expected<std::filesystem::path, std::string> store_path() {
    auto dir = storage::app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / kStoreFileName;
}

}  // namespace

std::uint64_t system_now_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 gives 0, not the huge number a negative count would become as
    // unsigned.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Counts code points, neither bytes nor visible characters: an e followed by a combining accent
// counts as 2.
std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) next_code_point(text, i);
    return count;
}

// Empty text is blank as well, since the loop does not run.
bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!is_white_space(next_code_point(text, i))) return false;
    }
    return true;
}

// The title needs at least one character that is not white space, while the body may be empty.
bool is_valid_notification_text(std::string_view title, std::string_view body) {
    return !is_blank(title) && count_chars(title) <= kMaxTitleChars && count_chars(body) <= kMaxBodyChars;
}

bool is_valid_reminder(const Reminder& reminder) {
    return storage::is_valid_identifier(reminder.id) && is_valid_notification_text(reminder.title, reminder.body) &&
           reminder.at >= 1 && reminder.at <= kLatestReminderAt;
}

std::optional<Reminder> reminder_from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json* id = member(value, "id");
    const Json* title = member(value, "title");
    const Json* body = member(value, "body");
    const Json* at = member(value, "at");
    // Parsed JSON numbers are unsigned only when they are whole and not negative, so -1 and 1.5
    // are refused here.
    if (!id || !id->is_string() || !title || !title->is_string() || !body || !body->is_string() || !at ||
        !at->is_number_unsigned()) {
        return std::nullopt;
    }
    return Reminder{id->get<std::string>(), title->get<std::string>(), body->get<std::string>(),
                    at->get<std::uint64_t>()};
}

std::expected<std::vector<Reminder>, std::string> sanitize_reminders(std::string_view owner_id,
                                                                     std::vector<Reminder> reminders) {
    // A bad owner fails the whole call, whereas a bad or repeated reminder is only left out,
    // without an error.
    if (!storage::is_valid_identifier(owner_id)) return std::unexpected(std::string(kOwnerInvalid));
    std::vector<Reminder> kept;
    std::unordered_set<std::string> ids;
    for (Reminder& reminder : reminders) {
        if (kept.size() == kMaxReminders) break;
        // The first valid reminder with an id wins. An invalid one does not reserve its id, so a
        // valid one after it can still be kept.
        if (!is_valid_reminder(reminder) || ids.contains(reminder.id)) continue;
        // Must come before the move, which leaves the reminder's id unspecified.
        ids.insert(reminder.id);
        kept.push_back(std::move(reminder));
    }
    return kept;
}

// The time is part of the key, so a reminder moved to another time can fire again, while a new
// title or body alone does not bring it back.
std::string reminder_delivery_key(std::string_view owner_id, const Reminder& reminder) {
    const std::string at = std::to_string(reminder.at);
    return storage::hash_parts_hex({owner_id, reminder.id, at});
}

bool is_reminder_due(const ReminderStore& store, const Reminder& reminder, std::uint64_t now) {
    return reminder.at <= now && !store.delivered.contains(reminder_delivery_key(store.owner_id, reminder));
}

void prune_delivered(ReminderStore& store, std::uint64_t now) {
    std::erase_if(store.delivered, [now](const auto& entry) {
        // An entry dated in the future, after the clock was set back, counts as new instead of
        // wrapping to a huge age and being dropped.
        const std::uint64_t age = entry.second > now ? 0 : now - entry.second;
        return age >= kDeliveredRetentionMs;
    });
    if (store.delivered.size() <= kMaxDelivered) return;
    std::vector<std::pair<std::uint64_t, std::string>> by_age;
    by_age.reserve(store.delivered.size());
    for (const auto& [key, at] : store.delivered) by_age.emplace_back(at, key);
    const std::size_t excess = by_age.size() - kMaxDelivered;
    // Puts the oldest `excess` entries at the front without sorting the rest. With three entries
    // too many, the first three positions hold the three oldest; equal times are ordered by key.
    std::nth_element(by_age.begin(), by_age.begin() + static_cast<std::ptrdiff_t>(excess), by_age.end());
    for (std::size_t i = 0; i < excess; ++i) store.delivered.erase(by_age[i].second);
}

ReminderStore merge_reminder_store(const std::optional<ReminderStore>& previous, std::string_view owner_id,
                                   std::vector<Reminder> reminders, std::uint64_t now) {
    // Built with the previous owner's id, so after a change of owner no reminder counts as known.
    std::unordered_set<std::string> previous_keys;
    ReminderStore store;
    if (previous) {
        for (const Reminder& reminder : previous->reminders) {
            previous_keys.insert(reminder_delivery_key(previous->owner_id, reminder));
        }
        // Carried over whole, even from another owner, so that switching back does not repeat what
        // was shown, as long as pruning has kept the entries.
        store.delivered = previous->delivered;
    }
    store.owner_id = owner_id;
    // A delivery pass walks the list in order and stops at its batch limit, so sorting by time
    // serves the earliest first. Equal times keep the order they came in.
    std::stable_sort(reminders.begin(), reminders.end(),
                     [](const Reminder& a, const Reminder& b) { return a.at < b.at; });
    // Reminders that arrive more than a minute late without having been known
    // before are recorded as delivered, so that they never fire.
    for (const Reminder& reminder : reminders) {
        // With a grace of 60000 ms, a reminder at 100000 may still fire when now is 160000, but
        // not at 160001. The saturating sum keeps a very large time from wrapping and looking
        // late.
        if (saturating_add(reminder.at, kLateArrivalGraceMs) >= now) continue;
        std::string key = reminder_delivery_key(owner_id, reminder);
        // Known from the earlier list but perhaps not shown yet, for instance because the program
        // was not running; it is left to the delivery pass.
        if (previous_keys.contains(key)) continue;
        // An entry that already exists keeps its first time, so sending the same list again does
        // not prolong its retention.
        store.delivered.try_emplace(std::move(key), now);
    }
    store.reminders = std::move(reminders);
    prune_delivered(store, now);
    return store;
}

// ordered_json keeps the order of insertion. dump throws on a string that is not valid UTF-8, and
// the catch turns that into an error.
std::expected<std::string, std::string> serialize_reminder_store(const ReminderStore& store) {
    try {
        nlohmann::ordered_json reminders = nlohmann::ordered_json::array();
        for (const Reminder& reminder : store.reminders) {
            nlohmann::ordered_json item;
            item["id"] = reminder.id;
            item["title"] = reminder.title;
            item["body"] = reminder.body;
            item["at"] = reminder.at;
            reminders.push_back(std::move(item));
        }
        // Keys in a fixed order so that equal stores give equal files.
        std::vector<std::pair<std::string_view, std::uint64_t>> entries(store.delivered.begin(),
                                                                        store.delivered.end());
        std::sort(entries.begin(), entries.end());
        nlohmann::ordered_json delivered = nlohmann::ordered_json::object();
        for (const auto& [key, at] : entries) delivered[std::string(key)] = at;

        nlohmann::ordered_json document;
        document["version"] = store.version;
        document["ownerId"] = store.owner_id;
        document["reminders"] = std::move(reminders);
        document["delivered"] = std::move(delivered);
        return document.dump();
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(std::string(kNotSerialized));
    }
}

// A wrong shape anywhere refuses the whole file as damaged, while a reminder of the right shape
// with unacceptable values is only dropped by sanitize_reminders at the end.
std::expected<ReminderStore, std::string> parse_reminder_store(std::string_view text) {
    const std::string damaged(kStoreDamaged);
    auto parsed = parse_strict_json(text);
    if (!parsed || !parsed->is_object()) return std::unexpected(damaged);
    const Json& document = *parsed;
    const Json* version = member(document, "version");
    const Json* owner = member(document, "ownerId");
    const Json* list = member(document, "reminders");
    const Json* delivered = member(document, "delivered");
    // The bound comes before the narrowing to 8 bits: 257 would otherwise become 1 and pass the
    // version check.
    if (!version || !version->is_number_unsigned() || version->get<std::uint64_t>() > 255 || !owner ||
        !owner->is_string() || !list || !list->is_array() || !delivered || !delivered->is_object()) {
        return std::unexpected(damaged);
    }
    ReminderStore store;
    store.version = static_cast<std::uint8_t>(version->get<std::uint64_t>());
    store.owner_id = owner->get<std::string>();
    std::vector<Reminder> reminders;
    reminders.reserve(list->size());
    for (const Json& item : *list) {
        auto reminder = reminder_from_json(item);
        if (!reminder) return std::unexpected(damaged);
        reminders.push_back(std::move(*reminder));
    }
    for (const auto& [key, at] : delivered->items()) {
        if (!at.is_number_unsigned()) return std::unexpected(damaged);
        store.delivered.emplace(key, at.get<std::uint64_t>());
    }
    // Runs after the shape checks, so a file of another version with a different layout is
    // reported as damaged. Too many delivered entries get this same answer.
    if (store.version != 1 || store.delivered.size() > kMaxDelivered) {
        return std::unexpected(std::string(kVersionUnsupported));
    }
    auto cleaned = sanitize_reminders(store.owner_id, std::move(reminders));
    if (!cleaned) return std::unexpected(cleaned.error());
    store.reminders = std::move(*cleaned);
    return store;
}

std::expected<std::optional<ReminderStore>, std::string> load_reminder_store(storage::FileOps& ops) {
    auto path = store_path();
    if (!path) return std::unexpected(path.error());
    auto bytes = storage::read_bounded(*path, kStoreFileLimit, ops);
    if (!bytes) return std::unexpected(bytes.error());
    // Nothing to read is not an error: the empty optional tells set_reminders to start without an
    // earlier store.
    if (!*bytes) return std::optional<ReminderStore>();
    const auto& data = **bytes;
    auto store = parse_reminder_store(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!store) return std::unexpected(store.error());
    return std::optional<ReminderStore>(std::move(*store));
}

std::expected<void, std::string> save_reminder_store(const ReminderStore& store, storage::FileOps& ops) {
    auto text = serialize_reminder_store(store);
    if (!text) return std::unexpected(text.error());
    // The same limit that load_reminder_store reads with, so a file too large to be loaded again
    // is not written.
    if (text->size() > kStoreFileLimit) return std::unexpected(std::string(kNotSerialized));
    auto path = store_path();
    if (!path) return std::unexpected(path.error());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
    return storage::atomic_write(*path, std::span<const std::uint8_t>(bytes, text->size()), ops);
}

Answer set_reminders(ReminderCache& cache, std::string_view owner_id, std::vector<Reminder> reminders,
                     const Clock& now, storage::FileOps& ops) {
    // Done before the lock is taken, so an invalid owner touches neither the cache nor the file.
    auto cleaned = sanitize_reminders(owner_id, std::move(reminders));
    if (!cleaned) return std::unexpected(cleaned.error());

    // Held through load, merge and save. A delivery pass takes the lock of the same cache, so its
    // delivered entries cannot be lost between the copy and the replacement.
    auto access = cache.lock();
    if (!access) return std::unexpected(std::string(kLockFailed));
    std::shared_ptr<ReminderStore>& cached = **access;

    std::optional<ReminderStore> previous;
    if (cached) {
        // A copy, so that the cached store stays as it was if the save below fails.
        previous = *cached;
    } else {
        auto loaded = load_reminder_store(ops);
        // An unreadable or damaged file ends the call here and is not overwritten, which would
        // discard its delivered record.
        if (!loaded) return std::unexpected(loaded.error());
        previous = std::move(*loaded);
    }
    ReminderStore store = merge_reminder_store(previous, owner_id, std::move(*cleaned), now());
    auto saved = save_reminder_store(store, ops);
    if (!saved) return std::unexpected(saved.error());
    // Only after a successful save, so that the cache does not run ahead of the file. Anyone still
    // holding the old pointer keeps the old store.
    cached = std::make_shared<ReminderStore>(std::move(store));
    return Json(nullptr);
}

}  // namespace quillora::reminders
