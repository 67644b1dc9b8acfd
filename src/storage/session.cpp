/*
 * Keeps the signed-in session as one protected text and answers it as a JSON string, not as a
 * parsed object. Both read_auth and write_auth hold the storage lock from start to finish and pass
 * the text through validate_session_json, so a text that would be refused on writing is also
 * refused on reading.
 */
#include "storage/session.hpp"

#include "storage/identifiers.hpp"
#include "storage/protected_file.hpp"
#include "storage/workspace.hpp"

namespace quillora::storage {
namespace {

const ProtectedFileTexts kSessionTexts = {
    .protect_failed = kSessionProtectFailed,
    .damaged = kSessionDamaged,
    .not_removed = kSessionNotRemoved,
};

}  // namespace

std::expected<void, std::string> validate_session_json(std::string_view text) {
    // Comes before parsing, so the parser never sees more than the limit.
    if (text.size() > kSessionTextLimit) return std::unexpected(kSessionTooLarge);
    auto parsed = parse_strict_json(text);
    if (!parsed) return std::unexpected(kSessionNotJson);
    // The parsed tree serves only this test and is dropped: `[1]` is valid JSON but is refused
    // here.
    if (!parsed->is_object()) return std::unexpected(kSessionNotObject);
    return {};
}

Answer read_auth(PoisonableMutex& storage_access, const platform::ProtectOptions& protection, FileOps& ops) {
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(kStorageLockFailed);
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    // The file limit exceeds the text limit by 16,384 bytes (1,064,960 - 1,048,576), room for what
    // protection adds; the text's own limit is applied after unprotecting.
    auto text = read_protected_text(*dir / kSessionFileName, kSessionFileLimit, kSessionTexts, protection, ops);
    if (!text) return std::unexpected(text.error());
    if (!*text) return Json(nullptr);
    if (auto valid = validate_session_json(**text); !valid) return std::unexpected(valid.error());
    return Json(std::move(**text));
}

Answer write_auth(const std::optional<std::string>& session, PoisonableMutex& storage_access,
                  const platform::ProtectOptions& protection, FileOps& ops) {
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(kStorageLockFailed);
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    const auto target = *dir / kSessionFileName;
    // Forgetting neither reads nor checks the stored file, so a damaged session can still be
    // removed.
    if (!session) {
        if (auto removed = remove_protected_file(target, kSessionTexts, ops); !removed) {
            return std::unexpected(removed.error());
        }
        return Json(nullptr);
    }
    // Runs before anything is written, so a refused text leaves the previous session in place.
    if (auto valid = validate_session_json(*session); !valid) return std::unexpected(valid.error());
    if (auto written = write_protected_text(target, *session, kSessionTexts, protection, ops); !written) {
        return std::unexpected(written.error());
    }
    return Json(nullptr);
}

}  // namespace quillora::storage
