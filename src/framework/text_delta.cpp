/*
 * Takes a delta's description out of a call's JSON arguments and later rebuilds the whole text
 * from it. take_text_delta checks shape alone: types, lengths and how many numbers the runs have.
 * rebuild_text then holds those numbers against the kept text, the fresh bytes and the limit in a
 * first pass, and copies in a second one that relies on these checks. The writing goes through
 * overwrite, which reuses the target's memory.
 */
#include "framework/text_delta.hpp"

#include <cstring>

namespace quillora::framework {

std::expected<std::optional<TextDelta>, std::string> take_text_delta(Json& object) {
    if (!object.is_object()) return std::optional<TextDelta>();
    const auto found = object.find("delta");
    if (found == object.end()) return std::optional<TextDelta>();
    // Moved out before the erase, which ends the life of what `found` points at. The member is
    // gone from the arguments even when the delta is refused below.
    const Json given = std::move(*found);
    object.erase(found);
    if (!given.is_object()) return std::unexpected(kDeltaMalformed);
    TextDelta delta;
    const auto save = given.find("save");
    if (save == given.end() || !save->is_string()) return std::unexpected(kDeltaMalformed);
    delta.save = save->get<std::string>();
    if (delta.save.empty() || delta.save.size() > kMaxSaveIdLength) return std::unexpected(kDeltaMalformed);
    const auto base = given.find("base");
    const auto runs = given.find("runs");
    if (base == given.end() && runs == given.end()) return std::optional<TextDelta>(std::move(delta));
    // k copied runs make 3k + 1 numbers, so 1, 4 or 7 pass and an empty list is refused. Giving
    // just one of base and runs is refused too.
    if (base == given.end() || !base->is_string() || runs == given.end() || !runs->is_array() ||
        runs->size() % 3 != 1)
        return std::unexpected(kDeltaMalformed);
    delta.base = base->get<std::string>();
    delta.runs.reserve(runs->size());
    for (const Json& run : *runs) {
        // Only whole non-negative numbers: no fractions, signs or texts.
        if (!run.is_number_integer() || (!run.is_number_unsigned() && run.get<std::int64_t>() < 0))
            return std::unexpected(kDeltaMalformed);
        delta.runs.push_back(run.get<std::uint64_t>());
    }
    return std::optional<TextDelta>(std::move(delta));
}

namespace {

// `into` holding `total` bytes written by `fill`, in its own memory when that is large enough.
template <typename Fill>
void overwrite(std::string& into, std::size_t total, Fill fill) {
    if (into.capacity() < total) {
        // Cleared first, so that the old text is not copied into the new memory.
        into.clear();
        // A text of 1,600,000 bytes gets room for 1,700,000, so small growth on later saves needs
        // no new memory.
        into.reserve(total + total / 16);
    }
    // The bytes are not zeroed first, so `fill` has to write the full `total`.
    into.resize_and_overwrite(total, [&](char* out, std::size_t) {
        fill(reinterpret_cast<std::uint8_t*>(out));
        return total;
    });
}

}  // namespace

std::expected<void, std::string> rebuild_text(const TextDelta& delta, const KeptText* kept,
                                              std::span<const std::uint8_t> fresh, const TextLimit& limit,
                                              std::string& into) {
    // A whole text is the command's to judge, as when it is sent without an id.
    if (!delta.base) {
        overwrite(into, fresh.size(), [&](std::uint8_t* out) {
            if (!fresh.empty()) std::memcpy(out, fresh.data(), fresh.size());
        });
        return {};
    }
    if (!kept || !kept->text || kept->save != *delta.base) return std::unexpected(kDeltaUnknownBase);
    const std::span<const std::uint8_t> base(reinterpret_cast<const std::uint8_t*>(kept->text->data()),
                                             kept->text->size());
    const auto& runs = delta.runs;
    if (runs.size() % 3 != 1) return std::unexpected(kDeltaMalformed);
    // Every count is checked, and summed without wrapping, before the text is made.
    std::uint64_t total = 0;
    std::uint64_t new_bytes = 0;
    const auto add = [&](std::uint64_t& sum, std::uint64_t n) {
        // Tests for wrapping before adding, as the sum itself could wrap to a small number and
        // pass the limit.
        if (n > UINT64_MAX - sum) return false;
        sum += n;
        return true;
    };
    // With base "abcdef", runs [1, 2, 3, 1] and fresh "XY", the sums are 5 in total and 2 new, and
    // the text becomes "XcdeY".
    for (std::size_t i = 0; i < runs.size(); i += 3) {
        if (!add(new_bytes, runs[i]) || !add(total, runs[i])) return std::unexpected(limit.too_large);
        // The last group holds a new-bytes count alone, with no copy after it.
        if (i + 2 >= runs.size()) break;
        const std::uint64_t from = runs[i + 1], length = runs[i + 2];
        // `from` is tested first so that the subtraction cannot wrap. In a base of 10 bytes, a run
        // of 3 from 8 is refused because 3 > 2.
        if (from > base.size() || length > base.size() - from) return std::unexpected(kDeltaOutOfBounds);
        if (!add(total, length)) return std::unexpected(limit.too_large);
    }
    if (total > limit.max) return std::unexpected(limit.too_large);
    if (new_bytes != fresh.size()) return std::unexpected(kDeltaFreshMismatch);
    // `into` must not be the kept string itself, which is read here while `into` is written.
    overwrite(into, total, [&](std::uint8_t* out) {
        const std::uint8_t* in = fresh.data();
        for (std::size_t i = 0; i < runs.size(); i += 3) {
            // A zero count is skipped because an empty span's pointer may be null, which memcpy
            // does not accept.
            if (runs[i] > 0) std::memcpy(out, in, runs[i]);
            out += runs[i];
            in += runs[i];
            if (i + 2 >= runs.size()) break;
            if (runs[i + 2] > 0) std::memcpy(out, base.data() + runs[i + 1], runs[i + 2]);
            out += runs[i + 2];
        }
    });
    return {};
}

}  // namespace quillora::framework
