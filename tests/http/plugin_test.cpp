/*
 * Checks which URLs the program's configured rules let through, without opening a connection.
 * resolve_acl builds the access list from the capabilities and manifests; in it a command leads to
 * its grants and a grant to a scope, and scope_of or scope_with_server joins those scopes into one
 * UrlScope. Sample URLs are parsed and put to that scope. Links opened outside the program are
 * judged by a separate function with its own list of hosts.
 */
#include <gtest/gtest.h>

#include "config/app_context.hpp"
#include "config/hosts.hpp"
#include "lib/lib.hpp"
#include "http/plugin_registration.hpp"

using namespace quillora::http;
using quillora::Json;
namespace hosts = quillora::config::hosts;

namespace {

// The path is appended as it is, so passing ":8443/" yields a URL with a port.
std::string https(const char* host, const char* path) { return std::string("https://") + host + path; }

// Text that does not parse counts as not permitted, so a false result does not tell a malformed
// URL from a refused one.
bool permits(const UrlScope& scope, const std::string& text) {
    auto url = parse_url(text);
    return url && scope.permits(*url);
}

// The five fetch commands carry the program's own allow list: every path of the
// backend and the three API hosts, three files of the download site, nothing else.
TEST(HttpPlugin, TheConfiguredScopesAllowExactlyTheListedUrls) {
    auto acl = quillora::framework::resolve_acl(quillora::config::capabilities(quillora::lib::command_names()),
                                                  quillora::config::manifests(quillora::lib::command_names()));
    ASSERT_TRUE(acl) << acl.error();
    // All five are checked in full, so that a later step such as fetch_send can't carry a wider
    // list than fetch.
    for (const char* command : {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}) {
        auto grants = acl->allowed.find(std::string("plugin:http|") + command);
        ASSERT_NE(grants, acl->allowed.end()) << command;
        // Holds pointers into acl, which therefore has to outlive this list.
        std::vector<const quillora::framework::Scope*> scopes;
        for (const auto& grant : grants->second) {
            // A grant may come without a scope, and the next line dereferences it, so this has to
            // stop the test.
            ASSERT_TRUE(grant.scope) << command;
            scopes.push_back(&acl->command_scopes.at(*grant.scope));
        }
        UrlScope scope = scope_of(scopes);
        SCOPED_TRACE(command);
        for (const char* host : {hosts::kBackend, hosts::kApi, hosts::kApiRegion1, hosts::kApiRegion2}) {
            EXPECT_TRUE(permits(scope, https(host, "/rest/v1/tasks?select=*"))) << host;
            EXPECT_TRUE(permits(scope, https(host, "/"))) << host;
            EXPECT_FALSE(permits(scope, "http://" + std::string(host) + "/")) << host;
            EXPECT_FALSE(permits(scope, https(host, ":8443/"))) << host;
        }
        EXPECT_TRUE(permits(scope, https(hosts::kDownloads, "/downloads/notice.json")));
        EXPECT_TRUE(permits(scope, https(hosts::kDownloads, "/downloads/windows-version.json")));
        EXPECT_TRUE(permits(scope, https(hosts::kDownloads, "/downloads/macos-version.json")));
        EXPECT_TRUE(permits(scope, https(hosts::kDownloads, "/downloads/linux-version.json")));
        // Lies in the same folder as the permitted files, so a wildcard on /downloads/ would be
        // noticed here.
        EXPECT_FALSE(permits(scope, https(hosts::kDownloads, "/downloads/desktop-updater.json")));
        EXPECT_FALSE(permits(scope, https(hosts::kDownloads, "/")));
        // The public AI service: exactly its two endpoints, nothing beside or below them.
        EXPECT_TRUE(permits(scope, https(hosts::kPublicAi, "/chat/completions")));
        EXPECT_TRUE(permits(scope, https(hosts::kPublicAi, "/user/balance")));
        // Near misses of the two endpoints: a parent, a sibling, a path below, a trailing slash
        // and a prefix in front.
        for (const char* path : {"/", "/models", "/chat/completions/x", "/user/balance/", "/v1/chat/completions"})
            EXPECT_FALSE(permits(scope, https(hosts::kPublicAi, path))) << path;
        EXPECT_FALSE(permits(scope, "http://" + std::string(hosts::kPublicAi) + "/user/balance"));
        EXPECT_FALSE(permits(scope, "https://evil.example/"));
    }
}

TEST(HttpPlugin, ScopeEntriesOfAnotherShapeAllowNothing) {
    // Three entries: an object whose url is a number, a bare string, and one of the right shape.
    // The first two must be passed over without an exception and without spoiling the third.
    quillora::framework::Scope odd{{Json{{"url", 7}}, Json("https://a.example/*"), Json{{"url", "https://b.example/*"}}},
                                   {}};
    UrlScope scope = scope_of({&odd});
    EXPECT_FALSE(permits(scope, "https://a.example/x"));
    EXPECT_TRUE(permits(scope, "https://b.example/x"));
    // With no scopes at all nothing is permitted.
    EXPECT_FALSE(permits(scope_of({}), "https://b.example/x"));
}

TEST(HttpPlugin, ExternalLinksUseTheConfiguredHosts) {
    ExternalLinkHosts configured = configured_external_link_hosts();
    EXPECT_TRUE(permitted_external_url(https(hosts::kDownloads, "/guide"), configured));
    EXPECT_TRUE(permitted_external_url("https://www." + std::string(hosts::kDownloads) + "/", configured));
    for (const char* host : {hosts::kBackend, hosts::kApi, hosts::kApiRegion1, hosts::kApiRegion2}) {
        EXPECT_TRUE(permitted_external_url(https(host, "/auth/v1/authorize?provider=github"), configured)) << host;
        // The fetch scope allows such a path on these same hosts, so this shows that opening a
        // link follows a narrower rule than fetching.
        EXPECT_FALSE(permitted_external_url(https(host, "/rest/v1/tasks"), configured)) << host;
    }
}

}  // namespace

// The chosen cloud server joins the list while the program runs, with every
// path on its own origin and nothing beside it.
TEST(HttpPlugin, TheChosenServerJoinsTheListAndNothingElseDoes) {
    auto acl = quillora::framework::resolve_acl(quillora::config::capabilities(quillora::lib::command_names()),
                                                  quillora::config::manifests(quillora::lib::command_names()));
    ASSERT_TRUE(acl) << acl.error();
    auto grants = acl->allowed.find("plugin:http|fetch");
    ASSERT_NE(grants, acl->allowed.end());
    std::vector<const quillora::framework::Scope*> scopes;
    for (const auto& grant : grants->second) scopes.push_back(&acl->command_scopes.at(*grant.scope));

    // With no server chosen the result is the built-in list alone.
    UrlScope without = scope_with_server(scopes, std::nullopt);
    EXPECT_FALSE(permits(without, "https://127.0.0.1:8443/auth/v1/user"));

    // The origin is scheme, host and port together. Each URL refused below changes one part of it:
    // another port, http, the name localhost, no port, which means 443, or an added user name and
    // password.
    UrlScope with = scope_with_server(scopes, "https://127.0.0.1:8443");
    EXPECT_TRUE(permits(with, "https://127.0.0.1:8443/auth/v1/user"));
    EXPECT_TRUE(permits(with, "https://127.0.0.1:8443/storage/v1/object/avatars/a.png?x=1"));
    EXPECT_TRUE(permits(with, https(hosts::kApi, "/rest/v1/tasks")));  // the built-in list stays
    for (const char* other : {"https://127.0.0.1:8444/auth/v1/user", "http://127.0.0.1:8443/auth/v1/user",
                              "https://localhost:8443/auth/v1/user", "https://127.0.0.1/auth/v1/user",
                              "https://user:pw@127.0.0.1:8443/auth/v1/user"})
        EXPECT_FALSE(permits(with, other)) << other;

    // A server chosen with plain http is reached by http alone; the same address and port under
    // https is a different origin.
    UrlScope plain = scope_with_server(scopes, "http://127.0.0.1:9000");
    EXPECT_TRUE(permits(plain, "http://127.0.0.1:9000/server/v1/info"));
    EXPECT_FALSE(permits(plain, "https://127.0.0.1:9000/server/v1/info"));
}
