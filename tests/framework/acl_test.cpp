/*
 * Runs permission resolution and the command check on small hand-made manifests. A test names
 * permissions in capabilities, resolve_acl() turns these into tables of allowed and denied
 * commands and scopes, and authorize() then answers for one command and one caller. Resolution can
 * fail as a whole, so the tests check its result before they look into the tables.
 */
#include <gtest/gtest.h>

#include "framework/acl.hpp"

using namespace quillora::framework;
using quillora::Json;

namespace {

// App permissions sit under kAppManifestKey and are named without a prefix. The plugin's are filed
// under "http" and named "http:...", and key_prefix turns its command fetch into the key
// plugin:http|fetch.
std::map<std::string, Manifest> sample_manifests() {
    std::map<std::string, Manifest> m;
    Manifest app;
    for (const char* c : {"notify", "read_desktop_widget"}) {
        std::string k(c);
        std::replace(k.begin(), k.end(), '_', '-');
        app.permissions["allow-" + k] = Permission{"allow-" + k, {}, {c}, {}, {}, {}};
        app.permissions["deny-" + k] = Permission{"deny-" + k, {}, {}, {c}, {}, {}};
    }
    m.emplace(std::string(kAppManifestKey), app);
    Manifest http;
    http.key_prefix = "plugin:http|";
    http.default_permission = "default";
    http.permissions["allow-fetch"] = Permission{"allow-fetch", {}, {"fetch"}, {}, {}, {}};
    http.permissions["allow-fetch-send"] = Permission{"allow-fetch-send", {}, {"fetch_send"}, {}, {}, {}};
    // The order in the set decides the scope numbers that the first test expects: fetch gets 1,
    // fetch_send gets 2.
    http.permission_sets["default"] = PermissionSet{"default", "", {"allow-fetch", "allow-fetch-send"}};
    m.emplace("http", http);
    return m;
}

}  // namespace

TEST(Acl, ResolvesSetsIntoOneScopePerPermissionInOrder) {
    Capability main{"companion", "", true, {"main"}, {}, {}, {}};
    Scope urls{{Json{{"url", "https://a.example/*"}}}, {}};
    main.permissions = {{"allow-notify", {}}, {"http:default", urls}};
    Capability widget{"widget", "", true, {"widget"}, {}, {{"allow-read-desktop-widget", {}}, {"allow-notify", {}}}, {}};
    auto acl = resolve_acl({widget, main}, sample_manifests());
    ASSERT_TRUE(acl) << acl.error();
    EXPECT_TRUE(acl->has_app_acl);
    ASSERT_EQ(acl->allowed.at("notify").size(), 2u);
    // Capabilities resolve in identifier order: companion's grant first.
    EXPECT_EQ(acl->allowed.at("notify")[0].windows, std::vector<std::string>{"main"});
    EXPECT_EQ(acl->allowed.at("notify")[1].windows, std::vector<std::string>{"widget"});
    // allow-notify has no scope and uses up no number, so numbering starts with the http set. Its
    // scope is given once, on http:default, and appears under each of the two permissions the set
    // expands to.
    EXPECT_EQ(acl->allowed.at("plugin:http|fetch")[0].scope, 1u);
    EXPECT_EQ(acl->allowed.at("plugin:http|fetch_send")[0].scope, 2u);
    EXPECT_EQ(acl->command_scopes.size(), 2u);
    EXPECT_EQ(acl->command_scopes.at(2), urls);
    EXPECT_TRUE(acl->denied.empty());
}

TEST(Acl, UnknownPermissionsFailResolution) {
    // Three different misses: no such app permission, no such plugin, and a known plugin without
    // that permission.
    for (const char* id : {"allow-nothing", "nosuch:allow-x", "http:allow-nothing"}) {
        Capability c{"c", "", true, {"main"}, {}, {{id, {}}}, {}};
        EXPECT_FALSE(resolve_acl({c}, sample_manifests())) << id;
    }
    // The permission itself exists here; what fails is a capability that names no window.
    Capability no_window{"c", "", true, {}, {}, {{"allow-notify", {}}}, {}};
    EXPECT_FALSE(resolve_acl({no_window}, sample_manifests()));
}

TEST(Acl, AuthorizeMatchesWholeLabelsAndOwnPagesOnly) {
    Capability main{"companion", "", true, {"main"}, {}, {{"allow-notify", {}}}, {}};
    // "*" also matches nothing, so "tool-" is allowed, while "tool" lacks the hyphen and is
    // refused.
    Capability any{"any", "", true, {"tool-*"}, {}, {{"allow-read-desktop-widget", {}}}, {}};
    auto acl = resolve_acl({main, any}, sample_manifests());
    ASSERT_TRUE(acl);
    struct Case {
        const char* command;
        const char* label;
        bool local;
        bool allowed;
    } cases[] = {
        {"notify", "main", true, true},
        {"notify", "main", false, false},    // a page of another origin
        {"notify", "main2", true, false},    // label only begins like a granted one
        {"notify", "mai", true, false},
        {"notify", "Main", true, false},
        {"notify", "widget", true, false},
        {"Notify", "main", true, false},     // names match exactly
        {"notify ", "main", true, false},
        {"", "main", true, false},
        {"read_desktop_widget", "tool-1", true, true},  // a real glob still works
        {"read_desktop_widget", "tool-", true, true},
        {"read_desktop_widget", "tool", true, false},
    };
    for (const Case& c : cases) {
        auto r = authorize(*acl, c.command, Caller{c.label, c.label, c.local});
        EXPECT_EQ(r.has_value(), c.allowed) << c.command << " from " << c.label;
        // The name is quoted in the text exactly as received, so the empty command gives two
        // spaces in a row.
        if (!r) EXPECT_EQ(r.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
}

TEST(Acl, DenyWins) {
    Capability main{"companion", "", true, {"main"}, {}, {{"allow-notify", {}}, {"deny-notify", {}}}, {}};
    // Allowing and denying the same command is no resolution error. The conflict is settled in
    // authorize(), where the deny wins although the allow is listed first.
    auto acl = resolve_acl({main}, sample_manifests());
    ASSERT_TRUE(acl);
    EXPECT_FALSE(authorize(*acl, "notify", Caller{"main", "main", true}));
}

TEST(Acl, RefusalTexts) {
    EXPECT_EQ(not_allowed_text("notify"), "Command notify not allowed by ACL");
    EXPECT_EQ(not_found_text("plugin:window|fly"), "Command plugin:window|fly not found");
}
