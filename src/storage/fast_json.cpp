#include "storage/fast_json.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include <simdjson.h>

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

std::optional<bool> fast_version_two(std::string_view text, JsonScratch& kept) {
    const ParserLease lease(kept, text.size());
    const auto root = sound_root(lease, text);
    if (!root) return std::nullopt;
    dom::object object;
    if (root->get(object) != simdjson::SUCCESS) return false;
    dom::element version;
    if (object.at_key("version").get(version) != simdjson::SUCCESS) return false;
    switch (version.type()) {
        case dom::element_type::INT64: return std::int64_t(version) == 2;
        case dom::element_type::UINT64: return std::uint64_t(version) == 2;
        default: return false;
    }
}

namespace {

void append_escaped(std::string& out, std::string_view text) {
    // nlohmann's escapes: the two that JSON requires, the short forms, and
    // \u00xx (lower-case hex) for the other control characters.
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
        }
    }
    out.append(text.substr(plain));
    out.push_back('"');
}

void append_canonical(std::string& out, dom::element element, std::vector<std::pair<std::string_view, dom::element>>& members) {
    switch (element.type()) {
        case dom::element_type::NULL_VALUE: out.append("null"); return;
        case dom::element_type::BOOL: out.append(bool(element) ? "true" : "false"); return;
        case dom::element_type::INT64: out.append(std::to_string(std::int64_t(element))); return;
        case dom::element_type::UINT64: out.append(std::to_string(std::uint64_t(element))); return;
        // Rare in a workspace: nlohmann's own shortest form, exactly as the tree would be written.
        case dom::element_type::DOUBLE: out.append(Json(double(element)).dump()); return;
        case dom::element_type::STRING: append_escaped(out, std::string_view(element)); return;
        case dom::element_type::ARRAY: {
            out.push_back('[');
            bool first = true;
            for (auto item : dom::array(element)) {
                if (!first) out.push_back(',');
                first = false;
                append_canonical(out, item, members);
            }
            out.push_back(']');
            return;
        }
        case dom::element_type::OBJECT: {
            // The members are sorted in a slice of the shared list above the
            // slices of the enclosing objects, which are still being written.
            const std::size_t base = members.size();
            for (auto field : dom::object(element)) members.emplace_back(field.key, field.value);
            std::sort(members.begin() + static_cast<std::ptrdiff_t>(base), members.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            out.push_back('{');
            for (std::size_t i = base; i < members.size(); ++i) {
                if (i != base) out.push_back(',');
                const auto [key, value] = members[i];
                append_escaped(out, key);
                out.push_back(':');
                append_canonical(out, value, members);
            }
            members.resize(base);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

std::optional<std::string> fast_canonical_version_two(std::string_view text, JsonScratch& kept) {
    if (has_minus_zero_integer(text)) return std::nullopt;
    const ParserLease lease(kept, text.size());
    const auto root = parse(lease.parser, text);
    if (!root) return std::nullopt;
    std::vector<std::string_view> keys;
    // One level down: the value sits inside its call's argument object.
    if (!sound(*root, 1, keys)) return std::nullopt;
    dom::object object;
    if (root->get(object) != simdjson::SUCCESS) return std::nullopt;
    dom::element version;
    if (object.at_key("version").get(version) != simdjson::SUCCESS) return std::nullopt;
    const bool two = (version.type() == dom::element_type::INT64 && std::int64_t(version) == 2) ||
                     (version.type() == dom::element_type::UINT64 && std::uint64_t(version) == 2);
    if (!two) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::vector<std::pair<std::string_view, dom::element>> members;
    append_canonical(out, *root, members);
    return out;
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
