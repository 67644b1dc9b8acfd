#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillora {

using Json = nlohmann::json;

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

// Canonical compact form: keys sorted (nlohmann's object is ordered by key), no blanks.
std::string dump_compact(const Json& value);

}  // namespace quillora
