#pragma once

// Permissions, capabilities and the resolved grant table that decides which
// window may call which command. A call runs only when a grant for its
// command key matches the calling window's label and the page is one of the
// program's own (served from app://localhost).

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace quillora::framework {

// Key of the program's own manifest in the manifest map.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

struct Scope {
    std::vector<Json> allow;
    std::vector<Json> deny;
    bool operator==(const Scope&) const = default;
};

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<Scope> scope;
    std::optional<std::vector<std::string>> platforms;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct Manifest {
    // How this module's commands are addressed: "" for the program's own,
    // "plugin:<name>|" for a plugin.
    std::string key_prefix;
    std::optional<std::string> default_permission;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
};

struct CapabilityPermission {
    std::string identifier;  // "allow-notify", "core:event:allow-listen", "http:default"
    std::optional<Scope> scope;
};

struct Capability {
    std::string identifier;
    std::string description;
    bool local = true;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<CapabilityPermission> permissions;
    std::vector<std::string> platforms;
};

struct Grant {
    bool local = true;
    std::string remote_pattern;  // only when !local
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::optional<std::uint64_t> scope;
    bool operator==(const Grant&) const = default;
};

struct ResolvedAcl {
    bool has_app_acl = false;
    std::map<std::string, std::vector<Grant>> allowed;  // ordered by key, byte-wise
    std::map<std::string, std::vector<Grant>> denied;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope> global_scopes;
};

// Resolves capabilities against the manifests. Fails when a capability names
// a permission or manifest that does not exist, or a window pattern is empty.
std::expected<ResolvedAcl, std::string> resolve_acl(const std::vector<Capability>& capabilities,
                                                    const std::map<std::string, Manifest>& manifests);

// Glob match of a window label pattern ("*", "?", "[...]"), whole label only.
bool label_matches(std::string_view pattern, std::string_view label);

struct Caller {
    std::string_view window_label;
    std::string_view webview_label;
    bool local = false;  // the calling page is one of the program's own
};

// The framework's refusal texts.
std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

// Checks one call. Answers the matching grants (in table order; their scopes
// travel with the call) or the refusal text "Command <name> not allowed by ACL".
std::expected<std::vector<const Grant*>, std::string> authorize(const ResolvedAcl& acl, std::string_view command,
                                                                const Caller& caller);

}  // namespace quillora::framework
