/*
 * Covers the way from a requested path to a response: lookup in a compressed table, the policy
 * with its script and style hashes, the media type and a single byte range. Fixture packs plain
 * files into the blob and records that an AssetTable is built from, and serve_asset() is called on
 * that table. The helpers mime_type_for(), csp_with_hashes(), apply_range() and page_with_policy()
 * are also called on their own, with no table behind them.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "framework/assets.hpp"

using namespace quillora::framework;

namespace {

// A small table built the way the generator builds the real one.
struct Fixture {
    // The records point into the strings of keys, and the table is built from a pointer into blob,
    // so these members stay unchanged once the constructor is done.
    std::string blob;
    std::vector<std::string> keys;
    std::vector<AssetRecord> records;
    AssetTable table;

    explicit Fixture(std::vector<std::pair<std::string, std::string>> files, std::vector<std::string> script_hashes = {},
                     std::map<std::string, PageHashes> pages = {}) {
        keys.reserve(files.size());
        std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> spots;
        for (auto& [key, data] : files) {
            // size is the room available on the way in and the packed length on the way out. That
            // is why only the first size bytes of out are appended below.
            std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
            std::string out(size, '\0');
            EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                              reinterpret_cast<const uint8_t*>(data.data()), &size,
                                              reinterpret_cast<uint8_t*>(out.data())));
            // Noted before the append, while blob.size() is still the offset where this file will
            // start. The three numbers are offset, packed size and plain size; the first file
            // starts at 0 and the second at the first one's packed size.
            spots.emplace_back(blob.size(), size, data.size());
            blob.append(out.data(), size);
            keys.push_back(key);
        }
        // A separate loop, run once keys is complete. A short string keeps its text inside the
        // string object, so a vector that still had to grow could move the text away from a
        // pointer taken earlier.
        for (std::size_t i = 0; i < keys.size(); ++i)
            records.push_back({keys[i].c_str(), std::get<0>(spots[i]), std::get<1>(spots[i]), std::get<2>(spots[i])});
        table = AssetTable(reinterpret_cast<const unsigned char*>(blob.data()), records, std::move(script_hashes),
                           std::move(pages));
    }
};

const std::string kPolicy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

// The returned Fixture is built directly in the caller's variable, so the pointers made in its
// constructor stay right. The hash list is unsorted and has a repeat, to show what serving does
// with the order; just the widget page has hashes of its own.
Fixture site() {
    return Fixture({{"/index.html", "<main>index</main>"},
                    {"/widget.html", "<main>widget</main>"},
                    {"/assets/main-AbCd1234.js", "console.log(1)"},
                    {"/assets/main-AbCd1234.css", "body{}"},
                    {"/docs/index.html", "<main>docs</main>"},
                    {"/a b.txt", "spaced"},
                    {"/tutorials/desktop-win-calendar.mp4", "video"},
                    {"/empty.json", ""}},
                   {"'sha256-b'", "'sha256-a'", "'sha256-b'"},
                   {{"/index.html", {{}, {}}}, {"/widget.html", {{"'sha256-own'"}, {"'sha256-style'"}}}});
}

}  // namespace

TEST(AssetServer, RoutesAndFallbacks) {
    Fixture f = site();
    struct Case {
        std::string path;
        std::string key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/widget", "/widget.html"},               // ".html" fallback
        {"/widget/", "/widget.html"},              // one trailing "/" dropped
        {"/widget.html/", "/widget.html"},
        {"/docs", "/docs/index.html"},             // "/index.html" fallback
        {"/tasks/today", "/index.html"},           // client-side route
        {"/assets/missing.js", "/index.html"},
        {"/a%20b.txt", "/a b.txt"},                // percent-decoded
        {"/assets/main-AbCd1234%2Ejs", "/assets/main-AbCd1234.js"},
        {"/empty.json", "/empty.json"},
    };
    // An unknown path is answered with the index page and status 200, so the status alone would
    // not show a wrong route. The key tells which asset was picked.
    for (const Case& c : cases) {
        AssetResponse r = serve_asset(f.table, kPolicy, c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.key, c.key) << c.path;
    }
    EXPECT_EQ(serve_asset(f.table, kPolicy, "/a%20b.txt").body, "spaced");
    // An asset of zero bytes is a success with an empty body, not a failed decompression.
    EXPECT_EQ(serve_asset(f.table, kPolicy, "/empty.json").body, "");
}

TEST(AssetServer, RefusesEscapesAndBrokenEscapes) {
    Fixture f = site();
    // The encoded dots are refused like the plain ones, so the check must see the decoded path.
    // The other cases are an escape cut short, one that is not hex, an encoded NUL, and ".."
    // between backslashes.
    for (const char* path : {"/../index.html", "/assets/../../etc/passwd", "/%2e%2e/index.html", "/assets/%2E%2E",
                             "/..", "/a%2", "/a%zz", "/a%00b", "/assets\\..\\x"}) {
        AssetResponse r = serve_asset(f.table, kPolicy, path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_FALSE(r.csp.has_value()) << path;
    }
    // Dots that do not climb are ordinary names.
    EXPECT_EQ(serve_asset(f.table, kPolicy, "/..hidden").key, "/index.html");
}

TEST(AssetServer, PagesCarryThePolicyWithHashesOtherFilesDoNot) {
    Fixture f = site();
    // The table's hashes follow the sources already in script-src, in the order given and with the
    // repeat kept.
    EXPECT_EQ(*serve_asset(f.table, kPolicy, "/").csp,
              "default-src 'self'; script-src 'self' 'sha256-b' 'sha256-a' 'sha256-b'; "
              "style-src 'self' 'unsafe-inline'");
    // The page's own script hash comes after the shared ones, and its style hash goes into
    // style-src. The index page has no style hash, so its style-src above is unchanged.
    EXPECT_EQ(*serve_asset(f.table, kPolicy, "/widget").csp,
              "default-src 'self'; script-src 'self' 'sha256-b' 'sha256-a' 'sha256-b' 'sha256-own'; "
              "style-src 'self' 'unsafe-inline' 'sha256-style'");
    EXPECT_FALSE(serve_asset(f.table, kPolicy, "/assets/main-AbCd1234.js").csp);
}

TEST(AssetServer, MimeTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},         {"/assets/main-x.js", "text/javascript"},
        {"/assets/x.mjs", "text/javascript"}, {"/assets/main-x.css", "text/css"},
        {"/assets/happy-x.png", "image/png"}, {"/tutorials/desktop-mac-a.mp4", "video/mp4"},
        {"/x.svg", "image/svg+xml"},          {"/x.json", "application/json"},
        {"/x.woff2", "font/woff2"},           {"/X.PNG", "image/png"},
        {"/x.wasm", "application/wasm"},      {"/x.unknown", "application/octet-stream"},
        {"/noext", "application/octet-stream"}, {"/dir.d/noext", "application/octet-stream"},
    };
    // The type comes from the name alone, so these keys need not exist in a table. The extension
    // is matched without regard to case, and a dot in a directory name, as in /dir.d/noext, does
    // not count as one.
    for (auto [key, mime] : cases) EXPECT_EQ(mime_type_for(key), mime) << key;
}

TEST(AssetServer, CspDirectiveOrderAndMissingDirectives) {
    // Missing directives are added at the end with nothing but the hashes; 'self' is not copied
    // over from default-src.
    EXPECT_EQ(csp_with_hashes("default-src 'self'", {"'h1'"}, {"'s1'"}),
              "default-src 'self'; script-src 'h1'; style-src 's1'");
    // With no hashes to add, the policy comes back as it was, and no empty style-src is appended.
    EXPECT_EQ(csp_with_hashes("script-src 'self'; default-src 'self'", {}, {}), "script-src 'self'; default-src 'self'");
    // "script-src-elem" is another directive, not script-src.
    EXPECT_EQ(csp_with_hashes("script-src-elem 'self'; script-src 'self'", {"'h'"}, {}),
              "script-src-elem 'self'; script-src 'self' 'h'");
}

TEST(AssetServer, DecompressionFailureIsNotServedAsContent) {
    std::string garbage = "not brotli at all";
    // The record points at the 17 bytes of garbage and claims a plain size of 100. The key is
    // found, so the failure lies in unpacking and gives 500, not 404.
    AssetRecord bad{"/index.html", 0, garbage.size(), 100};
    AssetTable table(reinterpret_cast<const unsigned char*>(garbage.data()), std::span(&bad, 1), {}, {});
    EXPECT_EQ(serve_asset(table, kPolicy, "/").status, 500);
}

// Media elements seek by asking for byte ranges of a clip.
TEST(AssetServer, AnswersOneByteRangeAndRefusesOnesPastTheEnd) {
    AssetResponse whole;
    whole.body = "0123456789";
    whole.mime = "video/mp4";
    // The asset has 10 bytes, at positions 0 to 9. An end past the last byte is cut back, so 8-100
    // gives 8-9. A suffix counts from the end: -3 starts at 10 - 3 = 7, and -30 covers the whole
    // body but is still a 206. A range that starts at 10 or later, or asks for the last 0 bytes,
    // gives 416. The twenty nines do not fit in 64 bits and count as malformed, not as past the
    // end.
    struct Case {
        const char* header;
        int status;
        const char* body;
        const char* content_range;  // "" when none
    } cases[] = {
        {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
        {"bytes=4-", 206, "456789", "bytes 4-9/10"},
        {"bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"bytes=9-9", 206, "9", "bytes 9-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
        {" Bytes=2-3 ", 206, "23", "bytes 2-3/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=10-20", 416, "", "bytes */10"},
        {"bytes=-0", 416, "", "bytes */10"},
        // Served whole: no range, another unit, several ranges, malformed values.
        {"", 200, "0123456789", ""},
        {"items=0-3", 200, "0123456789", ""},
        {"bytes=0-1,4-5", 200, "0123456789", ""},
        {"bytes=5-2", 200, "0123456789", ""},
        {"bytes=a-3", 200, "0123456789", ""},
        {"bytes=-", 200, "0123456789", ""},
        {"bytes=3", 200, "0123456789", ""},
        {"bytes = 2-3", 200, "0123456789", ""},
        {"bytes=99999999999999999999-", 200, "0123456789", ""},
    };
    for (const Case& c : cases) {
        // apply_range() changes the response in place, so each case needs a fresh copy.
        AssetResponse r = whole;
        apply_range(r, c.header);
        EXPECT_EQ(r.status, c.status) << c.header;
        EXPECT_EQ(r.body, c.body) << c.header;
        // An absent content_range compares as "", which the table uses for answers sent whole.
        EXPECT_EQ(r.content_range.value_or(""), c.content_range) << c.header;
    }
    // A refusal stays a refusal; an empty asset has no satisfiable range.
    AssetResponse missing;
    missing.status = 404;
    missing.body = "Not found";
    apply_range(missing, "bytes=0-1");
    EXPECT_EQ(missing.status, 404);
    AssetResponse empty;
    // With no bytes at all, even position 0 is past the end, so the answer is 416 with a length of
    // 0.
    apply_range(empty, "bytes=0-");
    EXPECT_EQ(empty.status, 416);
    EXPECT_EQ(empty.content_range, "bytes */0");
}

TEST(AssetServer, PageGivenWithItsLoadCarriesThePolicyFirstInItsHead) {
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" ;
    const std::string policy = "default-src 'self'; script-src 'self' 'sha256-a+b/c='";
    // An empty expected string means that the policy could not be placed and no page is returned.
    // Otherwise the meta element goes directly after the ">" of the head tag, ahead of what the
    // head already holds. The last case has a head tag that is never closed, so there is no such
    // place.
    const std::pair<std::string, std::string> cases[] = {
        {"<!doctype html><html><head><meta charset=\"UTF-8\"><title>t</title></head></html>",
         "<!doctype html><html><head>" + meta + policy + "\"><meta charset=\"UTF-8\"><title>t</title></head></html>"},
        // Case and attributes of the head tag; a header element is not the head.
        {"<html><HEAD lang=\"x\">", "<html><HEAD lang=\"x\">" + meta + policy + "\">"},
        {"<html><head\n>", "<html><head\n>" + meta + policy + "\">"},
        {"<html><header></header><head>", "<html><header></header><head>" + meta + policy + "\">"},
        // Nothing may come before the policy that could run or load, nor a
        // comment that could hide a head tag.
        {"<html><body>no head</body></html>", ""},
        {"<script src=x></script><head>", ""},
        {"<!-- <head> --><head>", ""},
        {"<html><head", ""},
    };
    for (const auto& [page, expected] : cases) EXPECT_EQ(page_with_policy(page, policy), expected) << page;

    // The value cannot leave its attribute.
    EXPECT_EQ(page_with_policy("<head>", "img-src a\"b<c>&d"),
              "<head>" + meta + "img-src a&quot;b&lt;c&gt;&amp;d\">");
    // Directives a meta element ignores keep the policy in the header.
    for (const char* p : {"default-src 'self'; frame-ancestors 'none'", "Sandbox", "img-src 'self';report-uri /r",
                          " report-to x"})
        EXPECT_EQ(page_with_policy("<head>", p), "") << p;
    // The name of an ignored directive counts only where a directive begins; here it is part of a
    // host name in a source list. The loop above shows that case and blanks before the name make
    // no difference.
    EXPECT_NE(page_with_policy("<head>", "default-src 'self'; img-src https://frame-ancestors.example"), "");
}
