#pragma once

// The Debian package installs <prefix>/share/quillora/package-managed beside
// the program: that copy is the package manager's to update and to start at
// login, not a copy the user placed.

#include <filesystem>
#include <system_error>

namespace quillora {

inline std::filesystem::path package_marker(const std::filesystem::path& executable) {
    return executable.parent_path().parent_path() / "share" / "quillora" / "package-managed";
}

inline bool carries_package_marker(const std::filesystem::path& executable) {
    std::error_code ec;
    return executable.is_absolute() && std::filesystem::exists(package_marker(executable), ec);
}

}  // namespace quillora
