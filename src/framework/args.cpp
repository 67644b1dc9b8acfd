/*
 * Turns the JSON text of a call into CallArgs, then into typed values or error sentences.
 * CallArgs::parse drives a SAX builder that makes a tree, notes repeated keys instead of failing
 * on them, and can decode one top-level array straight to bytes. ArgReader later looks a key up,
 * and that is when a recorded duplicate or a bad byte becomes an error naming the command and key.
 * The decode functions return bare reasons, so they also serve for nested values;
 * invalid_args_text adds the command and key around them.
 */
#include "framework/args.hpp"

#include <limits>
#include <set>

namespace quillora::framework {
namespace {

// Escapes the string as JSON. Invalid UTF-8 is replaced, since the default handler of dump would
// throw while an error message is being built.
std::string quote(const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); }

// The JSON writer gives the short form that reads back as the same number, so 1.0 stays "1.0"
// where std::to_string would give "1.000000".
std::string float_text(double d) {
    Json j(d);
    return j.dump();
}

// Builds the argument object with last-wins semantics while recording, per
// top-level key, the first repeated key found under it. The array under
// `byte_key` (top level only) is decoded into bytes instead of a tree; the
// values inside a non-byte element of it are read and dropped.
class ArgsBuilder final : public JsonValueSax {
public:
    explicit ArgsBuilder(std::string_view byte_key) : m_byte_key(byte_key) {}

    // JSON text has no binary values, so the parser has no cause to call this; returning false
    // would stop the parse.
    bool binary(binary_t&) override { return false; }
    bool key(string_t& k) override {
        Frame& top = m_stack.back();
        // With one frame open the key belongs to the root object. Deeper keys leave m_top_key
        // alone, so a repeat anywhere below is filed under the argument that contains it:
        // {"a":{"b":1,"b":2}} records "duplicate field `b`" under "a".
        if (m_stack.size() == 1) m_top_key = k;
        if (!top.keys.insert(k).second && !duplicates.contains(m_top_key))
            duplicates.emplace(m_top_key, "duplicate field `" + k + "`");
        // Moved last, because the duplicate check and its message above still read k.
        top.pending = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

    Json root;
    std::map<std::string, std::string> duplicates;
    std::string error;
    std::optional<std::expected<std::vector<std::uint8_t>, std::string>> streamed;

private:
    enum class Mode { Build, Stream, Discard };
    // One open container. Each has its own key set, so the same key in two sibling objects is no
    // duplicate; keys are also checked inside discarded containers.
    struct Frame {
        Json value;
        std::set<std::string> keys;
        std::string pending;
        Mode mode = Mode::Build;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> bad;  // the first element that is not a byte
    };
    // Stores a finished value, scalar or closed container, in the innermost open container; with
    // none open it is the root.
    bool put(Json v) override {
        if (m_stack.empty()) {
            root = std::move(v);
            return true;
        }
        Frame& top = m_stack.back();
        switch (top.mode) {
            case Mode::Discard: return true;
            case Mode::Stream:
                // After the first bad element the rest are skipped, so the error reported is the
                // earliest one in the array.
                if (!top.bad) {
                    if (auto b = decode_u8(v)) top.bytes.push_back(*b);
                    else top.bad = std::move(b.error());
                }
                return true;
            case Mode::Build: break;
        }
        // Assignment overwrites an earlier value of the same key, which gives the last-wins
        // result. It relies on key() having set `pending` just before.
        if (top.value.is_object()) top.value[top.pending] = std::move(v);
        else top.value.push_back(std::move(v));
        return true;
    }
    bool open(Json c) override {
        // Bounds the nesting of the tree. Setting `error` here matters because a handler that
        // returns false does not lead to a parse_error call.
        if (m_stack.size() >= kDefaultJsonDepth) {
            error = "arguments are nested too deeply";
            return false;
        }
        Mode mode = Mode::Build;
        if (!m_stack.empty()) {
            const Frame& top = m_stack.back();
            // Anything opened inside a streamed or discarded container is discarded too. For
            // {"data":[1,[2]]} with byte key "data", the outer array streams and the inner one is
            // dropped; on closing it reaches put() as an empty array and becomes the bad element,
            // "invalid type: sequence, expected u8".
            if (top.mode != Mode::Build) mode = Mode::Discard;
            else if (!m_byte_key.empty() && m_stack.size() == 1 && top.value.is_object() && c.is_array() &&
                     top.pending == m_byte_key)
                mode = Mode::Stream;
        }
        m_stack.push_back(Frame{std::move(c), {}, {}, mode, {}, {}});
        return true;
    }
    bool close() override {
        // The frame is popped before put(), so that the value lands in the parent, whose `pending`
        // still holds the key this container was opened under.
        Frame done = std::move(m_stack.back());
        m_stack.pop_back();
        if (done.mode == Mode::Stream) {
            // A repeated byte array replaces the earlier result; the duplicate record still makes
            // a later read of that key fail.
            if (done.bad) streamed.emplace(std::unexpected(std::move(*done.bad)));
            else streamed.emplace(std::move(done.bytes));
        }
        // Streamed and dropped containers leave an empty one of their kind,
        // which is all a type error needs to describe them.
        return put(std::move(done.value));
    }
    std::vector<Frame> m_stack;
    std::string m_top_key;
    std::string m_byte_key;
};

}  // namespace

// An empty `byte_array_key` turns streaming off. Repeated keys do not fail the parse, and a valid
// text whose root is not an object gives a CallArgs without arguments.
std::expected<CallArgs, std::string> CallArgs::parse(std::string_view text, std::string_view byte_array_key) {
    // A text cut inside an emoji is still the user's text: its lone half
    // arrives as the replacement character instead of failing the call.
    const std::optional<std::string> mended = replace_lone_surrogate_escapes(text);
    // `text` now views the string owned by `mended`, which therefore has to live until the parse
    // is done.
    if (mended) text = *mended;
    ArgsBuilder builder(byte_array_key);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
    if (!ok) return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
    CallArgs args;
    if (builder.root.is_object()) {
        args.object = std::move(builder.root);
        args.duplicates = std::move(builder.duplicates);
        if (builder.streamed) {
            args.streamed_key = std::string(byte_array_key);
            args.streamed_bytes = std::move(builder.streamed);
        }
    }
    return args;
}

// Takes a ready tree, which can hold no repeated keys, so no duplicates are recorded and nothing
// is streamed.
CallArgs CallArgs::from_json(Json object) {
    CallArgs args;
    if (object.is_object()) args.object = std::move(object);
    return args;
}

// Names the kind of a value, with its content for scalars, for use in type errors: 5 gives
// "integer `5`", null gives "unit value". Containers are named without their content.
std::string describe_json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "unit value";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + quote(v.get<std::string>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string type_mismatch(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// The reason names command and key again, so key "url" of "fetch" gives "invalid args `url` for
// command `fetch`: command fetch missing required key url".
std::string missing_key_text(std::string_view command, std::string_view key) {
    return invalid_args_text(command, key,
                             "command " + std::string(command) + " missing required key " + std::string(key));
}

std::expected<std::string, std::string> decode_string(const Json& v) {
    if (!v.is_string()) return std::unexpected(type_mismatch(v, "a string"));
    return v.get<std::string>();
}

std::expected<bool, std::string> decode_bool(const Json& v) {
    if (!v.is_boolean()) return std::unexpected(type_mismatch(v, "a boolean"));
    return v.get<bool>();
}

std::expected<std::uint64_t, std::string> decode_u64(const Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // The parser stores non-negative integers as unsigned, but a tree built in code may hold them
    // as signed, so both forms are accepted.
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i >= 0) return static_cast<std::uint64_t>(i);
        return std::unexpected("invalid value: integer `" + std::to_string(i) + "`, expected u64");
    }
    return std::unexpected(type_mismatch(v, "u64"));
}

std::expected<std::int64_t, std::string> decode_i64(const Json& v) {
    // is_number_integer() is also true for unsigned values, so they are excluded here and
    // range-checked below; otherwise a value over the i64 maximum would come out negative.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
        return std::unexpected("invalid value: integer `" + std::to_string(u) + "`, expected i64");
    }
    return std::unexpected(type_mismatch(v, "i64"));
}

std::expected<std::int32_t, std::string> decode_i32(const Json& v) {
    auto wide = decode_i64(v);
    if (!wide) {
        // An unsigned value fails decode_i64 by being too large, not by its type, so it gets the
        // range message, worded for i32 instead of i64.
        if (v.is_number_unsigned())
            return std::unexpected("invalid value: integer `" + std::to_string(v.get<std::uint64_t>()) + "`, expected i32");
        return std::unexpected(type_mismatch(v, "i32"));
    }
    if (*wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max())
        return std::unexpected("invalid value: integer `" + std::to_string(*wide) + "`, expected i32");
    return static_cast<std::int32_t>(*wide);
}

std::expected<double, std::string> decode_f64(const Json& v) {
    if (!v.is_number()) return std::unexpected(type_mismatch(v, "f64"));
    // Integers are accepted as well; those beyond 2^53 may be rounded.
    return v.get<double>();
}

// One value that is not a string fails the whole map, and the error does not say under which key
// it was.
std::expected<std::map<std::string, std::string>, std::string> decode_string_map(const Json& v) {
    if (!v.is_object()) return std::unexpected(type_mismatch(v, "a map"));
    std::map<std::string, std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it.value().is_string()) return std::unexpected(type_mismatch(it.value(), "a string"));
        out.emplace(it.key(), it.value().get<std::string>());
    }
    return out;
}

// Accepts 0 to 255 in either integer form. 256 and -1 are range errors, while 1.0 is a type error
// because it is stored as floating point.
std::expected<std::uint8_t, std::string> decode_u8(const Json& b) {
    if (b.is_number_unsigned()) {
        const auto u = b.get<std::uint64_t>();
        if (u > 255) return std::unexpected("invalid value: integer `" + std::to_string(u) + "`, expected u8");
        return static_cast<std::uint8_t>(u);
    }
    if (b.is_number_integer()) {
        const auto i = b.get<std::int64_t>();
        if (i < 0 || i > 255) return std::unexpected("invalid value: integer `" + std::to_string(i) + "`, expected u8");
        return static_cast<std::uint8_t>(i);
    }
    return std::unexpected(type_mismatch(b, "u8"));
}

std::expected<std::vector<std::uint8_t>, std::string> decode_byte_array(const Json& v) {
    return decode_array<std::uint8_t>(v, decode_u8);
}

// Reads a record given as an array in field order or as an object by name. Result i belongs to
// fields[i] in both forms. The array form needs the exact length, optional fields included;
// unknown keys of an object are ignored.
std::expected<std::vector<Json>, std::string> record_fields(const Json& v, std::string_view record_name,
                                                            std::span<const RecordField> fields) {
    std::vector<Json> out;
    out.reserve(fields.size());
    if (v.is_array()) {
        if (v.size() != fields.size())
            return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct " +
                                   std::string(record_name) + " with " + std::to_string(fields.size()) + " elements");
        for (std::size_t i = 0; i < fields.size(); ++i) out.push_back(v[i]);
        return out;
    }
    if (!v.is_object()) return std::unexpected(type_mismatch(v, "struct " + std::string(record_name)));
    for (const RecordField& f : fields) {
        auto it = v.find(std::string(f.name));
        if (it == v.end()) {
            if (!f.optional) return std::unexpected("missing field `" + std::string(f.name) + "`");
            // A null holds the place of an absent optional field, so later fields keep their
            // index; an absent field and an explicit null look the same to the caller.
            out.emplace_back(nullptr);
        } else {
            out.push_back(*it);
        }
    }
    return out;
}

// Has three outcomes: an error for a key with a recorded duplicate, a null pointer for an absent
// key, or a pointer into the argument object, valid while that object is unchanged. A duplicate
// thus fails a call when its key is read, not before.
std::expected<const Json*, std::string> ArgReader::lookup(std::string_view key) const {
    const std::string k(key);
    if (auto d = m_args.duplicates.find(k); d != m_args.duplicates.end())
        return std::unexpected(invalid_args_text(m_command, key, d->second));
    auto it = m_args.object.find(k);
    if (it == m_args.object.end()) return static_cast<const Json*>(nullptr);
    return &*it;
}

// Gives a view, not a copy, so the CallArgs must outlive its use. Shared text takes precedence
// over streamed bytes, and a streamed decoding error gives nothing here.
std::optional<std::span<const std::uint8_t>> CallArgs::text_bytes() const {
    if (!streamed_text) return std::nullopt;
    if (streamed_shared_text)
        return std::span(reinterpret_cast<const std::uint8_t*>(streamed_shared_text->data()),
                         streamed_shared_text->size());
    if (streamed_bytes && *streamed_bytes) return std::span<const std::uint8_t>(**streamed_bytes);
    return std::nullopt;
}

std::expected<Json, std::string> ArgReader::any(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return std::unexpected(found.error());
    // Absent is not the same as null: a key present with the value null passes and is returned as
    // null.
    if (*found == nullptr) return std::unexpected(missing_key_text(m_command, key));
    return **found;
}

std::expected<std::vector<std::uint8_t>, std::string> ArgReader::bytes(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return std::unexpected(missing_key_text(m_command, key));
    std::expected<std::vector<std::uint8_t>, std::string> value;
    // The tree holds just an empty array for a streamed key, so decoding that would silently give
    // no bytes; the streamed result, or its error, is copied instead. Other keys, and values that
    // are not arrays, go through the tree.
    if (m_args.streamed_bytes && m_args.streamed_key == key && (*found)->is_array()) value = *m_args.streamed_bytes;
    else value = decode_byte_array(**found);
    if (!value) return std::unexpected(invalid_args_text(m_command, key, value.error()));
    return value;
}

}  // namespace quillora::framework
