/*
 * Moves one text between memory and a file that holds it only in protected form. Reading goes
 * through read_bounded, unprotect_data and a UTF-8 check; writing protects first and then hands
 * the blob to atomic_write. Failures of the file steps keep their own sentences, while the other
 * failures take the caller's wording from `texts`. No lock is taken here, so callers must
 * serialise access themselves.
 */
#include "storage/protected_file.hpp"

#include <cerrno>

#include <sodium.h>

#include "storage/identifiers.hpp"

namespace quillora::storage {

std::expected<std::optional<std::string>, std::string> read_protected_text(const std::filesystem::path& path,
                                                                           std::uint64_t limit,
                                                                           const ProtectedFileTexts& texts,
                                                                           const platform::ProtectOptions& protection,
                                                                           FileOps& ops) {
    auto blob = read_bounded(path, limit, ops);
    if (!blob) return std::unexpected(blob.error());
    // A missing file is a success with no value, which callers can tell apart from a failed read.
    if (!*blob) return std::optional<std::string>();
    auto plain = platform::unprotect_data(**blob, protection);
    if (!plain) return std::unexpected(texts.protect_failed);
    std::string text(plain->begin(), plain->end());
    // Wiped before the UTF-8 check so that the refusal below also leaves this buffer cleared. The
    // copy in `text` is not wiped.
    sodium_memzero(plain->data(), plain->size());
    if (!is_utf8(text)) return std::unexpected(texts.damaged);
    return std::optional<std::string>(std::move(text));
}

std::expected<void, std::string> write_protected_text(const std::filesystem::path& path, std::string_view text,
                                                      const ProtectedFileTexts& texts,
                                                      const platform::ProtectOptions& protection, FileOps& ops) {
    auto blob = platform::protect_data(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                       protection);
    // Returns before the file is touched, so a failed protection leaves the stored blob as it was.
    if (!blob) return std::unexpected(texts.protect_failed);
    return atomic_write(path, *blob, ops);
}

std::expected<void, std::string> remove_protected_file(const std::filesystem::path& path,
                                                       const ProtectedFileTexts& texts, FileOps& ops) {
    for (const auto& file : {path, pending_sibling(path)}) {
        const int err = ops.remove(file);
        // ENOENT and ENOTDIR both mean that no such file can exist at that path, so removing twice
        // succeeds. Any other error stops the loop, and a failure on the file itself leaves the
        // sibling untried.
        if (err != 0 && err != ENOENT && err != ENOTDIR) return std::unexpected(texts.not_removed);
    }
    return {};
}

}  // namespace quillora::storage
