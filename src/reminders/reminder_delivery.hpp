#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "reminders/reminder_store.hpp"
#include "reminders/show_notification.hpp"

// Shows the cached reminders as they come due, while the main window may be
// hidden: one pass every five seconds, at most ten reminders a pass, each
// recorded and saved before it is shown so that none is shown twice.
namespace quillora::reminders {

inline constexpr std::chrono::seconds kDeliveryPeriod{5};
inline constexpr std::size_t kMaxRemindersPerPass = 10;
inline constexpr std::uint64_t kLatenessLimitMs = 86'400'000;
inline constexpr std::uint64_t kSaveFailureReportIntervalMs = 60'000;

inline constexpr const char* kReminderErrorEvent = "desktop-reminder-error";
inline constexpr const char* kReminderNotShown =
    "Windows could not display a reminder. Check Windows notification settings.";
inline constexpr const char* kReminderNotSaved = "Reminder delivery could not be saved.";

struct DeliveryHooks {
    Clock now = system_now_ms;
    std::function<std::expected<void, std::string>(std::string_view title, std::string_view body)> show =
        [](std::string_view title, std::string_view body) { return show_notification(title, body); };
    // Sends `desktop-reminder-error` with this message to every window.
    std::function<void(const std::string& message)> emit_error;
    std::function<std::expected<void, std::string>(const ReminderStore&)> save = [](const ReminderStore& store) {
        return save_reminder_store(store);
    };
};

class ReminderDelivery {
public:
    ReminderDelivery(ReminderCache& cache, DeliveryHooks hooks) : m_cache(cache), m_hooks(std::move(hooks)) {}

    // One pass over the cached store.
    void run_pass();
    // Sleeps a period, runs a pass, forever.
    [[noreturn]] void run_forever();

private:
    ReminderCache& m_cache;
    DeliveryHooks m_hooks;
    std::uint64_t m_last_save_failure_report = 0;
};

// Starts the detached delivery thread; it runs until the process ends, so the
// cache must live as long.
void start_reminder_delivery_thread(ReminderCache& cache, DeliveryHooks hooks);

}  // namespace quillora::reminders
