#pragma once

// The built-in configuration: identity, the main window, the two content
// security policies, the update settings, the permission manifest of the
// program's own commands, the two capabilities and the embedded assets.

#include <map>
#include <string>
#include <vector>

#include "common/app_dirs.hpp"
#include "framework/context.hpp"

namespace quillora::config {

inline constexpr const char* kProductName = "Quillora";
inline constexpr const char* kVersion = "1.1.2";
inline constexpr const char* kIdentifier = quillora::kAppIdentifier;

// The update plugin's public key (minisign, base64 of the key file's text).
extern const char* const kUpdaterPublicKey;

std::string release_csp();
std::string development_csp();

framework::WindowConfig main_window_config();
framework::AppConfig app_config();
framework::PackageInfo package_info();

// `commands` below are the names of the program's command table (the
// dispatcher's; see lib/command_table.hpp), passed in so that the grants
// cannot name a command the dispatcher does not have.

// An allow and a deny permission per command.
framework::Manifest app_manifest(const std::vector<std::string>& commands);
// "__app-acl__" and the manifests of the framework's modules and plugins.
std::map<std::string, framework::Manifest> manifests(const std::vector<std::string>& commands);
// Window `widget` is granted its two commands; window `main` all the others.
std::vector<framework::Capability> capabilities(const std::vector<std::string>& commands);
bool is_widget_command(std::string_view command);
// The URL patterns of the HTTP allow list, in order: the backend, the maker's
// three API hosts, the notice and the version manifests of Windows, macOS and
// Linux, then the public AI service's two endpoints.
std::vector<std::string> http_allow_urls();

// The interface assets embedded at build time.
framework::AssetTable embedded_assets();

// The whole context; the asset table is moved in. Throws only on a broken
// built-in constant.
framework::AppContext build_app_context(framework::AssetTable assets, const std::vector<std::string>& commands);

}  // namespace quillora::config
