#pragma once

#include <optional>
#include <string_view>

#include "common/json.hpp"

namespace quillora::storage {

// Fast answers for the workspace file, by the strict reader's rules (no
// repeated key at any depth, nesting at most kDefaultJsonDepth). They only
// ever say yes: nullopt means "not proven sound here", and the caller then
// asks the strict reader, which has the last word on every refusal.

// True when `text` is a sound document whose top-level object has "version"
// equal to the integer 2; false when it is sound but has no such version.
std::optional<bool> fast_version_two(std::string_view text);

// The same answer through nlohmann's strict SAX reader, slower but the
// reference: nullopt when `text` is not sound JSON.
std::optional<bool> strict_version_two(std::string_view text);

// The tree the strict reader would build, when `text` is sound.
std::optional<Json> fast_parse(std::string_view text);

}  // namespace quillora::storage
