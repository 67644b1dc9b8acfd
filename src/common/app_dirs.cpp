/*
 * Works out per-user base folders from environment variables, and the application's own data and
 * config folders below two of them. It only builds paths and creates nothing; the variables are
 * read again on each call.
 */
#include "common/app_dirs.hpp"

#include <unistd.h>

#include <cstdlib>

namespace quillora {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A relative value counts as unset, like an empty one; otherwise the folder would depend on
    // the working directory.
    if (!value || !*value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> base_or_home(const char* variable, const char* below_home) {
    if (auto set = absolute_env(variable)) return set;
    auto home = absolute_env("HOME");
    if (!home) return std::nullopt;
    return *home / below_home;
}

}  // namespace

std::optional<fs::path> xdg_data_home() { return base_or_home("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> xdg_config_home() { return base_or_home("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> xdg_cache_home() { return base_or_home("XDG_CACHE_HOME", ".cache"); }

fs::path xdg_runtime_dir() {
    if (auto set = absolute_env("XDG_RUNTIME_DIR")) return *set;
    // With neither variable usable, uid 1000 gets /tmp/quillora-1000; the uid gives users who
    // share the base separate paths.
    const fs::path base = absolute_env("TMPDIR").value_or("/tmp");
    return base / ("quillora-" + std::to_string(::getuid()));
}

std::expected<fs::path, std::string> app_data_dir() {
    auto base = xdg_data_home();
    if (!base) return std::unexpected(std::string(kDataFolderUnavailable));
    return *base / kAppIdentifier;
}

std::expected<fs::path, std::string> app_config_dir() {
    auto base = xdg_config_home();
    if (!base) return std::unexpected(std::string(kConfigFolderUnavailable));
    return *base / kAppIdentifier;
}

}  // namespace quillora
