/*
 * Checks the update code's handling of text: version parsing and ordering, the filter on download
 * addresses, date display, and decoding of manifests and cached records. Tables of inputs are run
 * through loops, and the input is streamed into the failure message so that a failing row can be
 * told from its neighbours. The manifest tests first parse the current version and hand it to
 * parse_manifest, whose result has two layers: the outer one says whether the document could be
 * read, the inner one whether it offers a newer release.
 */
#include <gtest/gtest.h>

#include "ota/manifest.hpp"
#include "ota/semver.hpp"
#include "ota/update_url.hpp"

using namespace quillora;
using namespace quillora::ota;

// Each number must fit 64 bits: 18446744073709551615 is the largest that does, and one more must
// fail instead of wrapping to 0.
TEST(Version, ParsesOnlySemanticVersions) {
    // A hyphen may occur inside a pre-release identifier, and 0a may start with a zero because it
    // is not a number.
    for (const char* good : {"1.1.2", "0.0.0", "10.20.30", "1.2.0-rc.1", "1.2.0-alpha-1.0a", "1.2.0+build.7",
                             "1.2.0-beta.2+exp.sha.5114f85", "18446744073709551615.0.0"})
        EXPECT_TRUE(Version::parse(good)) << good;
    // The identifier 01 is refused because it is purely numeric with a leading zero. The trailing
    // space shows that the whole text has to match.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3-01",
                            "1.2.3+", "1.2.3-a..b", "1.2.3 ", "1.2.x", "18446744073709551616.0.0", "1.2.3-ä"})
        EXPECT_FALSE(Version::parse(bad)) << bad;
    EXPECT_EQ(Version::parse("1.2.0-rc.1+b.2")->to_string(), "1.2.0-rc.1+b.2");
}

// Numeric identifiers compare as numbers, so beta.2 is below beta.11 where text order would
// reverse them, and they rank below words: alpha.1 comes before alpha.beta. Build metadata takes
// part in this order, although the semantic versioning standard ignores it for precedence.
TEST(Version, OrdersByNumbersThenPreReleaseThenBuild) {
    // Each is strictly below the next.
    const char* ascending[] = {"1.1.2",        "1.1.10",      "1.2.0-alpha", "1.2.0-alpha.1", "1.2.0-alpha.beta",
                               "1.2.0-beta.2", "1.2.0-beta.11", "1.2.0-rc.1", "1.2.0",         "1.2.0+1",
                               "1.2.0+2",      "1.2.0+10",    "1.2.0+a",     "2.0.0"};
    // Only neighbours are compared, 13 pairs for the 14 entries, so a new entry has to go at its
    // exact place. Results are dereferenced unchecked, so each entry must parse.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(*Version::parse(ascending[i]), *Version::parse(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(*Version::parse("1.2.0"), *Version::parse("1.2.0"));
}

TEST(UpdateUrl, AllowsOnlyHttpsOnPort443OfTheWebHost) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://quillora.example/downloads/quillora-linux", true},
        {"https://www.quillora.example/downloads/quillora-linux", true},
        {"https://quillora.example:443/downloads/x", true},
        {"https://QUILLORA.example/x", true},  // hosts compare in their parsed (lower-case) form
        {"https://quillora.example./x", false},
        {"http://quillora.example/x", false},
        {"https://quillora.example:8443/x", false},
        {"https://quillora.example:80/x", false},
        {"https://user@quillora.example/x", false},
        {"https://:pw@quillora.example/x", false},
        {"https://evil.example/x", false},
        {"https://cdn.quillora.example/x", false},
        {"https://www.www.quillora.example/x", false},
        {"https://quillora.example.evil.example/x", false},
        {"https://127.0.0.1/x", false},
        {"/downloads/x", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_update_url(c.url, "quillora.example"), c.allowed) << c.url;
}

// The shown form drops the hour's leading zero, trims trailing zeros of the fraction but keeps one
// digit, and writes the offset with seconds: 08:05:00Z gives 8:05:00.0 +00:00:00. Nine fraction
// digits are accepted and ten refused.
TEST(PubDate, DisplaysAsTheCheckAnswersIt) {
    struct Case {
        const char* manifest;
        const char* shown;  // null: does not parse
    } cases[] = {
        {"2026-03-01T08:05:00Z", "2026-03-01 8:05:00.0 +00:00:00"},
        {"2026-03-01T18:05:09.120000Z", "2026-03-01 18:05:09.12 +00:00:00"},
        {"2026-03-01t00:00:00.000000001+08:00", "2026-03-01 0:00:00.000000001 +08:00:00"},
        {"2024-02-29T23:59:59-05:30", "2024-02-29 23:59:59.0 -05:30:00"},
        {"2026-03-01 08:05:00-00:00", "2026-03-01 8:05:00.0 +00:00:00"},
        {"2025-02-29T00:00:00Z", nullptr},
        {"2026-13-01T00:00:00Z", nullptr},
        {"2026-03-01T24:00:00Z", nullptr},
        {"2026-03-01T08:05Z", nullptr},
        {"2026-03-01T08:05:00", nullptr},
        {"2026-03-01T08:05:00.Z", nullptr},
        {"2026-03-01T08:05:00.1234567891Z", nullptr},
        {"2026-03-01", nullptr},
    };
    for (const auto& c : cases) {
        auto date = PubDate::parse(c.manifest);
        // Rows without a shown form end here, since there is no date to display.
        if (!c.shown) {
            EXPECT_FALSE(date) << c.manifest;
            continue;
        }
        ASSERT_TRUE(date) << c.manifest;
        EXPECT_EQ(date->display(), c.shown) << c.manifest;
    }
}

TEST(Manifest, ReadsThePlatformEntryOfANewerRelease) {
    const Version current = *Version::parse("1.1.2");
    auto both = parse_manifest(
        R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-03-01T08:05:00Z",
            "platforms":{"linux-x86_64":{"url":"https://quillora.example/a","signature":"c2ln"},
                         "windows-x86_64":{"url":"https://quillora.example/w","signature":"dw=="}}})",
        current, "linux-x86_64");
    // Both layers are asserted, because the lines below dereference through both.
    ASSERT_TRUE(both && *both);
    EXPECT_EQ((*both)->url, "https://quillora.example/a");
    EXPECT_EQ((*both)->signature, "c2ln");
    EXPECT_EQ(Json::parse((*both)->info().dump()),
              Json::parse(R"({"version":"1.2.0","notes":"Fixes","pubDate":"2026-03-01 8:05:00.0 +00:00:00"})"));
    // Sorted keys would put notes first, so this holds only while the object keeps insertion
    // order.
    EXPECT_EQ((*both)->info().begin().key(), "version");

    // Without a platforms object the address and signature are read from the top level. Absent
    // notes and date are reported as null, not left out.
    auto single = parse_manifest(R"({"version":"1.1.3","url":"https://quillora.example/b","signature":"s"})", current,
                                 "linux-x86_64");
    ASSERT_TRUE(single && *single);
    EXPECT_EQ(Json::parse((*single)->info().dump()),
              Json::parse(R"({"version":"1.1.3","notes":null,"pubDate":null})"));

    // Not newer: no release, whatever the rest says.
    for (const char* body : {R"({"version":"1.1.2","platforms":{}})", R"({"version":"1.1.2-rc.1"})",
                             R"({"version":"0.9.0","url":1})"}) {
        // Not newer is a successful parse holding nothing. 1.1.2-rc.1 belongs here because a
        // pre-release sorts below its release.
        auto none = parse_manifest(body, current, "linux-x86_64");
        ASSERT_TRUE(none) << body;
        EXPECT_FALSE(*none) << body;
    }
}

// Bodies with a readable version use 1.2.0, above the current 1.1.2; an older one would count as
// not newer and never reach the check being tested.
TEST(Manifest, RefusesBrokenDocuments) {
    const Version current = *Version::parse("1.1.2");
    for (const char* body : {
             "", "[]", "{", R"({"version":"1.2"})", R"({"version":1})",
             R"({"version":"1.2.0","version":"1.2.0","url":"u","signature":"s"})",
             R"({"version":"1.2.0","url":"u"})", R"({"version":"1.2.0","signature":"s"})",
             R"({"version":"1.2.0","url":"u","signature":"s","notes":5})",
             R"({"version":"1.2.0","url":"u","signature":"s","pub_date":"yesterday"})",
             R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
             R"({"version":"1.2.0","platforms":{"linux-x86_64":"u"}})", R"({"version":"1.2.0","platforms":[]})",
         })
        EXPECT_FALSE(parse_manifest(body, current, "linux-x86_64")) << body;
}

// The records are compared through their JSON form. A record holding only a version is refused.
TEST(Manifest, CacheRecordRoundTrips) {
    UpdateRecord r{"1.2.0", "n", "2026-03-01T08:05:00Z", "https://quillora.example/a", "sig"};
    auto back = UpdateRecord::from_json(r.to_json());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->to_json(), r.to_json());
    EXPECT_FALSE(UpdateRecord::from_json(Json{{"version", "1.2.0"}}));
}
