/*
 * Compares the built configuration with values written out by hand: the two policies, the window
 * and updater settings, the app manifest, the resolved grants and the embedded pages. Each test
 * builds what it needs, so they can run in any order. lib::command_names() feeds both the manifest
 * and the app context, so a new command changes the counts asserted here as well as the manifest.
 * The last test also reads a file from disk, at README_PATH.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "config/app_context.hpp"
#include "config/hosts.hpp"
#include "lib/lib.hpp"
#include "framework/assets.hpp"

using namespace quillora;
using namespace quillora::config;

TEST(Config, ReleaseAndDevelopmentPolicies) {
    const std::string release =
        "default-src 'self'; "
        "connect-src 'self' ipc: http://ipc.localhost https://api.quillora-cloud.example wss://api.quillora-cloud.example "
        "https://api.quillora.example wss://api.quillora.example https://api-eu.quillora.example "
        "wss://api-eu.quillora.example https://api-ap.quillora.example wss://api-ap.quillora.example; "
        "img-src 'self' data: blob: https://api.quillora-cloud.example https://api.quillora.example "
        "https://api-eu.quillora.example https://api-ap.quillora.example cloud-file:; "
        "media-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; script-src 'self'; font-src 'self'; "
        "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
    // Compared as one string, so the order of directives and sources, and the single spaces
    // between them, count as much as the values.
    EXPECT_EQ(release_csp(), release);
    std::string dev = release;
    dev.replace(dev.find("http://ipc.localhost") + 20, 0, " ws://127.0.0.1:1420");
    // The same insertion after the 17 characters of "script-src 'self'". These two additions are
    // the whole difference allowed between the development and release policies.
    dev.replace(dev.find("script-src 'self'") + 17, 0, " 'unsafe-inline'");
    EXPECT_EQ(development_csp(), dev);
}

TEST(Config, IdentityWindowAndPluginSettings) {
    const framework::AppConfig c = app_config();
    EXPECT_EQ(c.product_name, "Quillora");
    EXPECT_EQ(c.version, "1.1.2");
    EXPECT_EQ(c.identifier, "com.quillora.desktop");
    // An ASSERT, because the next line indexes the first window and must not run on an empty list.
    ASSERT_EQ(c.windows.size(), 1u);
    const framework::WindowConfig& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Quillora");
    EXPECT_EQ(std::tie(w.width, w.height), std::make_tuple(1180, 780));
    EXPECT_EQ(std::tie(*w.min_width, *w.min_height), std::make_tuple(760, 540));
    EXPECT_FALSE(w.x || w.y || w.max_width || w.max_height);
    EXPECT_TRUE(w.center && w.transparent && w.visible && w.create && w.resizable && w.focus);
    EXPECT_FALSE(w.decorations || w.shadow || w.drag_drop_enabled || w.always_on_top || w.skip_taskbar);
    EXPECT_EQ(c.security.capabilities, (std::vector<std::string>{"companion", "widget"}));
    EXPECT_FALSE(c.security.forbid_csp_modification);

    // Only the updater has settings: one endpoint, a minisign key, passive install.
    ASSERT_EQ(c.plugins.size(), 1u);
    const Json& updater = c.plugins.at("updater");
    EXPECT_EQ(updater.at("endpoints"), Json::array({"https://quillora.example/downloads/desktop-updater.json"}));
    EXPECT_EQ(updater.at("windows"), (Json{{"installMode", "passive"}}));
    const std::string key = updater.at("pubkey");
    EXPECT_EQ(key.size(), 152u);
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means "begins
    // with this prefix".
    EXPECT_EQ(key.rfind("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk", 0), 0u);  // "untrusted comment: minisign public key"

    const framework::PackageInfo p = package_info();
    // The version is held in two forms, parsed in the package info and as text in the app config.
    // Changing one without the other fails here.
    EXPECT_EQ(p.version.to_string(), c.version);
    EXPECT_EQ(p.description, "Quillora desktop workspace");
    EXPECT_EQ(p.package_name, "quillora-desktop");
}

TEST(Config, AppManifestHasAnAllowAndDenyPerCommand) {
    const framework::Manifest m = app_manifest(lib::command_names());
    EXPECT_FALSE(m.default_permission);
    EXPECT_TRUE(m.permission_sets.empty());
    // 82 is one allow and one deny for each of the 41 commands. As the loop looks up both for
    // every command, the exact count leaves no room for a permission that belongs to no command.
    ASSERT_EQ(m.permissions.size(), 82u);
    ASSERT_EQ(lib::command_names().size(), 41u);
    for (const std::string& c : lib::command_names()) {
        std::string kebab = c;
        // Permission names use hyphens while the commands inside them keep underscores:
        // read_desktop_widget gives allow-read-desktop-widget, whose commands_allow still holds
        // read_desktop_widget.
        std::replace(kebab.begin(), kebab.end(), '_', '-');
        const auto& allow = m.permissions.at("allow-" + kebab);
        const auto& deny = m.permissions.at("deny-" + kebab);
        EXPECT_EQ(allow.commands_allow, std::vector<std::string>{c});
        EXPECT_TRUE(allow.commands_deny.empty());
        EXPECT_EQ(deny.commands_deny, std::vector<std::string>{c});
        EXPECT_TRUE(deny.commands_allow.empty());
        EXPECT_FALSE(allow.description || allow.scope || deny.description || deny.scope || allow.platforms);
    }
    EXPECT_TRUE(m.permissions.contains("allow-notify"));
    EXPECT_TRUE(manifests(lib::command_names()).contains("__app-acl__"));
}

TEST(Config, ResolvedGrantTable) {
    const framework::AppContext ctx = build_app_context({}, lib::command_names());
    const framework::ResolvedAcl& acl = ctx.acl;
    std::size_t grants = 0;
    // One key may carry several grants, so both are counted. Four commands are granted twice and
    // the other 60 once: 60 + 4 * 2 = 68 grants under 64 keys.
    for (auto& [key, list] : acl.allowed) grants += list.size();
    EXPECT_EQ(acl.allowed.size(), 64u);
    EXPECT_EQ(grants, 68u);
    EXPECT_TRUE(acl.has_app_acl);
    EXPECT_TRUE(acl.denied.empty());
    EXPECT_TRUE(acl.global_scopes.empty());

    // The commands granted to both windows. A command newly shared by both must be added here, and
    // the grant total above rises with it.
    const std::vector<std::string> two = {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|set_size",
                                          "plugin:window|start_dragging"};
    for (auto& [key, list] : acl.allowed) {
        const bool both = std::find(two.begin(), two.end(), key) != two.end();
        // Stops the test before list[0] or list[1] is indexed when the number of grants is not the
        // expected one.
        ASSERT_EQ(list.size(), both ? 2u : 1u) << key;
        EXPECT_EQ(list[0].windows.size(), 1u);
        for (const auto& g : list) EXPECT_TRUE(g.local && g.webviews.empty());
        const bool widget_only = key == "read_desktop_widget" || key == "desktop_widget_action";
        EXPECT_EQ(list[0].windows[0], widget_only ? "widget" : "main") << key;
        // The main window's grant comes first because capabilities resolve in identifier order,
        // and "companion" sorts before "widget".
        if (both) EXPECT_EQ(list[1].windows[0], "widget");
    }

    const char* fetches[] = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"};
    ASSERT_EQ(acl.command_scopes.size(), 5u);
    // Scope numbers start at 1 and follow the order of fetches, so "fetch" has scope 1 and
    // "fetch_cancel_body" scope 5. Each command has a scope entry of its own, though the same URLs
    // are expected in all five.
    for (std::uint64_t i = 0; i < 5; ++i) {
        const auto& g = acl.allowed.at(std::string("plugin:http|") + fetches[i]);
        EXPECT_EQ(g[0].scope, i + 1) << fetches[i];
        const framework::Scope& s = acl.command_scopes.at(i + 1);
        EXPECT_TRUE(s.deny.empty());
        // The exact size matters because just some of the positions are compared below; an
        // eleventh URL would fail here.
        ASSERT_EQ(s.allow.size(), 10u);
        EXPECT_EQ(s.allow[0], (Json{{"url", "https://api.quillora-cloud.example/*"}}));
        EXPECT_EQ(s.allow[4], (Json{{"url", "https://quillora.example/downloads/notice.json"}}));
        EXPECT_EQ(s.allow[6], (Json{{"url", "https://quillora.example/downloads/macos-version.json"}}));
        EXPECT_EQ(s.allow[7], (Json{{"url", "https://quillora.example/downloads/linux-version.json"}}));
        EXPECT_EQ(s.allow[8], (Json{{"url", "https://api.deepseek.com/chat/completions"}}));
        EXPECT_EQ(s.allow[9], (Json{{"url", "https://api.deepseek.com/user/balance"}}));
    }
    for (const char* refused : {"plugin:event|emit", "plugin:event|emit_to", "plugin:window|hide",
                                "plugin:window|set_focus", "plugin:window|destroy"})
        EXPECT_FALSE(acl.allowed.contains(refused)) << refused;
}

TEST(Config, EmbeddedAssetsServeThePagesWithTheirScriptHashes) {
    const framework::AssetTable assets = embedded_assets();
    ASSERT_TRUE(assets.contains("/index.html"));
    std::size_t scripts = 0;
    for (const std::string& key : assets.keys()) {
        // Reads each entry, not just its key, so an asset that is listed but cannot be unpacked
        // fails under its own name.
        ASSERT_TRUE(assets.read(key)) << key;
        if (key.ends_with(".js")) ++scripts;
    }
    // One hash for each .js file. Inline bodies are listed per page instead, which the loop below
    // checks.
    EXPECT_EQ(assets.script_hashes().size(), scripts);
    EXPECT_TRUE(std::is_sorted(assets.script_hashes().begin(), assets.script_hashes().end()));
    // A SHA-256 digest is 32 bytes, which base64 writes as 44 characters ending in a single "=",
    // so a complete quoted source ends in "='".
    for (const std::string& h : assets.script_hashes()) EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='"));
    // Neither page has inline scripts or styles: each page's own lists are empty, so both
    // pages are served the same policy, the files' hashes after 'self'.
    for (const char* key : {"/index.html", "/widget.html"}) {
        ASSERT_TRUE(assets.page_hashes().contains(key)) << key;
        EXPECT_TRUE(assets.page_hashes().at(key).scripts.empty()) << key;
        EXPECT_TRUE(assets.page_hashes().at(key).styles.empty()) << key;
        EXPECT_EQ(assets.csp_script_hashes(key), assets.script_hashes()) << key;
    }
    const auto page = framework::serve_asset(assets, release_csp(), "/");
    const auto widget = framework::serve_asset(assets, release_csp(), "/widget.html");
    std::string expected_script_src = "script-src 'self'";
    // Rebuilds the directive as served, with one space before each hash. The ";" added in the
    // search shows that nothing follows the last hash.
    for (const std::string& h : assets.script_hashes()) expected_script_src += " " + h;
    EXPECT_NE(page.csp->find(expected_script_src + ";"), std::string::npos);
    // The ";" straight after 'unsafe-inline' shows that no style hash was added. Browsers ignore
    // 'unsafe-inline' in a directive that also lists a hash, so one stray hash would switch off
    // inline styles.
    EXPECT_NE(page.csp->find("style-src 'self' 'unsafe-inline';"), std::string::npos);
    EXPECT_EQ(*page.csp, *widget.csp);
}

// The Linux copy reaches one address the platform's own builds do not: its update manifest. The
// README's notes on the Linux port name it with the other stand-ins, so a reader of the allow list
// finds where it comes from.
TEST(HttpScope, ReadmeNamesTheLinuxOnlyAllowEntries) {
    std::ifstream in(README_PATH);
    ASSERT_TRUE(in) << README_PATH;
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int linux_entries = 0;
    for (const std::string& url : quillora::config::http_allow_urls()) {
        if (url.find("linux") == std::string::npos) continue;
        ++linux_entries;
        EXPECT_NE(readme.find(url), std::string::npos) << url;
    }
    // Without this count the loop would pass while checking nothing if no URL contained "linux".
    EXPECT_EQ(linux_entries, 1);
}
