#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace quillora::backend::testing {

// Every entry under a folder (the folder itself included, as "."): its type,
// mode, owner and group, size, and the SHA-256 of its bytes (a link: where it
// points). Two equal fingerprints mean nothing in the tree changed.
using TreeFingerprint = std::map<std::string, std::string>;
TreeFingerprint tree_fingerprint(const std::filesystem::path& root);
// The entries that differ, one per line ("" when none), for a failure message.
std::string tree_difference(const TreeFingerprint& before, const TreeFingerprint& after);

}  // namespace quillora::backend::testing
