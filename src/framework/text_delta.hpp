#pragma once

// A text command's value sent as what changed since the last text the page
// sent: runs of that text's bytes and the bytes that are new. The channel
// keeps, per page, the last text a command of this kind took (only when the
// page names it and only after the command succeeded), rebuilds the whole
// text from it and hands the command exactly what a whole send would have.
//
// On the wire the call's argument object carries, beside the value's key,
//   "delta": {"save": <id>}                                  a whole text, to keep as <id>
//   "delta": {"save": <id>, "base": <id>, "runs": [n0, f1, l1, n1, ..., fk, lk, nk]}
// where the text is n0 new bytes, then the kept text's bytes [f1, f1 + l1),
// then n1 new bytes, and so on; the new bytes follow one another in the body.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace quillora::framework {

// Every refusal of a delta itself (not of the text it makes) begins so; the
// page answers one by sending the whole text. Never shown to the user.
inline constexpr std::string_view kDeltaRefused = "delta refused: ";
inline constexpr const char* kDeltaUnknownBase = "delta refused: unknown base";
inline constexpr const char* kDeltaMalformed = "delta refused: malformed delta";
inline constexpr const char* kDeltaOutOfBounds = "delta refused: run outside the base";
inline constexpr const char* kDeltaFreshMismatch = "delta refused: new bytes do not match the runs";
inline constexpr const char* kDeltaNotTaken = "delta refused: command takes no delta";
inline constexpr std::size_t kMaxSaveIdLength = 128;

struct TextDelta {
    std::string save;                 // the id the text is kept under
    std::optional<std::string> base;  // the kept text the runs copy from; none for a whole text
    std::vector<std::uint64_t> runs;  // n0, f1, l1, n1, ...
};

// A text kept for the next delta of the same page.
// Text, not bytes: a read's answer is kept as the very string it was
// answered with, never copied for the keeping.
struct KeptText {
    std::string save;
    std::shared_ptr<const std::string> text;
};

// The largest text a command takes and the sentence for a larger one.
struct TextLimit {
    std::uint64_t max = 0;
    std::string too_large;
};

// Takes the "delta" member out of a call's argument object: nullopt when it
// has none, a refusal when it is not a delta.
std::expected<std::optional<TextDelta>, std::string> take_text_delta(Json& object);

// Writes into `into` the whole text a delta stands for, checked against the
// kept text before anything is written: the runs in the kept text's bounds,
// the new bytes' count, the total within the limit. A whole text (no base) is
// the new bytes. `into`'s memory is written over, not made again, when it is
// large enough: a text of megabytes in memory just made costs a page fault
// every 4 KB, more than the copy itself. When it must grow it is given room
// for the text to grow by a sixteenth. On a refusal `into` is left unchanged.
std::expected<void, std::string> rebuild_text(const TextDelta& delta, const KeptText* kept,
                                              std::span<const std::uint8_t> fresh, const TextLimit& limit,
                                              std::string& into);

}  // namespace quillora::framework
