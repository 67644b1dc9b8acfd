/*
 * Flattens capabilities into tables of grants keyed by command, then checks calls against those
 * tables. resolve_acl follows each permission entry through defaults and sets down to single
 * permissions, and files a grant under every command these allow or deny. authorize looks up the
 * full command key, prefix included, and consults the denied table before the allowed one. Scopes
 * are stored apart under a number that the allowing grants carry; authorize returns them with the
 * grants and does not evaluate them.
 */
#include "framework/acl.hpp"

#include <fnmatch.h>

#include <set>

namespace quillora::framework {
namespace {

// "core:event:allow-listen" → ("core:event", "allow-listen"); "allow-notify" → (app, "allow-notify").
std::pair<std::string, std::string> split_permission(const std::string& identifier) {
    // Splitting at the last colon lets a manifest key contain colons itself.
    const auto colon = identifier.rfind(':');
    if (colon == std::string::npos) return {std::string(kAppManifestKey), identifier};
    return {identifier.substr(0, colon), identifier.substr(colon + 1)};
}

// Working state of one resolve_acl run: the tables being filled and the next free scope number,
// which keeps rising across all capabilities.
struct Resolver {
    const std::map<std::string, Manifest>& manifests;
    ResolvedAcl acl;
    std::uint64_t next_scope = 1;

    // Resolves one name within one manifest. A set calls this again for each member, passing the
    // entry's scope down, so every permission in the set receives it; the first member that fails
    // ends the whole resolution.
    std::expected<void, std::string> add(const Capability& cap, const std::string& manifest_key,
                                         const std::string& name, const std::optional<Scope>& scope,
                                         std::set<std::string>& seen_sets) {
        auto m = manifests.find(manifest_key);
        if (m == manifests.end()) return std::unexpected("unknown permission manifest " + manifest_key);
        const Manifest& manifest = m->second;
        std::string resolved = name;
        // The default may itself name a set or a single permission, so the result goes through
        // both lookups below.
        if (name == "default") {
            if (!manifest.default_permission) return std::unexpected(manifest_key + " has no default permission");
            resolved = *manifest.default_permission;
        }
        if (auto set = manifest.permission_sets.find(resolved); set != manifest.permission_sets.end()) {
            // A set already expanded for this entry counts as done. This ends the recursion when
            // sets contain each other; single permissions are not tracked, so one reached through
            // two different sets is granted twice.
            if (!seen_sets.insert(manifest_key + ":" + resolved).second) return {};
            for (const std::string& member : set->second.permissions) {
                auto r = add(cap, manifest_key, member, scope, seen_sets);
                if (!r) return r;
            }
            return {};
        }
        auto p = manifest.permissions.find(resolved);
        if (p == manifest.permissions.end())
            return std::unexpected("unknown permission " + manifest_key + ":" + resolved);
        const Permission& permission = p->second;

        std::optional<std::uint64_t> scope_number;
        Scope merged;
        bool has_scope = false;
        if (permission.scope) {
            merged = *permission.scope;
            has_scope = true;
        }
        if (scope) {
            // The entry's scope adds to the permission's own and does not replace it: the
            // permission's items come first, the entry's after them.
            merged.allow.insert(merged.allow.end(), scope->allow.begin(), scope->allow.end());
            merged.deny.insert(merged.deny.end(), scope->deny.begin(), scope->deny.end());
            has_scope = true;
        }
        // A number is used up only when some allowed command will carry it, and all commands this
        // permission allows share it.
        if (has_scope && !permission.commands_allow.empty()) {
            scope_number = next_scope++;
            acl.command_scopes.emplace(*scope_number, merged);
        }
        Grant grant;
        grant.local = cap.local;
        grant.windows = cap.windows;
        grant.webviews = cap.webviews;
        grant.scope = scope_number;
        for (const std::string& command : permission.commands_allow)
            acl.allowed[manifest.key_prefix + command].push_back(grant);
        Grant deny = grant;
        // A denial holds for the command as a whole, so it carries no scope.
        deny.scope.reset();
        for (const std::string& command : permission.commands_deny)
            acl.denied[manifest.key_prefix + command].push_back(deny);
        return {};
    }
};

}  // namespace

std::expected<ResolvedAcl, std::string> resolve_acl(const std::vector<Capability>& capabilities,
                                                    const std::map<std::string, Manifest>& manifests) {
    Resolver resolver{manifests, {}, 1};
    resolver.acl.has_app_acl = manifests.contains(std::string(kAppManifestKey));
    std::vector<const Capability*> ordered;
    for (const Capability& c : capabilities) ordered.push_back(&c);
    // Sorting by identifier makes grant order and scope numbers independent of the order
    // capabilities were given in; those with equal identifiers keep their given order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Capability* a, const Capability* b) { return a->identifier < b->identifier; });
    for (const Capability* cap : ordered) {
        // A grant without any pattern could never match a caller, so it is reported here as a
        // mistake.
        if (cap->windows.empty() && cap->webviews.empty())
            return std::unexpected("capability " + cap->identifier + " names no window");
        for (const std::string& pattern : cap->windows)
            if (pattern.empty()) return std::unexpected("capability " + cap->identifier + " has an empty window pattern");
        for (const CapabilityPermission& entry : cap->permissions) {
            auto [manifest, name] = split_permission(entry.identifier);
            // Fresh for each entry: the same set listed twice with different scopes is expanded
            // both times, giving grants for each scope.
            std::set<std::string> seen;
            auto r = resolver.add(*cap, manifest, name, entry.scope, seen);
            if (!r) return std::unexpected(r.error());
        }
    }
    return std::move(resolver.acl);
}

bool label_matches(std::string_view pattern, std::string_view label) {
    const std::string p(pattern), l(label);
    // Without flags, '*' also matches '/' and a leading dot. A result other than 0, an fnmatch
    // error included, counts as no match.
    return ::fnmatch(p.c_str(), l.c_str(), 0) == 0;
}

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

namespace {
// The caller's page must be of the same kind, local or not, as the grant; after that either a
// window or a webview pattern is enough.
bool grant_matches(const Grant& grant, const Caller& caller) {
    if (grant.local != caller.local) return false;
    bool window = false;
    for (const std::string& pattern : grant.windows)
        if (label_matches(pattern, caller.window_label)) window = true;
    bool webview = false;
    for (const std::string& pattern : grant.webviews)
        if (label_matches(pattern, caller.webview_label)) webview = true;
    return window || webview;
}
}  // namespace

std::expected<std::vector<const Grant*>, std::string> authorize(const ResolvedAcl& acl, std::string_view command,
                                                                const Caller& caller) {
    const std::string key(command);
    // One matching denial refuses the call, however many grants allow it.
    if (auto d = acl.denied.find(key); d != acl.denied.end())
        for (const Grant& grant : d->second)
            if (grant_matches(grant, caller)) return std::unexpected(not_allowed_text(command));
    auto it = acl.allowed.find(key);
    // A command without any grant gets the same text as a denied one.
    if (it == acl.allowed.end()) return std::unexpected(not_allowed_text(command));
    std::vector<const Grant*> matching;
    for (const Grant& grant : it->second)
        if (grant_matches(grant, caller)) matching.push_back(&grant);
    if (matching.empty()) return std::unexpected(not_allowed_text(command));
    // The pointers lead into acl.allowed, so they are valid only while acl lives and that table is
    // unchanged.
    return matching;
}

}  // namespace quillora::framework
