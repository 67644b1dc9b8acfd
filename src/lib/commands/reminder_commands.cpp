#include "lib/commands/reminder_commands.hpp"

namespace quillora::lib {

Answer notify(App&, std::string, std::string) { return not_available_yet(); }
Answer set_reminders(App&, ReminderAccess&, std::string, std::vector<ReminderInput>) { return not_available_yet(); }

}  // namespace quillora::lib
