/*
 * Parses a JSON argument object into a SaveRequest and writes content back out as JSON text, with
 * no tree built for the byte array. decode_save_request feeds the text to a SaveRequestReader,
 * whose callbacks use the nesting depth and the current top-level key to decide where a value
 * goes. A failing callback stores its error and stops the parse. result() then answers that error,
 * the first missing key or the request, which it moves out, so it is called once, after parsing.
 */
#include "attachments/codec.hpp"

#include <array>
#include <optional>
#include <set>

#include "common/json.hpp"

namespace quillora::attachments {
namespace {

constexpr const char* kCommand = "save_attachment";

std::string arg_error(std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + kCommand + "`: " + std::string(reason);
}

// m_depth is 0 before the root object, 1 among its keys and 2 inside the bytes array.
// m_target_string points into this object's own m_request, so a reader must not be copied or moved
// while parsing.
class SaveRequestReader final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return other("null"); }
    bool boolean(bool) override { return other("boolean"); }
    // The parser reports negative integers here and the others through number_unsigned: in bytes,
    // 255 is stored while 256 and -1 are refused.
    bool number_integer(number_integer_t v) override { return byte_or(v >= 0 && v <= 255, v); }
    bool number_unsigned(number_unsigned_t v) override { return byte_or(v <= 255, v); }
    bool number_float(number_float_t, const string_t&) override { return other("floating point number"); }
    bool binary(binary_t&) override { return other("binary"); }
    bool string(string_t& s) override {
        if (m_depth == 1 && m_target_string) {
            *m_target_string = std::move(s);
            m_seen[m_slot] = true;
            return true;
        }
        return other("string");
    }
    bool start_object(std::size_t) override { return open("map"); }
    bool start_array(std::size_t) override {
        if (m_depth == 1 && m_in_bytes_key) {
            ++m_depth;
            m_collecting = true;
            return true;
        }
        return open("sequence");
    }
    bool end_object() override { return close(); }
    bool end_array() override {
        if (m_collecting && m_depth == 2) {
            m_collecting = false;
            // Set at the closing bracket and not by the elements, so an empty array still counts
            // as present.
            m_seen[4] = true;
        }
        return close();
    }
    bool key(string_t& k) override {
        // Keys nested in ignored values are skipped, so only top-level names must be unique,
        // ignored ones included.
        if (m_depth != 1) return true;
        if (!m_keys.insert(k).second) return fail(k, "duplicate field `" + k + "`");
        m_target_string = nullptr;
        m_in_bytes_key = false;
        m_current_key = k;
        static constexpr std::array<const char*, 4> kTextKeys = {"ownerId", "taskId", "id", "mimeType"};
        std::string* targets[] = {&m_request.owner_id, &m_request.task_id, &m_request.id, &m_request.mime_type};
        for (std::size_t i = 0; i < kTextKeys.size(); ++i) {
            if (k == kTextKeys[i]) {
                m_target_string = targets[i];
                m_slot = i;
            }
        }
        m_in_bytes_key = k == "bytes";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (!m_error) m_error = std::string("invalid JSON: ") + ex.what();
        return false;
    }

    std::expected<SaveRequest, std::string> result() && {
        if (m_error) return std::unexpected(*m_error);
        // The order matches the m_seen slots: text keys use their index in kTextKeys and bytes
        // uses 4, so both arrays must change together. With taskId and bytes both absent, the
        // error names taskId.
        static constexpr std::array<const char*, 5> kOrder = {"ownerId", "taskId", "id", "mimeType", "bytes"};
        for (std::size_t i = 0; i < kOrder.size(); ++i) {
            if (!m_seen[i]) {
                return std::unexpected(arg_error(kOrder[i], std::string("command ") + kCommand +
                                                                " missing required key " + kOrder[i]));
            }
        }
        return std::move(m_request);
    }

private:
    template <typename Int>
    bool byte_or(bool is_byte, Int value) {
        if (m_collecting && m_depth == 2) {
            if (!is_byte) return fail("bytes", "invalid value: integer `" + std::to_string(value) + "`, expected u8");
            m_request.bytes.push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        return other("integer");
    }
    // A value that is not what the current key needs (or belongs to a key we ignore).
    bool other(const char* kind) {
        if (m_collecting && m_depth == 2) return fail("bytes", std::string("invalid type: ") + kind + ", expected u8");
        if (m_depth == 0) return fail("args", std::string("invalid type: ") + kind + ", expected a map");
        if (m_depth == 1 && m_target_string) {
            return fail(m_current_key, std::string("invalid type: ") + kind + ", expected a string");
        }
        if (m_depth == 1 && m_in_bytes_key) return fail("bytes", std::string("invalid type: ") + kind + ", expected a sequence");
        // What is left belongs to an ignored key or lies inside its value, so it is dropped
        // without an error.
        return true;
    }
    bool open(const char* kind) {
        if (m_depth == 0 && std::string_view(kind) != "map") return fail("args", "invalid type: sequence, expected a map");
        // other() lets a nested value through under an ignored key, but fails a map under
        // `mimeType` or an array within bytes.
        if (m_depth == 1 || (m_collecting && m_depth == 2)) {
            if (!other(kind)) return false;
        }
        if (m_depth >= kDefaultJsonDepth) return fail("args", "nesting is too deep");
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        if (m_depth == 1) {
            m_target_string = nullptr;
            m_in_bytes_key = false;
        }
        return true;
    }
    bool fail(std::string_view key, std::string reason) {
        m_error = arg_error(key, reason);
        return false;
    }

    SaveRequest m_request;
    std::array<bool, 5> m_seen{};
    std::size_t m_slot = 0;
    std::string* m_target_string = nullptr;
    std::string m_current_key;
    std::set<std::string> m_keys;
    bool m_in_bytes_key = false;
    bool m_collecting = false;
    std::size_t m_depth = 0;
    std::optional<std::string> m_error;
};

}  // namespace

std::expected<SaveRequest, std::string> decode_save_request(std::string_view args_json) {
    SaveRequestReader reader;
    // The result can be ignored because every refusal leaves m_error set. `true` refuses text
    // after the object, `false` refuses comments.
    Json::sax_parse(args_json.begin(), args_json.end(), &reader, Json::input_format_t::json, true, false);
    return std::move(reader).result();
}

std::string encode_content_answer(std::string_view mime_type, std::span<const std::uint8_t> bytes) {
    std::string out = "{\"bytes\":";
    // A byte needs at most three digits and a comma, as in `255,`, hence four characters each.
    out.reserve(out.size() + bytes.size() * 4 + mime_type.size() + 32);
    append_byte_array(out, bytes);
    out += ",\"mimeType\":";
    out += Json(std::string(mime_type)).dump();
    out.push_back('}');
    return out;
}

}  // namespace quillora::attachments
