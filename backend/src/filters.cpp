/*
 * Turns filter, ordering and column-list text into SQL fragments checked against one table's
 * catalog entry, or into a QueryError. Column names must be found in table.types before they reach
 * SqlBuilder, operators and modifiers are matched against fixed words, and compared values go
 * through bind, so client text is not pasted in as SQL. A single filter goes straight to
 * condition; an and/or list goes through logic, which splits it, recurses into nested lists and
 * hands each leaf to the same condition. The SqlBuilder is shared by the whole walk, and a failure
 * midway does not undo the bind calls already made on it.
 */
#include "filters.hpp"

#include <charconv>

#include "app.hpp"
#include "common/json.hpp"

namespace quillora::backend {
namespace {

// Bounds the recursion of logic. The outermost list has depth 0, so 17 nested lists pass and an
// eighteenth is refused.
constexpr int kMaxDepth = 16;

QueryError syntax(const std::string& message) { return {"PGRST100", message}; }

// 42703 is PostgreSQL's own SQLSTATE for an undefined column, so the error looks the same as if
// the database had found it.
QueryError unknown_column(const Table& t, const std::string& c) {
    return {"42703", "column " + t.name + "." + c + " does not exist"};
}

// Splits at commas that are outside parentheses and double quotes.
std::expected<std::vector<std::string>, QueryError> split_top(const std::string& s) {
    // For example, a,b(c,d),"e,f" gives three items: a, then b(c,d), then "e,f" with its quotes
    // still on.
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            cur += c;
            // An escaped character is copied together with its backslash, so \" does not end the
            // quoted part. The escapes stay in the item for unquote to remove.
            if (c == '\\' && i + 1 < s.size()) cur += s[++i];
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') quoted = true;
        else if (c == '(') ++depth;
        else if (c == ')' && --depth < 0) return std::unexpected(syntax("unbalanced parentheses"));
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (quoted || depth != 0) return std::unexpected(syntax("unbalanced quotes or parentheses"));
    // The last item has no comma after it. Empty input therefore gives one empty item, not an
    // empty list, and callers have to deal with that.
    out.push_back(cur);
    return out;
}

// A double-quoted item loses its quotes and backslash escapes.
std::expected<std::string, QueryError> unquote(const std::string& s) {
    // Only a leading quote marks an item as quoted; a"b comes back unchanged.
    if (s.size() < 2 || s.front() != '"') return s;
    if (s.back() != '"') return std::unexpected(syntax("unterminated quoted value"));
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        // The bound keeps the escape from consuming the closing quote, which is the last
        // character.
        if (s[i] == '\\' && i + 2 < s.size()) {
            out += s[++i];
        } else if (s[i] == '"') {
            // Catches items made of several quoted pieces, such as "a"b"c", which split_top lets
            // through because their quotes balance.
            return std::unexpected(syntax("stray quote in value"));
        } else {
            out += s[i];
        }
    }
    return out;
}

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Builds one comparison from an expression such as gte.18 or not.eq.5. in_logic tells that the
// expression came out of an and/or list, where values may be quoted.
std::expected<std::string, QueryError> condition(const Table& table, const std::string& column, std::string expr,
                                                 SqlBuilder& sql, bool in_logic) {
    // The lookup both admits the column and supplies the type name written into the casts, so that
    // name comes from the catalog and not from the client.
    auto type_it = table.types.find(column);
    if (type_it == table.types.end()) return std::unexpected(unknown_column(table, column));
    const std::string& type = type_it->second;
    bool negate = false;
    // One negation is taken off here; a second not. would be read as the operator and refused.
    if (starts_with(expr, "not.")) {
        negate = true;
        expr = expr.substr(4);
    }
    // Only the first dot separates, so eq.1.5 is operator eq with value 1.5.
    auto dot = expr.find('.');
    if (dot == std::string::npos) return std::unexpected(syntax("filter \"" + column + "\" lacks an operator"));
    std::string op = expr.substr(0, dot);
    std::string value = expr.substr(dot + 1);
    std::string col = sql.column(column);
    std::string out;
    if (op == "in") {
        if (value.size() < 2 || value.front() != '(' || value.back() != ')') {
            return std::unexpected(syntax("in. needs a parenthesised list"));
        }
        std::string inner = value.substr(1, value.size() - 2);
        Json items = Json::array();
        // The empty list is kept away from split_top, which would turn () into a list holding one
        // empty string.
        if (!inner.empty()) {
            auto parts = split_top(inner);
            if (!parts) return std::unexpected(parts.error());
            for (const auto& p : *parts) {
                auto item = unquote(p);
                if (!item) return std::unexpected(item.error());
                items.push_back(*item);
            }
        }
        // An empty list matches no row, and its negation, not (false), matches all of them, even
        // where the column is null.
        if (items.empty()) {
            out = "false";
        } else {
            // The whole list travels as one JSON array in a single parameter, so its length does
            // not change the number of parameters. Each element is unpacked as text and cast to
            // the column's type.
            out = col + " in (select _e.v::" + type + " from json_array_elements_text(" + sql.bind(items.dump()) +
                  "::json) as _e(v))";
        }
    } else if (op == "is") {
        std::string v = lower_ascii(value);
        // This word is written into the SQL unbound, since IS takes a keyword there, so nothing
        // outside these four may pass.
        if (v != "null" && v != "true" && v != "false" && v != "unknown") {
            return std::unexpected(syntax("is. accepts null, true, false or unknown"));
        }
        out = col + " is " + v;
    } else {
        // Inside a list, a value holding commas or parentheses has to be quoted to survive
        // split_top. A standalone filter needs no quoting, so quotes there are part of the value.
        if (in_logic) {
            auto v = unquote(value);
            if (!v) return std::unexpected(v.error());
            value = *v;
        }
        static const std::pair<const char*, const char*> comparisons[] = {
            {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
        bool done = false;
        for (const auto& [name, sym] : comparisons) {
            if (op == name) {
                // The cast makes the comparison follow the column's type: on an integer column 9
                // sorts below 10, which as text it would not.
                out = col + " " + sym + " " + sql.bind(value) + "::" + type;
                done = true;
            }
        }
        if (!done && (op == "like" || op == "ilike")) {
            // The star stands in for the SQL wildcard; % and _ already in the value keep their
            // pattern meaning. The column is cast to text so that patterns also work on other
            // types.
            for (auto& c : value) {
                if (c == '*') c = '%';
            }
            out = col + "::text " + (op == "like" ? "like " : "ilike ") + sql.bind(value);
            done = true;
        }
        if (!done) return std::unexpected(syntax("unknown operator \"" + op + "\""));
    }
    return negate ? "not (" + out + ")" : out;
}

// Joins the conditions of one parenthesised list. With op or, (a.eq.1,b.eq.2) becomes ((a = first
// value) or (b = second value)), each value bound and cast.
std::expected<std::string, QueryError> logic(const Table& table, const std::string& op, bool negate,
                                             const std::string& list, SqlBuilder& sql, int depth) {
    if (depth > kMaxDepth) return std::unexpected(syntax("conditions nest too deeply"));
    if (op != "or" && op != "and") return std::unexpected(syntax("unknown logic operator"));
    if (list.size() < 2 || list.front() != '(' || list.back() != ')') {
        return std::unexpected(syntax(op + " needs a parenthesised list"));
    }
    auto items = split_top(list.substr(1, list.size() - 2));
    if (!items) return std::unexpected(items.error());
    std::vector<std::string> parts;
    for (const auto& raw : *items) {
        std::string item = raw;
        bool neg = false;
        if (starts_with(item, "not.")) {
            neg = true;
            item = item.substr(4);
        }
        // Starts as an error and is replaced in both branches below.
        std::expected<std::string, QueryError> part = std::unexpected(syntax("empty condition"));
        if (starts_with(item, "or(") || starts_with(item, "and(")) {
            // For or(a.eq.1,b.eq.2) the operator is the text before the parenthesis; the rest
            // keeps its parentheses, which the nested call checks for.
            auto open = item.find('(');
            part = logic(table, item.substr(0, open), neg, item.substr(open), sql, depth + 1);
        } else {
            if (neg) item = raw;  // `not.` in front of a column is not valid
            // The first dot ends the column name: age.gte.18 is column age with expression gte.18.
            // Negation of a leaf follows the column, as in age.not.eq.3. An empty item, as from
            // (), has no dot and is refused here.
            auto dot = item.find('.');
            if (dot == std::string::npos || dot == 0) return std::unexpected(syntax("malformed condition \"" + raw + "\""));
            part = condition(table, item.substr(0, dot), item.substr(dot + 1), sql, true);
        }
        if (!part) return std::unexpected(part.error());
        // Each part gets its own parentheses, so joining with and/or cannot regroup what is inside
        // it.
        parts.push_back("(" + *part + ")");
    }
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += op == "or" ? " or " : " and ";
        joined += parts[i];
    }
    return negate ? "not (" + joined + ")" : "(" + joined + ")";
}

}  // namespace

std::expected<std::string, QueryError> filter_condition(const Table& table, const std::string& column,
                                                        const std::string& expression, SqlBuilder& sql) {
    return condition(table, column, expression, sql, false);
}

std::expected<std::string, QueryError> logic_condition(const Table& table, const std::string& op, bool negate,
                                                       const std::string& list, SqlBuilder& sql) {
    return logic(table, op, negate, list, sql, 0);
}

// Keeps the names in the order given, repeats included; one unknown name fails the whole list.
std::expected<std::vector<std::string>, QueryError> column_list(const Table& table, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& name : split_list(text)) {
        if (name.empty()) return std::unexpected(syntax("empty column name in list"));
        if (!table.types.contains(name)) return std::unexpected(unknown_column(table, name));
        out.push_back(name);
    }
    return out;
}

std::expected<std::vector<std::string>, QueryError> select_columns(const Table& table, const std::string& text) {
    if (text.empty() || text == "*") {
        std::vector<std::string> all;
        // The star is expanded to the catalog's columns, in their order there.
        for (const auto& c : table.columns) all.push_back(c.name);
        return all;
    }
    return column_list(table, text);
}

// An item is a column with up to two modifiers: age.desc.nullslast gives the column followed by
// desc nulls last. No values are bound, since only checked columns and fixed keywords are written.
std::expected<std::string, QueryError> order_clause(const Table& table, const std::string& text, const SqlBuilder& sql) {
    std::string out;
    auto items = split_top(text);
    if (!items) return std::unexpected(items.error());
    for (const auto& item : *items) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            size_t dot = item.find('.', start);
            parts.push_back(item.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        // Empty order text also ends here, as split_top gives it one empty item.
        if (parts.empty() || parts.size() > 3 || parts[0].empty()) return std::unexpected(syntax("malformed order"));
        if (!table.types.contains(parts[0])) return std::unexpected(unknown_column(table, parts[0]));
        std::string piece = sql.column(parts[0]);
        for (size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "asc") piece += " asc";
            else if (parts[i] == "desc") piece += " desc";
            else if (parts[i] == "nullsfirst") piece += " nulls first";
            else if (parts[i] == "nullslast") piece += " nulls last";
            else return std::unexpected(syntax("unknown order modifier \"" + parts[i] + "\""));
        }
        if (!out.empty()) out += ", ";
        out += piece;
    }
    return out;
}

std::expected<long long, QueryError> non_negative(const std::string& name, const std::string& text) {
    long long v = -1;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Requiring the parse to reach the end refuses 12abc; empty text and numbers too large for
    // long long come back as an error code, and -5 parses but fails the sign test.
    if (ec != std::errc() || ptr != text.data() + text.size() || v < 0) {
        return std::unexpected(syntax(name + " must be a non-negative integer"));
    }
    return v;
}

}  // namespace quillora::backend
