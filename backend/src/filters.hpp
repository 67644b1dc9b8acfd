#pragma once

#include <expected>
#include <string>
#include <vector>

#include "db.hpp"

namespace quillora::backend {

// A refusal of a malformed or unknown part of a query, answered as 400.
struct QueryError {
    std::string code;  // PGRST100 for syntax, 42703 for an unknown column
    std::string message;
};

// Collects bound parameters while SQL text is assembled; every value from
// outside becomes a parameter, every identifier comes from the catalog.
class SqlBuilder {
public:
    explicit SqlBuilder(std::string alias) : m_alias(std::move(alias)) {}
    std::string bind(std::string value) {
        m_params.push_back(std::move(value));
        return "$" + std::to_string(m_params.size());
    }
    std::string column(const std::string& name) const { return m_alias + "." + quote_ident(name); }
    const Params& params() const { return m_params; }

private:
    std::string m_alias;
    Params m_params;
};

// `column=op.value` (op: eq, neq, gt, gte, lt, lte, like, ilike, is, in;
// optionally preceded by `not.`) as one SQL condition.
std::expected<std::string, QueryError> filter_condition(const Table& table, const std::string& column,
                                                        const std::string& expression, SqlBuilder& sql);
// `or=(...)` / `and=(...)` (optionally `not.or`, `not.and`), nesting allowed.
std::expected<std::string, QueryError> logic_condition(const Table& table, const std::string& op, bool negate,
                                                       const std::string& list, SqlBuilder& sql);
// `select=*` or a list of columns.
std::expected<std::vector<std::string>, QueryError> select_columns(const Table& table, const std::string& text);
// `order=col.asc.nullslast,col2.desc` as an ORDER BY list.
std::expected<std::string, QueryError> order_clause(const Table& table, const std::string& text, const SqlBuilder& sql);
// A list of columns (on_conflict).
std::expected<std::vector<std::string>, QueryError> column_list(const Table& table, const std::string& text);
std::expected<long long, QueryError> non_negative(const std::string& name, const std::string& text);

}  // namespace quillora::backend
