#include "storage/workspace.hpp"

#include <future>


namespace quillora::storage {
namespace {

bool is_version_two(const Json& value) {
    if (!value.is_object()) return false;
    const auto it = value.find("version");
    return it != value.end() && it->is_number_integer() && *it == 2;
}

// Reads and checks the stored file without keeping it.
std::expected<void, std::string> check_stored(const std::filesystem::path& dir, FileOps& ops) {
    auto bytes = read_bounded(dir / kWorkspaceFileName, kWorkspaceLimit, ops);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return {};
    const auto& raw = **bytes;
    const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    auto version_two = fast_version_two(text);
    if (!version_two) version_two = strict_version_two(text);
    if (!version_two) return std::unexpected(kWorkspaceNotJson);
    if (!*version_two) return std::unexpected(kWorkspaceUnsupported);
    return {};
}

// Reads and checks the stored file: nullopt when there is none.
std::expected<std::optional<Json>, std::string> read_stored(const std::filesystem::path& dir, FileOps& ops,
                                                          JsonScratch& scratch) {
    auto bytes = read_bounded(dir / kWorkspaceFileName, kWorkspaceLimit, ops);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::optional<Json>();
    const auto& raw = **bytes;
    const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    std::optional<Json> parsed = fast_parse(text, scratch);
    if (!parsed) {
        auto strict = parse_strict_json(text);
        if (!strict) return std::unexpected(kWorkspaceNotJson);
        parsed = std::move(*strict);
    }
    if (!is_version_two(*parsed)) return std::unexpected(kWorkspaceUnsupported);
    return std::optional<Json>(std::move(*parsed));
}

}  // namespace

Answer read_workspace(PoisonableMutex& storage_access, FileOps& ops, JsonScratch* scratch) {
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(kStorageLockFailed);
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    JsonScratch own;
    auto stored = read_stored(*dir, ops, scratch ? *scratch : own);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return Json(nullptr);
    return std::move(**stored);
}

namespace {

// A write's steps under the lock before the file is replaced: the lock
// taken, the folder resolved, the stored file checked. `ready` holds the
// folder, or the sentence of the first step that failed.
struct WriteSlot {
    std::optional<PoisonableMutex::Guard> guard;
    std::expected<std::filesystem::path, std::string> ready = std::unexpected(std::string(kStorageLockFailed));
};

WriteSlot prepare_write(PoisonableMutex& storage_access, FileOps& ops) {
    WriteSlot slot{storage_access.lock()};
    if (!slot.guard) return slot;
    auto dir = app_data_dir();
    if (!dir) {
        slot.ready = std::unexpected(dir.error());
        return slot;
    }
    // Only checked: a damaged stored file must stay for the user to recover.
    if (auto stored = check_stored(*dir, ops); !stored) {
        slot.ready = std::unexpected(stored.error());
        return slot;
    }
    slot.ready = std::move(*dir);
    return slot;
}

// Writes an already canonical text in the place of the stored file.
Answer finish_write(const WriteSlot& slot, std::string_view text, FileOps& ops) {
    if (!slot.ready) return std::unexpected(slot.ready.error());
    auto written = atomic_write(*slot.ready / kWorkspaceFileName,
                                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ops);
    if (!written) return std::unexpected(written.error());
    return Json(nullptr);
}

Answer store_canonical(const std::string& text, PoisonableMutex& storage_access, FileOps& ops) {
    if (text.size() > kWorkspaceLimit) return std::unexpected(kWorkspaceTooLarge);
    const WriteSlot slot = prepare_write(storage_access, ops);
    return finish_write(slot, text, ops);
}

}  // namespace

Answer write_workspace(const Json& value, PoisonableMutex& storage_access, FileOps& ops) {
    if (!is_version_two(value)) return std::unexpected(kWorkspaceUnsupported);
    std::string text;
    try {
        // Strict: a string that is not UTF-8 must not be stored altered.
        text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::unexpected(kWorkspaceNotSerializable);
    }
    return store_canonical(text, storage_access, ops);
}

std::optional<Answer> write_workspace_text(std::string_view text, PoisonableMutex& storage_access, FileOps& ops) {
    // A lone surrogate escape reads as the replacement character, as in any call's arguments.
    const std::optional<std::string> mended = replace_lone_surrogate_escapes(text);
    if (mended) text = *mended;
    // The stored file is checked under the lock while a helper thread reads
    // the text: the two are independent and cost about the same. Refusals
    // keep their order: the text's own faults, then the lock, the folder and
    // the stored file.
    auto pass = std::async(std::launch::async, [text] { return fast_canonical_version_two(text); });
    WriteSlot slot = prepare_write(storage_access, ops);
    std::optional<std::string> canonical;
    try {
        canonical = pass.get();
    } catch (...) {
        // The text's failure is not the lock's: it is let go unbroken, as
        // when the text was read before the lock was taken.
        slot.guard.reset();
        throw;
    }
    if (!canonical) return std::nullopt;
    if (canonical->size() > kWorkspaceLimit) return std::unexpected(kWorkspaceTooLarge);
    return finish_write(slot, *canonical, ops);
}

std::expected<std::string, std::string> read_workspace_text(PoisonableMutex& storage_access, FileOps& ops,
                                                            JsonScratch* scratch) {
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(kStorageLockFailed);
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    JsonScratch own;
    JsonScratch& kept = scratch ? *scratch : own;
    // Read straight into the text that is answered: the checked bytes are the sent ones.
    auto read = read_bounded_text(*dir / kWorkspaceFileName, kWorkspaceLimit, ops);
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::string("null");
    std::string text = std::move(**read);
    // The file's bytes are answered as they are when the page reads them as the tree would be
    // written: not for a "-0" integer (the tree writes 0) or a line break (the binary channel
    // ends the answer's JSON at the first one), which a file this program wrote never holds.
    const bool as_is = text.find('\n') == std::string::npos && !has_minus_zero_integer_text(text);
    if (as_is) {
        auto version_two = fast_version_two(text);
        if (!version_two) version_two = strict_version_two(text);
        if (!version_two) return std::unexpected(kWorkspaceNotJson);
        if (!*version_two) return std::unexpected(kWorkspaceUnsupported);
        return text;
    }
    std::optional<Json> parsed = fast_parse(text, kept);
    if (!parsed) {
        auto strict = parse_strict_json(text);
        if (!strict) return std::unexpected(kWorkspaceNotJson);
        parsed = std::move(*strict);
    }
    if (!is_version_two(*parsed)) return std::unexpected(kWorkspaceUnsupported);
    return dump_compact(*parsed);
}

}  // namespace quillora::storage
