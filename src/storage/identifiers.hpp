#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillora::storage {

// Owner, task, attachment and reminder ids handed to the host: 1 to 240 bytes
// of UTF-8, not "." or "..", without control characters, "/" or "\".
bool is_valid_identifier(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_utf8(std::string_view text);

// SHA-256 over each part's byte length (8 bytes, little-endian) followed by its
// bytes, as 64 lower-case hex digits. The length prefix keeps ("ab","c") and
// ("a","bc") apart.
std::string hash_parts_hex(std::initializer_list<std::string_view> parts);

}  // namespace quillora::storage
