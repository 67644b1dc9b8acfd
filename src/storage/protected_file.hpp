#pragma once

#include <optional>
#include <string>

#include "platform/protected_store.hpp"
#include "storage/files.hpp"

// Files holding one text protected for the current user (the session and the
// secret settings), written through the atomic writer.
namespace quillora::storage {

struct ProtectedFileTexts {
    const char* protect_failed;  // protecting or unprotecting failed
    const char* damaged;         // the unprotected bytes are not UTF-8
    const char* not_removed;     // deleting failed
};

// nullopt when there is no file.
std::expected<std::optional<std::string>, std::string> read_protected_text(const std::filesystem::path& path,
                                                                           std::uint64_t limit,
                                                                           const ProtectedFileTexts& texts,
                                                                           const platform::ProtectOptions& protection,
                                                                           FileOps& ops);

std::expected<void, std::string> write_protected_text(const std::filesystem::path& path, std::string_view text,
                                                      const ProtectedFileTexts& texts,
                                                      const platform::ProtectOptions& protection, FileOps& ops);

// Removes the file and its staging sibling, which holds the last blob after a
// failed write; absence is fine.
std::expected<void, std::string> remove_protected_file(const std::filesystem::path& path,
                                                       const ProtectedFileTexts& texts, FileOps& ops);

}  // namespace quillora::storage
