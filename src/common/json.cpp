/*
 * Parses JSON strictly, repairs surrogate escapes in JSON text, and writes JSON back out. For
 * parsing, nlohmann's reader sends events to a builder that keeps the open containers on a stack
 * and stops the reader by returning false once it has recorded an error. The surrogate repair is a
 * separate pass over the raw text, which parse_strict_json does not run itself.
 */
#include "common/json.hpp"

#include <vector>

#include "common/ascii.hpp"

namespace quillora {
namespace {

// Builds the DOM through nlohmann's SAX interface so that repeated keys and
// excessive depth can be refused while parsing.
class StrictBuilder final : public JsonValueSax {
public:
    explicit StrictBuilder(std::size_t max_depth) : m_max_depth(max_depth) {}

    bool binary(binary_t&) override { return fail(JsonParseError::Kind::Syntax, "binary values are not JSON"); }

    bool key(string_t& k) override {
        // A key event comes only inside an open object, so the stack is not empty here.
        Frame& top = m_stack.back();
        // The object under construction is itself the set of keys seen so far.
        if (top.value.contains(k)) {
            return fail(JsonParseError::Kind::DuplicateKey, "repeated key \"" + k + "\" in one object");
        }
        // The key waits in its frame until its value is complete. In {"a":[1]} the array gets a
        // frame of its own, and "a" is still pending in the object's frame when the array closes.
        top.pending_key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        // An error recorded earlier is more specific and is kept.
        if (!m_error) {
            m_error = JsonParseError{JsonParseError::Kind::Syntax,
                                     "invalid JSON at byte " + std::to_string(position) + ": " + ex.what()};
        }
        return false;
    }

    std::expected<Json, JsonParseError> result() && {
        if (m_error) return std::unexpected(std::move(*m_error));
        return std::move(m_root);
    }

private:
    struct Frame {
        Json value;
        std::string pending_key;
    };

    bool fail(JsonParseError::Kind kind, std::string message) {
        m_error = JsonParseError{kind, std::move(message)};
        return false;
    }

    bool put(Json v) override {
        // With no container open, the value is the whole document.
        if (m_stack.empty()) {
            m_root = std::move(v);
            return true;
        }
        Frame& top = m_stack.back();
        if (top.value.is_object()) {
            top.value.emplace(std::move(top.pending_key), std::move(v));
        } else {
            top.value.push_back(std::move(v));
        }
        return true;
    }

    bool open(Json container) override {
        // Counts the containers already open: with a limit of 2, [[1]] passes and the third
        // bracket of [[[1]]] is refused. A bare number or string never reaches this check.
        if (m_stack.size() >= m_max_depth) {
            return fail(JsonParseError::Kind::TooDeep, "JSON nesting is deeper than " + std::to_string(m_max_depth));
        }
        m_stack.push_back(Frame{std::move(container), {}});
        return true;
    }

    bool close() override {
        // The finished container is moved out and its frame popped first, so that put sees the
        // parent on top, or an empty stack for the root.
        Json done = std::move(m_stack.back().value);
        m_stack.pop_back();
        return put(std::move(done));
    }

    std::size_t m_max_depth;
    std::vector<Frame> m_stack;
    Json m_root;
    std::optional<JsonParseError> m_error;
};

}  // namespace

std::expected<Json, JsonParseError> parse_strict_json(std::string_view text, std::size_t max_depth) {
    StrictBuilder builder(max_depth);
    // The last two arguments make the reader refuse text after the first value and refuse
    // comments.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
    auto result = std::move(builder).result();
    // A recorded error is returned as it is; the general sentence below covers a parse that failed
    // without recording one.
    if (ok || !result) return result;
    return std::unexpected(JsonParseError{JsonParseError::Kind::Syntax, "invalid JSON"});
}

namespace {
// The code unit of a "\uXXXX" escape starting at text[at] (the backslash), or -1.
int escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = ascii_hex_value(static_cast<unsigned char>(text[i]));
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}
bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
}  // namespace

std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text) {
    std::optional<std::string> out;
    std::size_t at = text.find('\\');
    while (at != std::string_view::npos && at + 1 < text.size()) {
        std::size_t next = at + 2;  // an escape of one character ("\\" included)
        if (const int unit = escaped_unit(text, at); unit >= 0) {
            next = at + 6;
            if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, next))) {
                next += 6;
            } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
                if (!out) out.emplace(text);
                // Six characters replace six, so positions found in text stay valid in out, which
                // is copied only at the first replacement.
                out->replace(at, 6, "\\ufffd");
            }
        }
        at = text.find('\\', next);
    }
    return out;
}

std::string dump_compact(const Json& value) {
    // Strings that are not valid UTF-8 are replaced rather than thrown on,
    // so a serialisation never fails half way.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes) {
    // Room for the worst case: three digits and a comma for each byte, plus the two brackets.
    out.reserve(out.size() + bytes.size() * 4 + 2);
    out.push_back('[');
    char digits[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(',');
        unsigned v = bytes[i];
        std::size_t n = 0;
        // Digits come out lowest first and are then written backwards: 120 is stored as 0, 2, 1.
        // Testing after the first round gives a zero byte its "0".
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n) out.push_back(digits[--n]);
    }
    out.push_back(']');
}

}  // namespace quillora
