#pragma once

#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/poison_lock.hpp"
#include "platform/protected_store.hpp"
#include "storage/files.hpp"

namespace quillora::storage {

inline constexpr const char* kSessionFileName = "auth-session.dpapi";
inline constexpr std::uint64_t kSessionTextLimit = 1'048'576;
inline constexpr std::uint64_t kSessionFileLimit = 1'064'960;

inline constexpr const char* kSessionTooLarge = "Session is too large.";
inline constexpr const char* kSessionNotJson = "Session is not valid JSON.";
inline constexpr const char* kSessionNotObject = "Session is not an object.";
inline constexpr const char* kSessionProtectFailed = "Windows could not protect or restore this session.";
inline constexpr const char* kSessionDamaged = "Stored session is damaged; the original file was preserved.";
inline constexpr const char* kSessionNotRemoved = "Session could not be removed.";

// Checks a session text: at most 1,048,576 bytes of JSON whose top level is an object.
std::expected<void, std::string> validate_session_json(std::string_view text);

// The stored session text exactly as written, or null when there is none.
Answer read_auth(PoisonableMutex& storage_access, const platform::ProtectOptions& protection = {},
                 FileOps& ops = system_file_ops());

// Stores the session protected for this user, or forgets it (file and any
// staging file) when `session` is not given. Answers null.
Answer write_auth(const std::optional<std::string>& session, PoisonableMutex& storage_access,
                  const platform::ProtectOptions& protection = {}, FileOps& ops = system_file_ops());

}  // namespace quillora::storage
