#pragma once

// The application context: the one immutable record the program is assembled
// from. It is built once at start-up (on its own thread, see config/) and then
// only read through the framework.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "framework/acl.hpp"
#include "framework/assets.hpp"

namespace quillora::framework {

// One window as the configuration defines it. Defaults are the framework's;
// the configuration only sets what differs.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";  // a page of the embedded assets
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width, min_height, max_width, max_height;
    std::optional<int> x, y;
    bool create = true;
    bool center = false;
    bool transparent = false;
    bool decorations = true;
    bool shadow = true;
    bool drag_drop_enabled = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool focusable = true;
    bool visible = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool accept_focus_on_map = true;  // off for windows that must not take focus when shown
};

struct SecurityConfig {
    std::string csp;      // release policy, served with every page
    std::string dev_csp;  // development policy (development server only)
    std::vector<std::string> capabilities;
    bool forbid_csp_modification = false;
    bool asset_protocol_enabled = false;
    std::vector<std::string> asset_protocol_scope;
    bool freeze_prototype = false;
    bool global_object = false;
    std::string pattern = "plain";
    Json headers = Json::object();
};

struct BuildConfig {
    std::string dev_url;        // parsed and normalised
    std::string frontend_dist;  // a path, build input only
};

struct BundleConfig {
    std::vector<std::string> icons;
    std::string webview_install_mode;  // "downloadBootstrapper" or "fixedRuntime:<folder>"
    bool webview_install_silent = true;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BuildConfig build;
    BundleConfig bundle;
    Json plugins = Json::object();  // plugin name → its settings
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;
    static std::optional<SemVer> parse(std::string_view text);
    std::string to_string() const;
    auto operator<=>(const SemVer&) const = default;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    AssetTable assets;
    std::map<std::string, Manifest> manifests;  // "__app-acl__" first by insertion, sorted by key here
    std::vector<Capability> capabilities;
    ResolvedAcl acl;
};

}  // namespace quillora::framework
