#include "storage/fast_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <locale.h>
#include <mutex>
#include <set>
#include <vector>

#include <simdjson.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quillora::storage {
namespace {

namespace dom = simdjson::dom;

// Checks stored text by the same rules as the strict reader (repeated keys,
// nesting depth) and finds the top-level version, without building a tree:
// a save only needs to know that the file it replaces is sound.
class StoredCheck final : public nlohmann::json_sax<Json> {
public:
    static std::optional<bool> run(std::string_view text) {
        StoredCheck check;
        if (!Json::sax_parse(text.begin(), text.end(), &check, Json::input_format_t::json, true, false)) {
            return std::nullopt;
        }
        return check.m_root_is_object && check.m_version_two;
    }

    bool null() override { return scalar(false); }
    bool boolean(bool) override { return scalar(false); }
    bool number_integer(number_integer_t v) override { return scalar(v == 2); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v == 2); }
    bool number_float(number_float_t, const string_t&) override { return scalar(false); }
    bool string(string_t&) override { return scalar(false); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        auto& keys = m_keys.back();
        if (keys.contains(k)) return false;
        m_at_version = m_keys.size() == 1 && k == "version";
        keys.insert(std::move(k));
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar(bool is_two) {
        if (m_at_version) m_version_two = is_two;
        m_at_version = false;
        return true;
    }
    bool open(bool object) {
        if (m_keys.empty()) m_root_is_object = object;
        if (m_at_version) m_version_two = false;
        m_at_version = false;
        if (m_keys.size() >= kDefaultJsonDepth) return false;
        m_keys.emplace_back();
        return true;
    }
    bool close() {
        m_keys.pop_back();
        return true;
    }

    std::vector<std::set<std::string, std::less<>>> m_keys;  // arrays keep an empty set
    bool m_root_is_object = false;
    bool m_at_version = false;
    bool m_version_two = false;
};

// Small objects are checked pair by pair; larger ones through a sorted copy.
bool has_repeated_key(dom::object object, std::vector<std::string_view>& scratch) {
    scratch.clear();
    for (auto field : object) scratch.push_back(field.key);
    if (scratch.size() <= 8) {
        for (std::size_t i = 1; i < scratch.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (scratch[i] == scratch[j]) return true;
            }
        }
        return false;
    }
    std::sort(scratch.begin(), scratch.end());
    return std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end();
}

// Containers deeper than the strict reader allows, or a repeated key anywhere.
bool sound(dom::element element, std::size_t depth, std::vector<std::string_view>& scratch) {
    switch (element.type()) {
        case dom::element_type::ARRAY:
            if (depth >= kDefaultJsonDepth) return false;
            for (auto item : dom::array(element)) {
                if (!sound(item, depth + 1, scratch)) return false;
            }
            return true;
        case dom::element_type::OBJECT: {
            if (depth >= kDefaultJsonDepth) return false;
            const dom::object object(element);
            if (has_repeated_key(object, scratch)) return false;
            for (auto field : object) {
                if (!sound(field.value, depth + 1, scratch)) return false;
            }
            return true;
        }
        default: return true;
    }
}

// "-0" is a signed integer to the strict reader but looks like 0 in simdjson's
// tree; such rare texts are left to the strict reader. Dates and other
// strings only trip this when "-0" ends a token there too, which costs time, not truth.
bool has_minus_zero_integer(std::string_view text) {
    for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
        if (at + 2 == text.size()) return true;
        const char next = text[at + 2];
        if (next == ',' || next == ']' || next == '}' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
            return true;
        }
    }
    return false;
}

// The kept parser's buffers grow with the largest file seen, so after a file
// above this size they are given back.
constexpr std::size_t kKeptParserLimit = 16u << 20;

// Gives the parser's buffers back after a large file, on every way out.
struct ParserLease {
    std::unique_lock<std::mutex> lock;
    dom::parser& parser;
    std::size_t size;
    ParserLease(JsonScratch& scratch, std::size_t text_size);
    ~ParserLease() {
        if (size > kKeptParserLimit) parser = dom::parser();
    }
    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;
};

std::optional<dom::element> parse(dom::parser& parser, std::string_view text) {
    // simdjson reads past the end of its input, so it works on its own padded copy.
    dom::element root;
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
    return root;
}

// Integers keep the strict reader's kinds: unsigned when non-negative.
std::optional<Json> to_json(dom::element element) {
    switch (element.type()) {
        case dom::element_type::NULL_VALUE: return Json(nullptr);
        case dom::element_type::BOOL: return Json(bool(element));
        case dom::element_type::INT64: {
            const std::int64_t v = element;
            if (v >= 0) return Json(static_cast<std::uint64_t>(v));
            return Json(v);
        }
        case dom::element_type::UINT64: return Json(std::uint64_t(element));
        case dom::element_type::DOUBLE: return Json(double(element));
        case dom::element_type::STRING: return Json(std::string(std::string_view(element)));
        case dom::element_type::ARRAY: {
            Json out = Json::array();
            const dom::array array(element);
            out.get_ref<Json::array_t&>().reserve(array.size());
            for (auto item : array) {
                auto v = to_json(item);
                if (!v) return std::nullopt;
                out.push_back(std::move(*v));
            }
            return out;
        }
        case dom::element_type::OBJECT: {
            Json out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            for (auto field : dom::object(element)) {
                auto v = to_json(field.value);
                if (!v) return std::nullopt;
                // Stored files are written with sorted keys, so the end is nearly always the place;
                // repeated keys were refused before any tree is built.
                members.emplace_hint(members.end(), std::string(field.key), std::move(*v));
            }
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace

struct JsonScratch::Parser {
    std::mutex mutex;
    dom::parser parser;
};

JsonScratch::JsonScratch() : m_parser(std::make_unique<Parser>()) {}
JsonScratch::~JsonScratch() = default;

namespace {
ParserLease::ParserLease(JsonScratch& scratch, std::size_t text_size)
    : lock(scratch.parser().mutex), parser(scratch.parser().parser), size(text_size) {}
}  // namespace

std::optional<bool> strict_version_two(std::string_view text) { return StoredCheck::run(text); }

namespace {
// Parses `text` with the kept parser and answers its root when the document
// is sound by the strict reader's rules; the lease must outlive the root.
std::optional<dom::element> sound_root(const ParserLease& lease, std::string_view text) {
    const auto root = parse(lease.parser, text);
    if (!root) return std::nullopt;
    std::vector<std::string_view> keys;
    if (!sound(*root, 0, keys)) return std::nullopt;
    return root;
}
}  // namespace

namespace {

// The stored form as it is written: a cursor into a string grown ahead of
// it, so that each token costs a bounds check and a copy, not a call.
class Output {
public:
    explicit Output(std::string& to, std::size_t expected) : m_to(to) {
        m_to.resize(expected);
        m_at = m_to.data();
        m_end = m_at + m_to.size();
    }
    void put(char c) {
        if (m_at == m_end) grow(1);
        *m_at++ = c;
    }
    void put(std::string_view s) {
        if (static_cast<std::size_t>(m_end - m_at) < s.size()) grow(s.size());
        std::memcpy(m_at, s.data(), s.size());
        m_at += s.size();
    }
    std::size_t size() const { return static_cast<std::size_t>(m_at - m_to.data()); }
    std::string_view since(std::size_t at) const { return {m_to.data() + at, size() - at}; }
    // Sets the end of the text, back or forward within what was written.
    void set_size(std::size_t at) { m_at = m_to.data() + at; }
    // Moves `size` bytes written at `from` to `to`, within what was written.
    void move(std::size_t from, std::size_t to, std::size_t size) {
        std::memmove(m_to.data() + to, m_to.data() + from, size);
    }
    void finish() { m_to.resize(size()); }

private:
    void grow(std::size_t more) {
        const std::size_t used = size();
        m_to.resize(std::max(m_to.size() * 2, used + more));
        m_at = m_to.data() + used;
        m_end = m_to.data() + m_to.size();
    }

    std::string& m_to;
    char* m_at;
    char* m_end;
};

// One pass over the text by the strict reader's rules, without a tree: the
// grammar, UTF-8, escapes, repeated keys and nesting are checked as the bytes
// go by, and in writing mode the stored form is written as it goes (compact,
// minimal escapes, numbers as the tree writes them). An object's members are
// written in the order they come; only an object whose keys are not already
// ascending has its members moved into byte order when it closes. Anything
// unusual (integers beyond 64 bits, a lone surrogate, a number out of range)
// is left to the strict reader: the answer is then "not proven".
class OnePass {
public:
    OnePass(std::string_view text, std::size_t root_depth, Output* out)
        : m_at(text.data()), m_end(text.data() + text.size()), m_root_depth(root_depth), m_out(out) {}

    // Whether the text is a sound document whose top level is an object with
    // "version" the integer 2; nullopt when not proven sound.
    std::optional<bool> run() {
        skip_blanks();
        if (!value(m_root_depth, true)) return std::nullopt;
        skip_blanks();
        if (m_at != m_end) return std::nullopt;
        return m_version_two;
    }

private:
    struct Member {
        std::string_view key;  // its bytes, escapes decoded
        std::size_t begin;     // where the member's text starts in the output
        std::size_t end;
    };

    bool writing() const { return m_out != nullptr; }
    void put(char c) {
        if (writing()) m_out->put(c);
    }
    void put(std::string_view s) {
        if (writing()) m_out->put(s);
    }

    void skip_blanks() {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) ++m_at;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        put(word);
        return true;
    }

    bool value(std::size_t depth, bool root = false) {
        if (m_at == m_end) return false;
        switch (*m_at) {
            case '{': return object(depth, root);
            case '[': return array(depth);
            case '"': return string(nullptr);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool array(std::size_t depth) {
        if (depth >= kDefaultJsonDepth) return false;
        ++m_at;
        put('[');
        skip_blanks();
        if (m_at != m_end && *m_at == ']') {
            ++m_at;
            put(']');
            return true;
        }
        for (;;) {
            if (!value(depth + 1)) return false;
            skip_blanks();
            if (m_at == m_end) return false;
            if (*m_at == ']') break;
            if (*m_at != ',') return false;
            ++m_at;
            put(',');
            skip_blanks();
        }
        ++m_at;
        put(']');
        return true;
    }

    bool object(std::size_t depth, bool root) {
        if (depth >= kDefaultJsonDepth) return false;
        ++m_at;
        put('{');
        skip_blanks();
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
            put('}');
            return true;
        }
        // This object's members sit above those of the objects around it,
        // which are still open.
        const std::size_t first = m_members.size();
        const std::size_t body = writing() ? m_out->size() : 0;
        bool ascending = true;
        for (;;) {
            if (m_at == m_end || *m_at != '"') return false;
            // Filled in place: the members of values inside come and go above it.
            const std::size_t index = m_members.size();
            m_members.push_back({{}, writing() ? m_out->size() : 0, 0});
            if (!string(&m_members[index].key)) return false;
            if (index > first) {
                const int order = compare(m_members[index - 1].key, m_members[index].key);
                if (order == 0) return false;  // repeated key
                if (order > 0) ascending = false;
            }
            skip_blanks();
            if (m_at == m_end || *m_at != ':') return false;
            ++m_at;
            put(':');
            skip_blanks();
            const char* const value_start = m_at;
            if (!value(depth + 1)) return false;
            // The integer 2 has one spelling.
            if (root && m_members[index].key == "version")
                m_version_two = std::string_view(value_start, static_cast<std::size_t>(m_at - value_start)) == "2";
            m_members[index].end = writing() ? m_out->size() : 0;
            skip_blanks();
            if (m_at == m_end) return false;
            if (*m_at == '}') break;
            if (*m_at != ',') return false;
            ++m_at;
            put(',');
            skip_blanks();
        }
        ++m_at;
        if (!ascending && !reorder(first, body)) return false;
        m_members.resize(first);
        put('}');
        return true;
    }

    // Byte order of two keys; keys are short and mostly differ early, where a
    // loop beats a call.
    static int compare(std::string_view a, std::string_view b) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }

    // Puts the members of the object whose text starts at `body` into byte
    // order; false for a repeated key.
    bool reorder(std::size_t first, std::size_t body) {
        const auto begin = m_members.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(begin, m_members.end(), [](const Member& a, const Member& b) { return compare(a.key, b.key) < 0; });
        if (std::adjacent_find(begin, m_members.end(), [](const Member& a, const Member& b) {
                return a.key == b.key;
            }) != m_members.end())
            return false;
        if (!writing()) return true;
        // The largest member (the task list of a workspace) is moved once, in
        // place, to where it belongs; the others are set aside and put back
        // around it. The object's text keeps its length.
        auto largest = begin;
        for (auto it = begin; it != m_members.end(); ++it)
            if (it->end - it->begin > largest->end - largest->begin) largest = it;
        std::size_t target = body;
        for (auto it = begin; it != largest; ++it) target += it->end - it->begin + 1;
        m_moved.clear();
        for (auto it = begin; it != m_members.end(); ++it) {
            if (it == largest) continue;
            const std::size_t at = m_moved.size();
            m_moved.append(m_out->since(it->begin).substr(0, it->end - it->begin));
            it->end = at + (it->end - it->begin);
            it->begin = at;
        }
        const std::size_t size = largest->end - largest->begin;
        m_out->move(largest->begin, target, size);
        const std::size_t end = m_out->size();
        m_out->set_size(body);
        for (auto it = begin; it != m_members.end(); ++it) {
            if (it != begin) m_out->put(',');
            if (it == largest) {
                m_out->set_size(m_out->size() + size);
            } else {
                m_out->put(std::string_view(m_moved).substr(it->begin, it->end - it->begin));
            }
        }
        m_out->set_size(end);
        return true;
    }

    // The first byte at or after `from` that a string cannot copy as it is:
    // the closing quote, a backslash or a control character.
    const char* special(const char* from) const {
#ifdef __SSE2__
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i below_space = _mm_set1_epi8(0x1f);
        while (m_end - from >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                _mm_cmpeq_epi8(_mm_min_epu8(chunk, below_space), chunk));
            if (const int mask = _mm_movemask_epi8(hit)) return from + __builtin_ctz(static_cast<unsigned>(mask));
            from += 16;
        }
#endif
        while (from != m_end) {
            const auto c = static_cast<unsigned char>(*from);
            if (c == '"' || c == '\\' || c < 0x20) return from;
            ++from;
        }
        return from;
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Four hex digits after "\u" at m_at; -1 when they are not there.
    int unit() {
        if (m_end - m_at < 6 || m_at[0] != '\\' || m_at[1] != 'u') return -1;
        int v = 0;
        for (int i = 2; i < 6; ++i) {
            const int d = hex_digit(m_at[i]);
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        m_at += 6;
        return v;
    }

    // A decoded character as the stored form writes it.
    static std::string_view escaped(std::uint32_t c, char (&buffer)[6]) {
        static constexpr char kHex[] = "0123456789abcdef";
        switch (c) {
            case '"': return "\\\"";
            case '\\': return "\\\\";
            case '\b': return "\\b";
            case '\f': return "\\f";
            case '\n': return "\\n";
            case '\r': return "\\r";
            case '\t': return "\\t";
            default: break;
        }
        if (c >= 0x20) return utf8(c, buffer);
        buffer[0] = '\\';
        buffer[1] = 'u';
        buffer[2] = '0';
        buffer[3] = '0';
        buffer[4] = kHex[c >> 4];
        buffer[5] = kHex[c & 15];
        return {buffer, 6};
    }
    static std::string_view utf8(std::uint32_t c, char (&buffer)[6]) {
        if (c < 0x80) {
            buffer[0] = static_cast<char>(c);
            return {buffer, 1};
        }
        if (c < 0x800) {
            buffer[0] = static_cast<char>(0xc0 | (c >> 6));
            buffer[1] = static_cast<char>(0x80 | (c & 0x3f));
            return {buffer, 2};
        }
        if (c < 0x10000) {
            buffer[0] = static_cast<char>(0xe0 | (c >> 12));
            buffer[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            buffer[2] = static_cast<char>(0x80 | (c & 0x3f));
            return {buffer, 3};
        }
        buffer[0] = static_cast<char>(0xf0 | (c >> 18));
        buffer[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        buffer[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        buffer[3] = static_cast<char>(0x80 | (c & 0x3f));
        return {buffer, 4};
    }

    // One string at m_at (its opening quote). A key's decoded bytes go to
    // `key`: the text itself when it has no escape, else a copy kept for the run.
    // The text is known to be UTF-8 as a whole.
    bool string(std::string_view* key) {
        const char* const start = ++m_at;
        put('"');
        std::string* decoded = nullptr;
        for (;;) {
            const char* stop = special(m_at);
            if (stop == m_end) return false;
            put(std::string_view(m_at, stop - m_at));
            if (decoded) decoded->append(m_at, stop);
            m_at = stop;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') break;
            if (c != '\\') return false;  // a raw control character
            if (key && !decoded) decoded = &m_keys.emplace_back(start, m_at);
            if (m_end - m_at < 2) return false;
            std::uint32_t code = 0;
            switch (m_at[1]) {
                case '"': code = '"'; break;
                case '\\': code = '\\'; break;
                case '/': code = '/'; break;
                case 'b': code = '\b'; break;
                case 'f': code = '\f'; break;
                case 'n': code = '\n'; break;
                case 'r': code = '\r'; break;
                case 't': code = '\t'; break;
                case 'u': {
                    const int high = unit();
                    if (high < 0 || (high >= 0xdc00 && high <= 0xdfff)) return false;
                    code = static_cast<std::uint32_t>(high);
                    if (high >= 0xd800 && high <= 0xdbff) {
                        const int low = unit();
                        if (low < 0xdc00 || low > 0xdfff) return false;
                        code = 0x10000 + ((static_cast<std::uint32_t>(high) - 0xd800) << 10) +
                               (static_cast<std::uint32_t>(low) - 0xdc00);
                    }
                    m_at -= 2;  // the shared step below passes the last two characters
                    break;
                }
                default: return false;
            }
            m_at += 2;
            char buffer[6];
            put(escaped(code, buffer));
            if (decoded) decoded->append(utf8(code, buffer));
        }
        if (key) *key = decoded ? std::string_view(*decoded) : std::string_view(start, m_at - start);
        ++m_at;
        put('"');
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool number() {
        const char* const start = m_at;
        const bool negative = *m_at == '-';
        if (negative) ++m_at;
        if (m_at == m_end || !digit(*m_at)) return false;
        if (*m_at == '0') {
            ++m_at;
        } else {
            while (m_at != m_end && digit(*m_at)) ++m_at;
        }
        const char* const integer_end = m_at;
        bool fraction = false;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            if (m_at == m_end || !digit(*m_at)) return false;
            while (m_at != m_end && digit(*m_at)) ++m_at;
            fraction = true;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
            if (m_at == m_end || !digit(*m_at)) return false;
            while (m_at != m_end && digit(*m_at)) ++m_at;
            fraction = true;
        }
        const std::string_view token(start, m_at - start);
        if (fraction) {
            double v = 0;
            const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), v);
            if (error == std::errc::result_out_of_range) {
                // The strict reader reads a number too small for a double as
                // zero or a subnormal (strtod's answer) and refuses one too large.
                static const locale_t c_numbers = newlocale(LC_ALL_MASK, "C", nullptr);
                v = strtod_l(std::string(token).c_str(), nullptr, c_numbers);
            } else if (error != std::errc() || end != token.data() + token.size()) {
                return false;
            }
            if (!std::isfinite(v)) return false;
            if (writing()) m_out->put(Json(v).dump());
            return true;
        }
        // Integers the strict reader keeps as integers: up to 2^64 - 1, and down to -2^63.
        const std::string_view digits(negative ? start + 1 : start, integer_end - (negative ? start + 1 : start));
        const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
        if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) return false;
        // "-0" is the integer 0, which the tree writes without its sign.
        put(negative && digits == "0" ? std::string_view("0") : token);
        return true;
    }

    const char* m_at;
    const char* const m_end;
    const std::size_t m_root_depth;
    Output* const m_out;
    std::vector<Member> m_members;
    std::deque<std::string> m_keys;  // decoded keys that held escapes; stable addresses
    std::string m_moved;             // an out-of-order object's members while they are put in order
    bool m_version_two = false;
};

}  // namespace

std::optional<bool> fast_version_two(std::string_view text) {
    if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
    return OnePass(text, 0, nullptr).run();
}

std::optional<std::string> fast_canonical_version_two(std::string_view text) {
    if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
    std::string text_out;
    // The stored form is no longer than the text but for numbers the tree
    // writes longer ("1e2" as "100.0"), which grow it.
    Output out(text_out, text.size() + 64);
    // One level down: the value sits inside its call's argument object.
    const auto two = OnePass(text, 1, &out).run();
    if (!two || !*two) return std::nullopt;
    out.finish();
    return text_out;
}

bool has_minus_zero_integer_text(std::string_view text) { return has_minus_zero_integer(text); }

std::optional<Json> fast_parse(std::string_view text, JsonScratch& kept) {
    if (has_minus_zero_integer(text)) return std::nullopt;
    const ParserLease lease(kept, text.size());
    const auto root = sound_root(lease, text);
    if (!root) return std::nullopt;
    return to_json(*root);
}

}  // namespace quillora::storage
