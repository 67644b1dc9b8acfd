#include "ota/installation.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// dpkg-query reads a pattern: its wildcards and backslash stand for themselves here.
std::string literal_pattern(const std::string& path) {
    std::string pattern;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Whether an installed Debian package lists the file. dpkg-query prints a
// line for each name a package lists (and only complains about the others),
// so one run answers for all the names; without dpkg-query nothing is listed.
bool dpkg_owns(const std::filesystem::path& admindir, const std::filesystem::path& file) {
    std::vector<std::string> args{"dpkg-query"};
    if (!admindir.empty()) args.push_back("--admindir=" + admindir.string());
    args.insert(args.end(), {"--search", "--"});
    for (const auto& name : listed_names(file)) args.push_back(literal_pattern(name));
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    bool printed = false;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
        if (n > 0) printed = true;
        else if (errno != EINTR) break;
    }
    ::close(out[0]);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return printed;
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
    return !dpkg_owns(probe.dpkg_admindir, probe.executable);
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
