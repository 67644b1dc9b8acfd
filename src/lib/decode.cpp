/*
 * Turns the JSON record arguments of commands into typed inputs. Each record decoder has
 * record_fields split the value by a static field list, then decodes the entries by position in
 * that list and returns the first error it meets, so a caller gets either a whole input or one
 * reason.
 */
#include "lib/decode.hpp"

#include "framework/args.hpp"

namespace quillora::lib {

using namespace framework;

std::expected<std::vector<std::uint8_t>, std::string> decode_bytes(const Json& v) { return decode_byte_array(v); }

std::expected<ReminderInput, std::string> decode_reminder(const Json& v) {
    // The indexes below follow this order, so a field moved here must be moved there too.
    static constexpr RecordField fields[] = {{"id"}, {"title"}, {"body"}, {"at"}};
    auto f = record_fields(v, "Reminder", fields);
    if (!f) return std::unexpected(f.error());
    auto id = decode_string((*f)[0]);
    if (!id) return std::unexpected(id.error());
    auto title = decode_string((*f)[1]);
    if (!title) return std::unexpected(title.error());
    auto body = decode_string((*f)[2]);
    if (!body) return std::unexpected(body.error());
    auto at = decode_u64((*f)[3]);
    if (!at) return std::unexpected(at.error());
    return ReminderInput{*id, *title, *body, *at};
}

std::expected<std::vector<ReminderInput>, std::string> decode_reminders(const Json& v) {
    return decode_array<ReminderInput>(v, decode_reminder);
}

std::expected<WidgetActionInput, std::string> decode_widget_action(const Json& v) {
    static constexpr RecordField fields[] = {{"kind"}, {"taskId", true}, {"date", true}};
    auto f = record_fields(v, "WidgetAction", fields);
    if (!f) return std::unexpected(f.error());
    auto kind = decode_string((*f)[0]);
    if (!kind) return std::unexpected(kind.error());
    WidgetActionInput out{*kind, std::nullopt, std::nullopt};
    // A null entry leaves task_id empty, while a value that is present but does not decode fails
    // the whole action; date below works the same way.
    if (!(*f)[1].is_null()) {
        auto task = decode_string((*f)[1]);
        if (!task) return std::unexpected(task.error());
        out.task_id = *task;
    }
    if (!(*f)[2].is_null()) {
        auto date = decode_string((*f)[2]);
        if (!date) return std::unexpected(date.error());
        out.date = *date;
    }
    return out;
}

}  // namespace quillora::lib
