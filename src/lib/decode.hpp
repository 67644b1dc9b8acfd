#pragma once

// Decoders of the record arguments (the reasons only; the dispatcher adds
// the key and command).

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "lib/commands/reminder_commands.hpp"
#include "lib/commands/widget_commands.hpp"

namespace quillora::lib {

std::expected<std::vector<std::uint8_t>, std::string> decode_bytes(const Json& v);
std::expected<ReminderInput, std::string> decode_reminder(const Json& v);
std::expected<std::vector<ReminderInput>, std::string> decode_reminders(const Json& v);
std::expected<WidgetActionInput, std::string> decode_widget_action(const Json& v);

}  // namespace quillora::lib
