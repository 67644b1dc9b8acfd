#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The attachment commands carry contents as JSON arrays of byte values. A
// 20 MB content as a JSON tree costs hundreds of MB, so these read and write
// the command's JSON text directly, in the command's own shape.
namespace quillora::attachments {

struct SaveRequest {
    std::string owner_id;
    std::string task_id;
    std::string id;
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
};

// Decodes save_attachment's argument object ({ownerId, taskId, id, mimeType,
// bytes}; other keys ignored) straight into bytes. Errors have the dispatcher's
// "invalid args `key` for command `save_attachment`: reason" form.
std::expected<SaveRequest, std::string> decode_save_request(std::string_view args_json);

// The JSON text of read_attachment's answer {"mimeType":…,"bytes":[…]}.
std::string encode_content_answer(std::string_view mime_type, std::span<const std::uint8_t> bytes);

}  // namespace quillora::attachments
