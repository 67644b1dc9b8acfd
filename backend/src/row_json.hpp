#pragma once
// Rows read as text, written as the JSON array PostgreSQL's json_agg would
// make of them. Building it here spares the database the per-row JSON work
// (most of a page's cost there); the text must be the same, byte for byte,
// so only column types whose JSON form is known are written here, and a
// query with any other type keeps json_agg.
#include <optional>
#include <string>
#include <vector>

#include "db.hpp"

namespace quillora::backend {

enum class JsonKind {
    String,       // text, uuid, varchar, char: the text, quoted and escaped
    Bool,         // t / f as true / false
    Number,       // integers, numeric, floats: bare, unless not a JSON number (NaN, Infinity)
    Date,         // quoted as it is (ISO date style)
    Timestamp,    // ISO text in the XSD form: "T" between date and time
    TimestampTz,  // the same, and the offset with its minutes (+00:00)
    Json,         // json and jsonb: their text as it is
};

// The kind of a column type as format_type writes it; nothing for a type
// whose JSON form is not written here.
std::optional<JsonKind> json_kind(const std::string& type);

struct JsonColumn {
    std::string name;
    JsonKind kind;
};

// The kinds of the named columns of a table, or nothing when one of them has none.
std::optional<std::vector<JsonColumn>> json_columns(const Table& table, const std::vector<std::string>& names);

// `[{...}, \n {...}]` of every row of the result (columns in order), or `[]`.
std::string rows_json(const Result& rows, const std::vector<JsonColumn>& columns);

}  // namespace quillora::backend
