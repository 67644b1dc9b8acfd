#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "common/json.hpp"

namespace quillora::storage {

// Fast answers for the workspace file, by the strict reader's rules (no
// repeated key at any depth, nesting at most kDefaultJsonDepth). They only
// ever say yes: nullopt means "not proven sound here", and the caller then
// asks the strict reader, which has the last word on every refusal.

// The tree reader's parser (fast_parse), kept between reads by its owner (the
// storage state): a fresh one maps and faults in new pages for its buffers on
// every read, which costs more than the parse itself. One read at a time.
class JsonScratch {
public:
    JsonScratch();
    ~JsonScratch();
    JsonScratch(const JsonScratch&) = delete;
    JsonScratch& operator=(const JsonScratch&) = delete;
    struct Parser;
    Parser& parser() { return *m_parser; }

private:
    std::unique_ptr<Parser> m_parser;
};

// True when `text` is a sound document whose top-level object has "version"
// equal to the integer 2; false when it is sound but has no such version.
// One pass over the bytes, no tree.
std::optional<bool> fast_version_two(std::string_view text);

// The same answer through nlohmann's strict SAX reader, slower but the
// reference: nullopt when `text` is not sound JSON.
std::optional<bool> strict_version_two(std::string_view text);

// Whether `text` may hold the integer "-0", which the strict reader reads as
// 0 (a text answered as it is would give the page -0). May say yes for
// strings that contain "-0" before a delimiter; never says no wrongly.
bool has_minus_zero_integer_text(std::string_view text);

// The tree the strict reader would build, when `text` is sound.
std::optional<Json> fast_parse(std::string_view text, JsonScratch& scratch);

// The text `dump_compact` would write for the tree the strict reader builds
// from `text` (compact, members sorted by their bytes, minimal escapes),
// written during one pass over the bytes without a tree; only objects whose
// members come out of order are rearranged. Only for a sound top-level object
// whose "version" is the integer 2, read as the value of an argument object
// (one level of nesting less than a document of its own); nullopt for
// anything else, which the caller then reads the reference way.
std::optional<std::string> fast_canonical_version_two(std::string_view text);

}  // namespace quillora::storage
