#pragma once

// Whether this installation updates itself. Only a copy the user placed and
// can replace (a user-writable executable in a user-writable folder) does; a
// copy that a package manager owns (a path a Debian package lists, or a
// program with the package's marker <prefix>/share/quillora/package-managed
// beside it), a Flatpak or a Snap is updated by its own channel.

#include <filesystem>
#include <functional>
#include <optional>

namespace quillora::ota {

struct InstallationProbe {
    std::filesystem::path executable;
    std::function<const char*(const char*)> env = [](const char* name) { return std::getenv(name); };
    // The dpkg database dpkg-query reads (its --admindir); empty: the system's.
    std::filesystem::path dpkg_admindir;
    std::filesystem::path root = "/";  // where a Flatpak's "/.flatpak-info" is
};

bool is_self_managed(const InstallationProbe& probe);

// The running program's file as it was when first asked (the program asks at
// start-up): after an update replaced it, /proc/self/exe names a deleted
// file, while this path names the new one.
std::optional<std::filesystem::path> startup_executable();

}  // namespace quillora::ota
