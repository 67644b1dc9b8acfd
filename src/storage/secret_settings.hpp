#pragma once

#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/poison_lock.hpp"
#include "platform/protected_store.hpp"
#include "storage/files.hpp"

// Settings too sensitive for the workspace file (the key a user enters for
// their own AI account): each kept in its own file, protected like the session.
namespace quillora::storage {

inline constexpr const char* kUnknownSecretSetting = "Unknown secret setting.";
inline constexpr const char* kSecretSettingTooLarge = "Setting is too large.";
inline constexpr const char* kSecretSettingProtectFailed = "Windows could not protect or restore this setting.";
inline constexpr const char* kSecretSettingDamaged = "Stored setting is damaged; the original file was preserved.";
inline constexpr const char* kSecretSettingNotRemoved = "Setting could not be removed.";
inline constexpr std::uint64_t kSecretSettingLimit = 65'536;

// The text stored under `name`, or null.
Answer read_secret_setting(std::string_view name, PoisonableMutex& storage_access,
                           const platform::ProtectOptions& protection = {}, FileOps& ops = system_file_ops());

// Stores `value` under `name`, or deletes it when `value` is not given. Answers null.
Answer write_secret_setting(std::string_view name, const std::optional<std::string>& value,
                            PoisonableMutex& storage_access, const platform::ProtectOptions& protection = {},
                            FileOps& ops = system_file_ops());

}  // namespace quillora::storage
