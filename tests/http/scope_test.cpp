#include <gtest/gtest.h>

#include "http/external_link.hpp"
#include "http/url_scope.hpp"

using namespace quillora::http;

namespace {

// An allow list shaped like the program's: four hosts open on every path, three
// exact files on a download site, two exact paths on the public AI service.
const std::vector<std::string> kAllow = {
    "https://backend.example.test/*",
    "https://api.maker.test/*",
    "https://hk.api.maker.test/*",
    "https://cdn.api.maker.test/*",
    "https://dl.maker.test/downloads/notice.json",
    "https://dl.maker.test/downloads/windows-version.json",
    "https://dl.maker.test/downloads/macos-version.json",
    "https://ai.public.test/chat/completions",
    "https://ai.public.test/user/balance",
};

bool permits(const UrlScope& scope, const std::string& text) {
    auto url = parse_url(text);
    return url && scope.permits(*url);
}

TEST(UrlScope, AllowsOnlyTheListedOriginsAndPaths) {
    UrlScope scope(kAllow);
    const char* allowed[] = {
        "https://backend.example.test/rest/v1/tasks?select=*",
        "https://backend.example.test",
        "https://API.Maker.TEST/functions/v1/x#frag",
        "https://api.maker.test:443/a",  // the default port written out is the same URL
        "https://hk.api.maker.test/",
        "https://cdn.api.maker.test/storage/v1/object/a%20b",
        "https://dl.maker.test/downloads/notice.json",
        "https://dl.maker.test/downloads/notice.json?t=1",
        "https://dl.maker.test/downloads/macos-version.json",
        "https://ai.public.test/chat/completions",
        "https://ai.public.test/user/balance",
        "https:\\\\backend.example.test\\x",  // backslashes read as slashes: still that host
    };
    for (const char* url : allowed) EXPECT_TRUE(permits(scope, url)) << url;

    const char* refused[] = {
        "http://backend.example.test/",                      // another scheme
        "wss://backend.example.test/",
        "ftp://backend.example.test/",
        "https://backend.example.test:8443/",                // another port
        "https://backend.example.test:80/",
        "https://backend.example.test./",                    // trailing dot
        "https://evil.test/",                                // unlisted host
        "https://backend.example.test.evil.test/",
        "https://xbackend.example.test/",
        "https://user@backend.example.test/",                // user info
        "https://user:pw@backend.example.test/",
        "https://:pw@backend.example.test/",
        "https://backend.example.test@evil.test/",
        "https://evil.test\\@backend.example.test/",         // the host is evil.test
        "https://127.0.0.1/",                                // IP literals
        "https://[::1]/",
        "https://bäckend.example.test/",                     // IDN: another host
        "https://dl.maker.test/downloads/desktop-updater.json",
        "https://dl.maker.test/downloads/notice.json/",      // extra segment
        "https://dl.maker.test/downloads/notice.json/x",
        "https://dl.maker.test/downloads/%6Eotice.json",     // encoded letters are another path
        "https://dl.maker.test/downloads/NOTICE.json",
        "https://dl.maker.test/",
        "https://ai.public.test/chat/completions/x",
        "https://ai.public.test/models",
        "javascript:alert(1)",
        "data:text/plain,x",
    };
    for (const char* url : refused) EXPECT_FALSE(permits(scope, url)) << url;
}

TEST(UrlScope, DenyWinsAndBrokenPatternsMatchNothing) {
    UrlScope scope({"https://api.maker.test/*", "https://bad.test/:name", "no scheme"},
                   {"https://api.maker.test/admin/*"});
    EXPECT_TRUE(permits(scope, "https://api.maker.test/rest"));
    EXPECT_FALSE(permits(scope, "https://api.maker.test/admin/users"));
    EXPECT_FALSE(permits(scope, "https://bad.test/x"));
    EXPECT_FALSE(permits(scope, "https://bad.test/:name"));
    EXPECT_FALSE(permits(UrlScope{}, "https://api.maker.test/"));
}

TEST(UrlScope, WildcardMatching) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"/*", "/", true},          {"/*", "/a/b", true},         {"/a/*", "/a", false},
        {"/a/*", "/a/", true},      {"*.test", "x.y.test", true}, {"*.test", "test", false},
        {"a*b*c", "aXbYc", true},   {"a*b*c", "aXbY", false},      {"", "", true},
        {"", "x", false},           {"*", "", true},              {"/exact", "/exact/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

const ExternalLinkHosts kHosts{"maker.test",
                               {"api.maker.test", "hk.api.maker.test", "cdn.api.maker.test", "backend.example.test"}};

TEST(ExternalLink, DecidesWhichAddressesOpen) {
    struct Case {
        std::string input;
        std::optional<std::string> opened;  // what the browser receives; nothing when refused
    } cases[] = {
        {"https://maker.test/", "https://maker.test/"},
        {"https://maker.test/pricing?plan=pro#faq", "https://maker.test/pricing?plan=pro#faq"},
        {"https://www.maker.test/anything/at/all", "https://www.maker.test/anything/at/all"},
        {"HTTPS://Maker.TEST/About", "https://maker.test/About"},
        {"https://maker.test:443/x", "https://maker.test/x"},
        {"https://api.maker.test/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1",
         "https://api.maker.test/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1"},
        {"https://backend.example.test/auth/v1/authorize#x", "https://backend.example.test/auth/v1/authorize#x"},
        {"https://cdn.api.maker.test/auth/v1/authorize", "https://cdn.api.maker.test/auth/v1/authorize"},
        {" https://maker.test/a\tb\n", "https://maker.test/ab"},  // the opener gets what was checked
        {"http://maker.test/", std::nullopt},
        {"https://maker.test:8443/", std::nullopt},
        {"https://maker.test:80/", std::nullopt},
        {"https://user@maker.test/", std::nullopt},
        {"https://user:pw@maker.test/", std::nullopt},
        {"https://:pw@maker.test/", std::nullopt},
        {"https://maker.test./", std::nullopt},
        {"https://www.www.maker.test/", std::nullopt},
        {"https://evil.test/", std::nullopt},
        {"https://maker.test.evil.test/", std::nullopt},
        {"https://evil.test\\@maker.test/", std::nullopt},
        {"https://93.184.216.34/", std::nullopt},
        {"https://[::1]/", std::nullopt},
        {"https://api.maker.test/", std::nullopt},
        {"https://api.maker.test/auth/v1/authorize/", std::nullopt},
        {"https://api.maker.test/auth/v1/authorize/x", std::nullopt},
        {"https://api.maker.test/auth/v1/Authorize", std::nullopt},
        {"https://api.maker.test/auth/v1/%61uthorize", std::nullopt},
        {"https://backend.example.test/rest/v1/tasks", std::nullopt},
        {"https://mäker.test/", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"maker.test", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(permitted_external_url(c.input, kHosts), c.opened) << c.input;
}

TEST(ExternalLink, TheChosenServerOpensOnlyItsSignInPage) {
    struct Case {
        std::string server;  // the chosen server's origin; empty when none is chosen
        std::string input;
        std::optional<std::string> opened;
    } cases[] = {
        {"https://cloud.home.test:8443", "https://cloud.home.test:8443/auth/v1/authorize?provider=google",
         "https://cloud.home.test:8443/auth/v1/authorize?provider=google"},
        {"https://CLOUD.home.test", "https://cloud.home.test/auth/v1/authorize", std::nullopt},  // as chosen
        {"https://cloud.home.test", "https://cloud.home.test/auth/v1/authorize", "https://cloud.home.test/auth/v1/authorize"},
        {"http://127.0.0.1:54321", "http://127.0.0.1:54321/auth/v1/authorize?provider=apple",
         "http://127.0.0.1:54321/auth/v1/authorize?provider=apple"},
        // Anything else at that server, or the same host on another port or scheme, stays refused.
        {"https://cloud.home.test:8443", "https://cloud.home.test:8443/rest/v1/tasks", std::nullopt},
        {"https://cloud.home.test:8443", "https://cloud.home.test:8443/", std::nullopt},
        {"https://cloud.home.test:8443", "https://cloud.home.test:8444/auth/v1/authorize", std::nullopt},
        {"https://cloud.home.test:8443", "https://cloud.home.test/auth/v1/authorize", std::nullopt},
        {"https://cloud.home.test:8443", "http://cloud.home.test:8443/auth/v1/authorize", std::nullopt},
        {"https://cloud.home.test:8443", "https://u:p@cloud.home.test:8443/auth/v1/authorize", std::nullopt},
        {"http://127.0.0.1:54321", "http://127.0.0.1:54322/auth/v1/authorize", std::nullopt},
        {"", "http://127.0.0.1:54321/auth/v1/authorize", std::nullopt},
        // The fixed hosts keep their rules while a server is chosen.
        {"https://cloud.home.test", "https://maker.test/pricing", "https://maker.test/pricing"},
        {"https://cloud.home.test", "https://api.maker.test/auth/v1/authorize", "https://api.maker.test/auth/v1/authorize"},
    };
    for (const auto& c : cases) {
        ExternalLinkHosts hosts = kHosts;
        hosts.server_origin = c.server;
        EXPECT_EQ(permitted_external_url(c.input, hosts), c.opened) << c.server << " " << c.input;
    }
}

TEST(ExternalLink, LengthLimitComesBeforeParsing) {
    std::string at_limit = "https://maker.test/";
    at_limit += std::string(kMaxExternalUrlBytes - at_limit.size(), 'a');
    EXPECT_TRUE(permitted_external_url(at_limit, kHosts));
    EXPECT_FALSE(permitted_external_url(at_limit + "a", kHosts));
}

TEST(ExternalLink, AnswersAndHandsOverToTheLauncher) {
    std::vector<std::string> launched;
    auto ok = [&](const std::string& uri) { launched.push_back(uri); return true; };
    auto broken = [&](const std::string& uri) { launched.push_back(uri); return false; };

    auto opened = open_external("https://maker.test/help", kHosts, ok);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->is_null());

    auto refused = open_external("http://maker.test/help", kHosts, ok);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "This external URL is not permitted.");

    auto failed = open_external("https://www.maker.test/", kHosts, broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The browser could not be opened.");

    EXPECT_EQ(launched, (std::vector<std::string>{"https://maker.test/help", "https://www.maker.test/"}));
}

}  // namespace
