/*
 * Hands notifications and reminder lists to the reminders module: notify reduces success to null,
 * while set_reminders passes the store's own answer on unchanged.
 */
#include "lib/commands/reminder_commands.hpp"

#include "reminders/reminder_store.hpp"
#include "reminders/show_notification.hpp"

namespace quillora::lib {

Answer notify(App&, std::string title, std::string body) {
    auto shown = reminders::show_notification(title, body);
    if (!shown) return std::unexpected(shown.error());
    return Json(nullptr);
}

Answer set_reminders(App&, ReminderAccess& access, std::string owner_id, std::vector<ReminderInput> list) {
    std::vector<reminders::Reminder> reminders;
    reminders.reserve(list.size());
    for (ReminderInput& input : list) {
        // The strings are moved out, so the entries of list are spent after this loop.
        reminders.push_back({std::move(input.id), std::move(input.title), std::move(input.body), input.at});
    }
    return reminders::set_reminders(access.store, owner_id, std::move(reminders));
}

}  // namespace quillora::lib
