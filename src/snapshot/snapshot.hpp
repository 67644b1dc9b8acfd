#pragma once

#include "common/json.hpp"
#include "common/poison_lock.hpp"
#include "storage/files.hpp"

namespace quillora::snapshot {

inline constexpr const char* kCompanionFileName = "companion-v1.json";
inline constexpr const char* kCompanionStagingName = "companion-v1.pending.json";

inline constexpr const char* kLockFailed = "Storage lock failed.";
inline constexpr const char* kNotRead = "Stored data could not be read; the original file was preserved.";
inline constexpr const char* kNotJson = "Stored data is not valid JSON; the original file was preserved.";
inline constexpr const char* kNoSnapshot = "Stored data has no valid snapshot; the original file was preserved.";
inline constexpr const char* kNotASnapshot = "Changes are not a valid snapshot; stored data was preserved.";
inline constexpr const char* kNotSaved = "Changes could not be saved; the previous file was preserved.";
inline constexpr const char* kNotFlushed = "Changes could not be flushed; the previous file was preserved.";
inline constexpr const char* kNotReplaced = "Changes could not replace stored data; the previous file was preserved.";

// The legacy record kept under member "snapshot" of companion-v1.json, or null
// when the file does not exist.
Answer read_snapshot(PoisonableMutex& snapshot_access, storage::FileOps& ops = storage::system_file_ops());

// Replaces member "snapshot" (other members are kept) through the staging file
// companion-v1.pending.json and a single rename. Answers null.
Answer write_snapshot(const Json& value, PoisonableMutex& snapshot_access,
                      storage::FileOps& ops = storage::system_file_ops());

}  // namespace quillora::snapshot
