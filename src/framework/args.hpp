#pragma once

// Decoding of a command's arguments: one JSON object with camelCase keys.
// Every failure is the framework's argument error, a text that begins
// "invalid args", names the key and the command, and ends with the reason:
//   invalid args `session` for command `speech_stop`: invalid type: string "12", expected u64
//   invalid args `quit` for command `finish_close`: command finish_close missing required key quit
// Keys that a command does not read are ignored. Absent and null read alike
// for optional arguments.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace quillora::framework {

// A binary request's body after its argument line, read by the command as
// it arrives instead of gathered into memory first.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    // Fills up to buffer.size() bytes and answers how many, 0 at the end,
    // nullopt when the body broke off. Called from one thread at a time.
    virtual std::optional<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
    // The number of bytes the page announced it sends.
    std::uint64_t length = 0;
};

struct CallArgs {
    Json object = Json::object();
    // A key of `object` whose value (or the key itself) held a repeated key,
    // with the decoder's description ("duplicate field `kind`").
    std::map<std::string, std::string> duplicates;
    // Large contents travel as arrays of byte values. When parsing was asked
    // to stream one top-level key's array, its elements are decoded into
    // bytes as they are read (a tree of 20 million numbers would cost hundreds
    // of MB); `object` then holds an empty array in the key's place. Holds the
    // decoder's reason instead when an element is not a byte value.
    std::string streamed_key;
    std::optional<std::expected<std::vector<std::uint8_t>, std::string>> streamed_bytes;
    // The streamed bytes are the JSON text of the key's value, sent as a
    // binary request's body (Builder::stream_text), not byte values.
    bool streamed_text = false;
    // The streamed text when the channel keeps it as well, as the base of the
    // page's next delta (text_delta.hpp): one buffer for both, in place of
    // streamed_bytes.
    std::shared_ptr<const std::string> streamed_shared_text;
    // The streamed key's bytes still to be read, when the page announced
    // their number (then streamed_bytes is empty).
    std::shared_ptr<BodyStream> streamed_body;

    // Parses the JSON text of a call's arguments. Repeated keys are remembered
    // per top-level key instead of failing the whole call, so the error can
    // name the argument. Answers an error for text that is not JSON at all.
    // `byte_array_key`, when given, names the top-level key to stream.
    static std::expected<CallArgs, std::string> parse(std::string_view text, std::string_view byte_array_key = {});
    static CallArgs from_json(Json object);

    // The streamed text's bytes, wherever they are held; none when the call
    // has no streamed text or its body was refused.
    std::optional<std::span<const std::uint8_t>> text_bytes() const;
};

// A reason text in the decoder's words, e.g. `invalid type: string "12", expected u64`.
std::string describe_json(const Json& value);
std::string type_mismatch(const Json& value, std::string_view expected);

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);

// Decodes one value (without knowing its key); the error is only the reason.
template <typename T>
using ValueDecoder = std::function<std::expected<T, std::string>(const Json&)>;

std::expected<std::string, std::string> decode_string(const Json& v);
std::expected<bool, std::string> decode_bool(const Json& v);
std::expected<std::uint64_t, std::string> decode_u64(const Json& v);
std::expected<std::int64_t, std::string> decode_i64(const Json& v);
std::expected<std::int32_t, std::string> decode_i32(const Json& v);
std::expected<double, std::string> decode_f64(const Json& v);
std::expected<std::map<std::string, std::string>, std::string> decode_string_map(const Json& v);
std::expected<std::uint8_t, std::string> decode_u8(const Json& v);
// An array of byte values (0 to 255).
std::expected<std::vector<std::uint8_t>, std::string> decode_byte_array(const Json& v);

// Decodes a record given as an object (by field name; other keys ignored;
// missing optional fields read as null) or in its array form (the values in
// field order, exactly one per field).
struct RecordField {
    std::string_view name;
    bool optional = false;  // absent or null allowed
};
std::expected<std::vector<Json>, std::string> record_fields(const Json& v, std::string_view record_name,
                                                            std::span<const RecordField> fields);

template <typename T>
std::expected<std::vector<T>, std::string> decode_array(const Json& v, const ValueDecoder<T>& item) {
    if (!v.is_array()) return std::unexpected(type_mismatch(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& element : v) {
        auto decoded = item(element);
        if (!decoded) return std::unexpected(decoded.error());
        out.push_back(std::move(*decoded));
    }
    return out;
}

// Looks a key up in a call's arguments and decodes it.
class ArgReader {
public:
    ArgReader(const CallArgs& args, std::string_view command) : m_args(args), m_command(command) {}
    ArgReader(CallArgs&&, std::string_view) = delete;  // it keeps a reference

    template <typename T>
    std::expected<T, std::string> required(std::string_view key, const ValueDecoder<T>& decode) const {
        auto found = lookup(key);
        if (!found) return std::unexpected(found.error());
        if (*found == nullptr) return std::unexpected(missing_key_text(m_command, key));
        auto value = decode(**found);
        if (!value) return std::unexpected(invalid_args_text(m_command, key, value.error()));
        return value;
    }

    template <typename T>
    std::expected<std::optional<T>, std::string> optional(std::string_view key, const ValueDecoder<T>& decode) const {
        auto found = lookup(key);
        if (!found) return std::unexpected(found.error());
        if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
        auto value = decode(**found);
        if (!value) return std::unexpected(invalid_args_text(m_command, key, value.error()));
        return std::optional<T>(std::move(*value));
    }

    std::expected<std::string, std::string> string(std::string_view key) const { return required<std::string>(key, decode_string); }
    std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const {
        return optional<std::string>(key, decode_string);
    }
    std::expected<bool, std::string> boolean(std::string_view key) const { return required<bool>(key, decode_bool); }
    std::expected<std::uint64_t, std::string> u64(std::string_view key) const { return required<std::uint64_t>(key, decode_u64); }
    // Any JSON value, null included; only a missing key fails.
    std::expected<Json, std::string> any(std::string_view key) const;
    // A required array of byte values, streamed or from the tree alike.
    std::expected<std::vector<std::uint8_t>, std::string> bytes(std::string_view key) const;

    std::string_view command() const { return m_command; }

private:
    // nullptr when the key is absent; an error when it held a repeated key.
    std::expected<const Json*, std::string> lookup(std::string_view key) const;
    const CallArgs& m_args;
    std::string m_command;
};

}  // namespace quillora::framework
