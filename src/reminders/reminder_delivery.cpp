/*
 * Takes due reminders from the shared cache and hands them to the notification hook on a detached
 * thread. A pass holds the cache lock from start to end, so no list can be replaced under it, and
 * the first failed save ends it.
 */
#include "reminders/reminder_delivery.hpp"

#include <thread>
#include <vector>

namespace quillora::reminders {

void ReminderDelivery::run_pass() {
    auto access = m_cache.lock();
    if (!access) return;
    const std::shared_ptr<ReminderStore>& cached = **access;
    if (!cached) return;
    ReminderStore& store = *cached;
    const std::uint64_t now = m_hooks.now();

    std::vector<Reminder> batch;
    for (const Reminder& reminder : store.reminders) {
        if (batch.size() == kMaxRemindersPerPass) break;
        if (is_reminder_due(store, reminder, now)) batch.push_back(reminder);
    }

    for (const Reminder& reminder : batch) {
        const std::string key = reminder_delivery_key(store.owner_id, reminder);
        store.delivered.insert_or_assign(key, now);
        prune_delivered(store, now);
        if (!m_hooks.save(store)) {
            // Not recorded after all: the reminder stays due for a later pass.
            store.delivered.erase(key);
            // A clock that was set back gives 0 here instead of wrapping to a huge interval.
            const std::uint64_t since_report = now > m_last_save_failure_report ? now - m_last_save_failure_report : 0;
            if (since_report > kSaveFailureReportIntervalMs) {
                m_hooks.emit_error(kReminderNotSaved);
                m_last_save_failure_report = now;
            }
            return;
        }
        // More than a day late: already recorded as delivered, so it is dropped without being
        // shown. The batch holds only reminders with `at` <= `now`, so the subtraction cannot
        // wrap.
        if (now - reminder.at > kLatenessLimitMs) continue;
        if (!m_hooks.show(reminder.title, reminder.body)) m_hooks.emit_error(kReminderNotShown);
    }
}

void ReminderDelivery::run_forever() {
    for (;;) {
        std::this_thread::sleep_for(kDeliveryPeriod);
        run_pass();
    }
}

void start_reminder_delivery_thread(ReminderCache& cache, DeliveryHooks hooks) {
    std::thread([&cache, hooks = std::move(hooks)]() mutable {
        ReminderDelivery delivery(cache, std::move(hooks));
        delivery.run_forever();
    }).detach();
}

}  // namespace quillora::reminders
