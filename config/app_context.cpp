/*
 * Builds the fixed set-up the desktop program starts with: window, content policy, updater
 * settings, and which page may call which command. build_app_context() is where it comes together:
 * it takes the assets and the list of command names, fills the configuration, then resolves the
 * capabilities against the manifests. Permissions are tied together only by strings, so a manifest
 * and a capability must spell a name alike. Host names come from the hosts constants and are used
 * by the content policy, the HTTP scope, the development address and the updater endpoint.
 */
#include "config/app_context.hpp"

#include <algorithm>
#include <stdexcept>

#include "config/hosts.hpp"
#include "http/server_files.hpp"

namespace quillora::config {

using framework::Capability;
using framework::CapabilityPermission;
using framework::Manifest;
using framework::Permission;

// Generated once; the matching secret key is kept outside the repository.
const char* const kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRUFDMEU5Njc2QjcwREU2QgpSV1JyM25CclorbkE2blp5enZQdFlOLzdtZXFi"
    "UDNZRHdmOWY3eDNFUHJlVThya2pJWmJUeXBHdwo=";

namespace {

std::string https(const char* host) { return std::string("https://") + host; }
std::string wss(const char* host) { return std::string("wss://") + host; }

// Puts the separator between parts only, so {"a", "b"} with "; " gives "a; b", one part comes back
// unchanged and an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Builds the Content-Security-Policy as one line. Development differs from release in two places:
// connect-src also takes the development server's web socket, and script-src also takes inline
// scripts.
std::string policy(bool development) {
    using namespace hosts;
    std::vector<std::string> connect = {"'self'", "ipc:", kIpcOrigin};
    if (development) connect.push_back("ws://" + std::string(kDevServerHost) + ":" + std::to_string(kDevServerPort));
    // Each host goes in twice, once for HTTPS requests and once for secure web sockets. A host
    // added here needs its own entry in img-src below if pictures are to load from it.
    for (const char* host : {kBackend, kApi, kApiRegion1, kApiRegion2}) {
        connect.push_back(https(host));
        connect.push_back(wss(host));
    }
    const std::vector<std::string> directives = {
        "default-src 'self'",
        "connect-src " + join(connect, " "),
        // The chosen cloud server's pictures come through the host (http/server_files.hpp), never
        // from the server itself, so the policy needs no address that changes while the program runs.
        "img-src 'self' data: blob: " + https(kBackend) + " " + https(kApi) + " " + https(kApiRegion1) + " " +
            https(kApiRegion2) + " " + http::kServerFileScheme + ":",
        "media-src 'self' blob: data:",
        "style-src 'self' 'unsafe-inline'",
        development ? "script-src 'self' 'unsafe-inline'" : "script-src 'self'",
        "font-src 'self'",
        "object-src 'none'",
        "frame-src 'none'",
        "base-uri 'none'",
        "form-action 'none'",
    };
    return join(directives, "; ");
}

// Turns a command name into the form used in permission names: "set_min_size" becomes
// "set-min-size". Manifests and capabilities both go through it, which keeps their names equal.
std::string kebab(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// Gives each command a pair of permissions: "fetch_send" yields "allow-fetch-send" and
// "deny-fetch-send". The permission's name has hyphens, but the command inside it keeps its
// underscores. An empty list gives a manifest with a prefix and no permissions.
Manifest plugin_manifest(const std::string& prefix, const std::vector<std::string>& commands) {
    Manifest m;
    m.key_prefix = prefix;
    for (const std::string& c : commands) {
        const std::string allow = "allow-" + kebab(c), deny = "deny-" + kebab(c);
        m.permissions[allow] = Permission{allow, "Enables the " + c + " command.", {c}, {}, std::nullopt, std::nullopt};
        m.permissions[deny] = Permission{deny, "Denies the " + c + " command.", {}, {c}, std::nullopt, std::nullopt};
    }
    return m;
}

}  // namespace

std::string release_csp() { return policy(false); }
std::string development_csp() { return policy(true); }

framework::WindowConfig main_window_config() {
    framework::WindowConfig w;
    // Must equal the name in the companion capability's window list, since that is how this window
    // is matched to its grants.
    w.label = "main";
    w.url = "index.html";
    w.title = kProductName;
    w.width = 1180;
    w.height = 780;
    w.min_width = 760;
    w.min_height = 540;
    w.center = true;
    w.transparent = true;
    // Without the system's title bar, moving, minimising and closing from the page rely on the
    // core:window grants in capabilities().
    w.decorations = false;
    w.shadow = false;
    w.drag_drop_enabled = false;
    return w;
}

framework::AppConfig app_config() {
    framework::AppConfig c;
    c.product_name = kProductName;
    c.version = kVersion;
    c.identifier = kIdentifier;
    c.windows = {main_window_config()};
    c.security.csp = release_csp();
    c.security.dev_csp = development_csp();
    // These are the identifiers set in capabilities(); renaming one there means renaming it here.
    c.security.capabilities = {"companion", "widget"};
    // Same host and port as the web socket that policy(true) allows, so the page served from here
    // can reach its server.
    c.build.dev_url = "http://" + std::string(hosts::kDevServerHost) + ":" + std::to_string(hosts::kDevServerPort) + "/";
    c.build.frontend_dist = "../dist";
    c.bundle.icons = {"icons/icon.ico", "icons/icon.png"};
    c.bundle.webview_install_mode = "downloadBootstrapper";
    c.bundle.webview_install_silent = true;
    Json updater = Json::object();
    updater["endpoints"] = Json::array({https(hosts::kDownloads) + "/downloads/desktop-updater.json"});
    updater["pubkey"] = kUpdaterPublicKey;
    updater["windows"] = Json{{"installMode", "passive"}};
    c.plugins = Json::object();
    c.plugins["updater"] = std::move(updater);
    return c;
}

framework::PackageInfo package_info() {
    auto version = framework::SemVer::parse(kVersion);
    if (!version) throw std::logic_error("built-in version does not parse");
    return framework::PackageInfo{"Quillora", *version, "", "Quillora desktop workspace", "quillora-desktop"};
}

// Same pairs as plugin_manifest(), but with an empty prefix and no descriptions, for the program's
// own commands.
Manifest app_manifest(const std::vector<std::string>& commands) {
    Manifest m;
    m.key_prefix = "";
    for (const std::string& c : commands) {
        const std::string allow = "allow-" + kebab(c), deny = "deny-" + kebab(c);
        m.permissions[allow] = Permission{allow, std::nullopt, {c}, {}, std::nullopt, std::nullopt};
        m.permissions[deny] = Permission{deny, std::nullopt, {}, {c}, std::nullopt, std::nullopt};
    }
    return m;
}

namespace {
// Being listed here only defines a permission. "destroy", "hide", "set_focus", "show" and
// "unminimize" are defined but granted to neither window in capabilities().
const std::vector<std::string> kWindowCommands = {
    "close", "current_monitor", "destroy", "hide", "inner_size", "is_maximized", "maximize", "minimize",
    "outer_position", "outer_size", "scale_factor", "set_always_on_top", "set_focus", "set_min_size",
    "set_position", "set_size", "show", "start_dragging", "toggle_maximize", "unmaximize", "unminimize"};
const std::vector<std::string> kFetchCommands = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body",
                                                 "fetch_cancel_body"};
}  // namespace

// The map's keys are the first part of the names used in capabilities():
// "core:window:allow-set-size" is the permission "allow-set-size" in the manifest "core:window".
std::map<std::string, Manifest> manifests(const std::vector<std::string>& commands) {
    std::map<std::string, Manifest> out;
    out.emplace(std::string(framework::kAppManifestKey), app_manifest(commands));
    out.emplace("core:event", plugin_manifest("plugin:event|", {"emit", "emit_to", "listen", "unlisten"}));
    out.emplace("core:window", plugin_manifest("plugin:window|", kWindowCommands));
    Manifest http = plugin_manifest("plugin:http|", kFetchCommands);
    http.default_permission = "default";
    std::vector<std::string> members;
    // Rebuilds the names plugin_manifest() has just stored, so the set "default" covers every
    // fetch command and "http:default" grants them together.
    for (const std::string& c : kFetchCommands) members.push_back("allow-" + kebab(c));
    http.permission_sets["default"] =
        framework::PermissionSet{"default", "Allows the fetch commands; the URLs come from the scope.", members};
    out.emplace("http", std::move(http));
    // The host's other plugins define commands that no page is granted.
    for (const char* name : {"autostart", "notification", "opener", "process", "store", "updater"})
        out.emplace(name, plugin_manifest(std::string("plugin:") + name + "|", {}));
    return out;
}

// Addresses the fetch commands may reach. The first four entries take a wildcard path; the others
// name one exact path each, so another file on the downloads host needs its own line.
std::vector<std::string> http_allow_urls() {
    using namespace hosts;
    return {https(kBackend) + "/*",
            https(kApi) + "/*",
            https(kApiRegion1) + "/*",
            https(kApiRegion2) + "/*",
            https(kDownloads) + "/downloads/notice.json",
            https(kDownloads) + "/downloads/windows-version.json",
            https(kDownloads) + "/downloads/macos-version.json",
            https(kDownloads) + "/downloads/linux-version.json",
            https(kPublicAi) + "/chat/completions",
            https(kPublicAi) + "/user/balance"};
}

// Splits the commands between the two windows by is_widget_command(), so each one is granted to
// exactly one of them. "read_desktop_widget" goes to the widget as "allow-read-desktop-widget",
// and a command not named there goes to the main window.
std::vector<Capability> capabilities(const std::vector<std::string>& commands) {
    Capability companion;
    companion.identifier = "companion";
    companion.description = "What the main window may use.";
    companion.windows = {"main"};
    for (const std::string& c : commands)
        if (!is_widget_command(c))
            companion.permissions.push_back({"allow-" + kebab(c), std::nullopt});
    companion.permissions.push_back({"core:event:allow-listen", std::nullopt});
    companion.permissions.push_back({"core:event:allow-unlisten", std::nullopt});
    // The address list travels with the "http:default" grant. The widget gets no such grant, and
    // so no fetch commands.
    framework::Scope scope;
    for (const std::string& url : http_allow_urls()) scope.allow.push_back(Json{{"url", url}});
    companion.permissions.push_back({"http:default", scope});
    for (const char* op : {"close", "current_monitor", "inner_size", "is_maximized", "maximize", "minimize",
                           "outer_position", "outer_size", "scale_factor", "set_always_on_top", "set_min_size",
                           "set_position", "set_size", "start_dragging", "toggle_maximize", "unmaximize"})
        companion.permissions.push_back({"core:window:allow-" + kebab(op), std::nullopt});

    Capability widget;
    widget.identifier = "widget";
    widget.description = "What the desktop widget may use.";
    widget.windows = {"widget"};
    for (const std::string& c : commands)
        if (is_widget_command(c)) widget.permissions.push_back({"allow-" + kebab(c), std::nullopt});
    widget.permissions.insert(widget.permissions.end(), {{"core:event:allow-listen", std::nullopt},
                          {"core:event:allow-unlisten", std::nullopt},
                          {"core:window:allow-set-size", std::nullopt},
                          {"core:window:allow-start-dragging", std::nullopt}});
    return {companion, widget};
}

// Exact match on the full name. A new widget command must be added here, or capabilities() grants
// it to the main window instead.
bool is_widget_command(std::string_view command) {
    return command == "desktop_widget_action" || command == "read_desktop_widget";
}

framework::AppContext build_app_context(framework::AssetTable assets, const std::vector<std::string>& commands) {
    framework::AppContext ctx;
    ctx.config = app_config();
    ctx.assets = std::move(assets);
    ctx.package = package_info();
    ctx.manifests = manifests(commands);
    ctx.capabilities = capabilities(commands);
    // Needs the manifests and capabilities set above, both made from the same command list. A
    // failure to resolve is thrown with the resolver's message, so no context is returned without
    // its access rules.
    auto acl = framework::resolve_acl(ctx.capabilities, ctx.manifests);
    if (!acl) throw std::logic_error("built-in capabilities do not resolve: " + acl.error());
    ctx.acl = std::move(*acl);
    return ctx;
}

}  // namespace quillora::config
