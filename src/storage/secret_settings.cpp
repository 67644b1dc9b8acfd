/*
 * Reads, stores and deletes single settings, each in its own protected file in the app's data
 * folder. Both entry points map the name to a file, take the shared storage lock, resolve the
 * folder and then call the protected-file helpers. Refusals come back as sentences in that same
 * order. A JSON null answers both a setting that was not stored and a finished write.
 */
#include "storage/secret_settings.hpp"

#include "storage/protected_file.hpp"
#include "storage/workspace.hpp"

namespace quillora::storage {
namespace {

const ProtectedFileTexts kTexts = {
    .protect_failed = kSecretSettingProtectFailed,
    .damaged = kSecretSettingDamaged,
    .not_removed = kSecretSettingNotRemoved,
};

// The file of each known setting; nullptr for any other name.
const char* file_of(std::string_view name) {
    if (name == "ownDeepSeekKey") return "own-ai-key.dpapi";
    return nullptr;
}

}  // namespace

Answer read_secret_setting(std::string_view name, PoisonableMutex& storage_access,
                           const platform::ProtectOptions& protection, FileOps& ops) {
    const char* file = file_of(name);
    // Only names listed in file_of get further, so a caller's text never becomes part of a path.
    if (!file) return std::unexpected(kUnknownSecretSetting);
    // The guard lives until the function returns, so the file is read and unprotected under the
    // lock.
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(kStorageLockFailed);
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    // The blob adds a small fixed overhead to the text.
    auto text = read_protected_text(*dir / file, kSecretSettingLimit + 4096, kTexts, protection, ops);
    if (!text) return std::unexpected(text.error());
    if (!*text) return Json(nullptr);
    return Json(std::move(**text));
}

Answer write_secret_setting(std::string_view name, const std::optional<std::string>& value,
                            PoisonableMutex& storage_access, const platform::ProtectOptions& protection,
                            FileOps& ops) {
    const char* file = file_of(name);
    if (!file) return std::unexpected(kUnknownSecretSetting);
    // Checked in bytes and before the lock: 65,536 passes, 65,537 is refused, and an oversized
    // value never waits for storage.
    if (value && value->size() > kSecretSettingLimit) return std::unexpected(kSecretSettingTooLarge);
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(kStorageLockFailed);
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    // No value means delete, which also clears the staging sibling; both branches give the same
    // result type, so one check below covers them.
    auto done = value ? write_protected_text(*dir / file, *value, kTexts, protection, ops)
                      : remove_protected_file(*dir / file, kTexts, ops);
    if (!done) return std::unexpected(done.error());
    return Json(nullptr);
}

}  // namespace quillora::storage
