#pragma once

// Reminders and notifications.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/commands/common.hpp"

namespace quillora::lib {

// One decoded Reminder argument ({id, title, body, at} or its array form).
// Only the JSON types are checked here; the validity rules are the body's.
struct ReminderInput {
    std::string id;
    std::string title;
    std::string body;
    std::uint64_t at = 0;
    bool operator==(const ReminderInput&) const = default;
};

Answer notify(App& app, std::string title, std::string body);  // inline
Answer set_reminders(App& app, ReminderAccess& reminders, std::string owner_id,
                     std::vector<ReminderInput> list);  // async

}  // namespace quillora::lib
