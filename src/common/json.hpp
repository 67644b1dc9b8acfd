#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillora {

using Json = nlohmann::json;
// A JSON value that keeps its keys in insertion order: payloads whose key
// order is part of what the page sees (event payloads).
using OrderedJson = nlohmann::ordered_json;

// Everything a command answers: a JSON value, or one error sentence for the user.
using Answer = std::expected<Json, std::string>;

struct JsonParseError {
    enum class Kind { Syntax, DuplicateKey, TooDeep };
    Kind kind;
    std::string message;
};

inline constexpr std::size_t kDefaultJsonDepth = 256;

// Parses JSON from outside the process (files, pages). Stricter than
// nlohmann's DOM parser: a repeated key in one object is refused (nlohmann
// would silently keep the last one), nesting is limited, and integers stay
// integers (unsigned when non-negative) while fractions and exponents stay floats.
std::expected<Json, JsonParseError> parse_strict_json(std::string_view text,
                                                      std::size_t max_depth = kDefaultJsonDepth);

// A page's JSON text can hold a lone UTF-16 surrogate escape ("\ud83d" of an
// emoji cut in half), which no UTF-8 string can carry and the reader refuses.
// Answers the text with every such escape replaced by "\ufffd" (the
// replacement character, as a browser turns a lone surrogate into text), or
// nothing when there is none, which is the common case and costs no copy.
// Escaped pairs stay; the text keeps its length, so error offsets still hold.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text);

// Canonical compact form: keys sorted (nlohmann's object is ordered by key), no blanks.
std::string dump_compact(const Json& value);

// Appends `bytes` as a JSON array of numbers ("[0,17,255]"), as dump_compact
// would write them, without building a tree of one value per byte.
void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes);

// nlohmann's SAX events reduced to three: a value, a container that opens
// (an empty object or array), and the innermost open container that closes.
// The tree builders of the program sit on it.
class JsonValueSax : public nlohmann::json_sax<Json> {
public:
    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

protected:
    virtual bool put(Json value) = 0;
    virtual bool open(Json container) = 0;
    virtual bool close() = 0;
};

}  // namespace quillora
