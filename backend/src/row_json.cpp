/*
 * Turns the text values of a query result into one JSON array string. json_columns looks up each
 * wanted column's type and json_kind sorts it into a kind; a single unsupported column makes the
 * whole lookup give nothing. rows_json then walks the result row by row and picks a writer by
 * kind, pairing columns with result fields by position alone. The helpers append to the caller's
 * string, so a value needs no temporary string of its own.
 */
#include "row_json.hpp"

#include <cstring>

namespace quillora::backend {
namespace {

// The type name without a modifier in parentheses: "numeric(10,2)" is
// "numeric", "timestamp(3) with time zone" is "timestamp with time zone".
std::string without_modifier(const std::string& type) {
    auto open = type.find('(');
    if (open == std::string::npos) return type;
    auto close = type.find(')', open);
    if (close == std::string::npos) return type;
    // Text after the closing parenthesis is kept, so "numeric(10,2)[]" becomes "numeric[]" and
    // does not pass for a plain numeric.
    return type.substr(0, open) + type.substr(close + 1);
}

// The grammar of a JSON number, as PostgreSQL checks an output text before
// writing it bare: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(const char* s, std::size_t n) {
    std::size_t i = 0;
    auto digit = [&](std::size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    if (i < n && s[i] == '-') ++i;
    // A leading zero ends the integer part: "007" stops at the second character and fails the
    // length test at the end.
    if (i < n && s[i] == '0') {
        ++i;
    } else if (i < n && s[i] >= '1' && s[i] <= '9') {
        while (digit(i)) ++i;
    } else {
        return false;
    }
    if (i < n && s[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    // Trailing characters make the text invalid: "1.5x" stops at 3 of 4.
    return i == n;
}

// PostgreSQL's escaping of a JSON string: the short escapes, other control
// characters as \u00xx in lower-case hex, everything else as it is.
void append_quoted(std::string& out, const char* s, std::size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the bytes not yet copied. Stretches without escapes are appended in one piece, not
    // byte by byte.
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and be
        // taken for control characters.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s + run, i - run);
        run = i + 1;
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out.append(s + run, n - run);
    out += '"';
}

// "2020-01-01 10:00:00.5+00" (ISO date style) as "2020-01-01T10:00:00.5+00:00";
// "infinity" and "-infinity" stay; a BC suffix stays after the offset.
void append_timestamp(std::string& out, const char* s, std::size_t n, bool with_zone) {
    const char* space = static_cast<const char*>(std::memchr(s, ' ', n));
    out += '"';
    // No space means no time part, as in "infinity": the text is only quoted.
    if (!space) {
        out.append(s, n);
        out += '"';
        return;
    }
    std::size_t date = static_cast<std::size_t>(space - s);
    out.append(s, date);
    out += 'T';
    std::size_t rest = date + 1;
    std::size_t end = n;
    // The era is cut off first so that the offset can be measured. In "0044-03-15 10:00:00+00 BC"
    // end is 22 and the sign is at 19, which leaves 3 characters, and ":00" goes in before " BC".
    if (n >= 3 && std::memcmp(s + n - 3, " BC", 3) == 0) end = n - 3;
    if (with_zone) {
        // The offset starts at the first sign after the time; the time has none.
        std::size_t sign = rest;
        while (sign < end && s[sign] != '+' && s[sign] != '-') ++sign;
        // An offset that already has minutes, such as "+05:30", is 6 characters long and gets
        // nothing added.
        out.append(s + rest, end - rest);
        // Whole hours are written "+HH" in ISO and "+HH:MM" in JSON.
        if (end - sign == 3) out += ":00";
    } else {
        out.append(s + rest, end - rest);
    }
    out.append(s + end, n - end);
    out += '"';
}

}  // namespace

std::optional<JsonKind> json_kind(const std::string& type) {
    std::string base = without_modifier(type);
    if (base == "text" || base == "uuid" || base == "character varying" || base == "character") return JsonKind::String;
    if (base == "boolean") return JsonKind::Bool;
    if (base == "smallint" || base == "integer" || base == "bigint" || base == "numeric" || base == "real" ||
        base == "double precision") {
        return JsonKind::Number;
    }
    if (base == "date") return JsonKind::Date;
    if (base == "timestamp without time zone") return JsonKind::Timestamp;
    if (base == "timestamp with time zone") return JsonKind::TimestampTz;
    if (base == "json" || base == "jsonb") return JsonKind::Json;
    return std::nullopt;
}

// The output follows the order of names, which must also be the column order of the result given
// to rows_json.
std::optional<std::vector<JsonColumn>> json_columns(const Table& table, const std::vector<std::string>& names) {
    std::vector<JsonColumn> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        auto type = table.types.find(name);
        if (type == table.types.end()) return std::nullopt;
        auto kind = json_kind(type->second);
        if (!kind) return std::nullopt;
        out.push_back({name, *kind});
    }
    return out;
}

std::string rows_json(const Result& rows, const std::vector<JsonColumn>& columns) {
    const int n = rows.rows();
    if (n == 0) return "[]";
    // The keys as they open each value: `"a":` for the first, `,"b":` after.
    std::vector<std::string> keys;
    keys.reserve(columns.size());
    std::size_t size = 2;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Each key is escaped once here and reused for every row.
        std::string key = c == 0 ? "" : ",";
        append_quoted(key, columns[c].name.data(), columns[c].name.size());
        key += ':';
        size += key.size() * static_cast<std::size_t>(n);
        keys.push_back(std::move(key));
    }
    for (int r = 0; r < n; ++r) {
        // The 8 spare bytes per value are an allowance for quotes, "null" and a few escapes. The
        // sum is only an estimate; the string still grows if escaping needs more.
        for (std::size_t c = 0; c < columns.size(); ++c) size += static_cast<std::size_t>(rows.length(r, static_cast<int>(c))) + 8;
    }
    std::string out;
    // Six bytes per row: two braces and the four-character separator.
    out.reserve(size + static_cast<std::size_t>(n) * 6);
    out += '[';
    for (int r = 0; r < n; ++r) {
        if (r) out += ", \n ";
        out += '{';
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int col = static_cast<int>(c);
            out += keys[c];
            // Tested before the value is read, so that SQL null stays distinct from an empty text,
            // which is written as "".
            if (rows.is_null(r, col)) {
                out += "null";
                continue;
            }
            const char* v = rows.value(r, col);
            const std::size_t len = static_cast<std::size_t>(rows.length(r, col));
            switch (columns[c].kind) {
            case JsonKind::String:
                append_quoted(out, v, len);
                break;
            case JsonKind::Bool:
                out += (len > 0 && v[0] == 't') ? "true" : "false";
                break;
            case JsonKind::Number:
                // "NaN" and "Infinity" fail the number grammar and are written as strings, which
                // keeps the array valid JSON.
                if (is_json_number(v, len)) out.append(v, len);
                else append_quoted(out, v, len);
                break;
            case JsonKind::Date:
                append_quoted(out, v, len);
                break;
            case JsonKind::Timestamp:
                append_timestamp(out, v, len, false);
                break;
            case JsonKind::TimestampTz:
                append_timestamp(out, v, len, true);
                break;
            case JsonKind::Json:
                // Already JSON; quoting it would turn an object into a string.
                out.append(v, len);
                break;
            }
        }
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace quillora::backend
