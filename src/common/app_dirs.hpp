#pragma once

// The one place that says where the program keeps its files: the
// application identifier and the XDG base folders it is joined to. Every
// module asks here, so the data, config and runtime folders cannot disagree
// between two lookups. Resolved on every call (tests move the folders);
// nothing is created.
//
// As the XDG base-directory rules say, a variable that is unset, empty or
// relative is ignored and the default is used instead: a relative value
// would otherwise move the folder with the current working directory.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quillora {

// The identifier folded into the data and config folders' paths.
inline constexpr const char* kAppIdentifier = "com.quillora.desktop";

inline constexpr const char* kDataFolderUnavailable = "Application data folder is unavailable.";
inline constexpr const char* kConfigFolderUnavailable = "Application configuration folder is unavailable.";

// $XDG_DATA_HOME, else $HOME/.local/share; nullopt without a usable home.
std::optional<std::filesystem::path> xdg_data_home();
// $XDG_CONFIG_HOME, else $HOME/.config; nullopt without a usable home.
std::optional<std::filesystem::path> xdg_config_home();
// $XDG_CACHE_HOME, else $HOME/.cache; nullopt without a usable home.
std::optional<std::filesystem::path> xdg_cache_home();
// $XDG_RUNTIME_DIR, else a per-user folder under $TMPDIR (absolute) or /tmp.
std::filesystem::path xdg_runtime_dir();

// <data home>/<identifier>; fails with kDataFolderUnavailable.
std::expected<std::filesystem::path, std::string> app_data_dir();
// <config home>/<identifier>; fails with kConfigFolderUnavailable.
std::expected<std::filesystem::path, std::string> app_config_dir();

}  // namespace quillora
