#pragma once

#include <cstdint>

#include "common/json.hpp"
#include "common/poison_lock.hpp"
#include "storage/fast_json.hpp"
#include "storage/files.hpp"

namespace quillora::storage {

inline constexpr const char* kWorkspaceFileName = "workspace-v2.json";
inline constexpr std::uint64_t kWorkspaceLimit = 67'108'864;

inline constexpr const char* kStorageLockFailed = "Storage lock failed.";
inline constexpr const char* kWorkspaceNotJson = "Stored workspace is not valid JSON; the original file was preserved.";
inline constexpr const char* kWorkspaceUnsupported = "Unsupported workspace format; stored data was preserved.";
inline constexpr const char* kWorkspaceNotSerializable = "Workspace cannot be serialized.";
inline constexpr const char* kWorkspaceTooLarge = "Workspace is too large.";

// `scratch` is the caller's kept tree parser (the storage state's); without
// one, a parser is made for the call. Writes need none.

// Answers the stored workspace object, or null when none was saved yet.
Answer read_workspace(PoisonableMutex& storage_access, FileOps& ops = system_file_ops(),
                      JsonScratch* scratch = nullptr);

// The stored workspace as JSON text for a page to parse once: the file's own
// bytes after the same checks as read_workspace (the page reads them as the
// same value read_workspace answers), "null" when none was saved yet.
std::expected<std::string, std::string> read_workspace_text(PoisonableMutex& storage_access,
                                                            FileOps& ops = system_file_ops(),
                                                            JsonScratch* scratch = nullptr);

// write_workspace for the value given as JSON text (a page's request body),
// from one parse and without building a tree. Nullopt when the text is not
// proven to be a sound version-2 object here; the caller then reads it as
// the value of a call's arguments, which gives every refusal its sentence.
std::optional<Answer> write_workspace_text(std::string_view text, PoisonableMutex& storage_access,
                                           FileOps& ops = system_file_ops());

// Stores `value` (an object whose "version" is the integer 2) in canonical form:
// compact, members sorted by their bytes. A stored file that does not read back
// as a version-2 document is never replaced. Answers null.
Answer write_workspace(const Json& value, PoisonableMutex& storage_access, FileOps& ops = system_file_ops());

}  // namespace quillora::storage
