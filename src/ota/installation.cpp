#include "ota/installation.hpp"

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/package_marker.hpp"

namespace quillora::ota {
namespace {

bool set(const InstallationProbe& probe, const char* name) {
    const char* value = probe.env ? probe.env(name) : nullptr;
    return value && *value;
}

// The names dpkg could list the file under: as given, resolved, and without
// the "/usr" that a merged /usr adds ("/bin/x" is listed, "/usr/bin/x" runs).
std::vector<std::string> listed_names(const std::filesystem::path& file) {
    std::vector<std::string> names{file.string()};
    std::error_code ec;
    auto resolved = std::filesystem::canonical(file, ec);
    if (!ec && resolved != file) names.push_back(resolved.string());
    for (std::size_t i = 0, n = names.size(); i < n; ++i)
        if (names[i].starts_with("/usr/")) names.push_back(names[i].substr(4));
    return names;
}

bool dpkg_owns(const std::filesystem::path& info, const std::filesystem::path& file) {
    const auto names = listed_names(file);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(info, ec)) {
        if (entry.path().extension() != ".list") continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
            for (const auto& name : names)
                if (line == name) return true;
    }
    return false;
}

}  // namespace

bool is_self_managed(const InstallationProbe& probe) {
    if (probe.executable.empty() || !probe.executable.is_absolute()) return false;
    if (set(probe, "FLATPAK_ID") || set(probe, "SNAP")) return false;
    std::error_code ec;
    if (std::filesystem::exists(probe.root / ".flatpak-info", ec)) return false;
    if (!std::filesystem::is_regular_file(probe.executable, ec)) return false;
    // The Debian package's marker: also a tree unpacked from the package (or
    // one whose dpkg database is elsewhere) is the package's to update.
    if (carries_package_marker(probe.executable)) return false;
    const auto folder = probe.executable.parent_path();
    if (::access(probe.executable.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0) return false;
    return !dpkg_owns(probe.dpkg_info, probe.executable);
}

std::optional<std::filesystem::path> startup_executable() {
    // Never destroyed: start-up clean-up reads it on a worker thread that can
    // still be running while the process exits and destroys its statics.
    using Path = std::optional<std::filesystem::path>;
    static const Path* const path = new Path([]() -> Path {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        return p;
    }());
    return *path;
}

}  // namespace quillora::ota
